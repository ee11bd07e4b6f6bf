#pragma once
// The base of every page: a widget that is also a listener on the device
// I/O channel. Frames arrive on the listener thread; the page stores what it
// needs there (takeFrame) and redraws on the GUI thread (refreshUi), with at
// most one redraw queued at a time.

#include "link/devio.h"

#include <QMutex>
#include <QString>
#include <QWidget>

#include <atomic>
#include <cstdint>

class qTabPage : public QWidget, public kel::DevListener {
    Q_OBJECT
public:
    explicit qTabPage(QWidget* parent = nullptr);
    ~qTabPage() override;

    /// Text of the tab button that shows this page.
    virtual QString& pageTitle() { return m_title; }
    /// Three image paths (normal, hover, focus) for that button, or nullptr.
    virtual const QString* tabImages() { return m_tabImages; }
    /// Writes the page's edited values to the device.
    virtual void writePage() = 0;
    /// Requests all of the page's data from the device.
    virtual void loadPage() {}
    virtual void clearPage() {}
    /// GUI thread: copies values that arrived into the widgets.
    virtual void refreshUi() {}
    /// Listener thread: stores what the page needs from one received frame
    /// (`frame` points at the length field). True when something new was
    /// stored. Runs under frameLock().
    virtual bool takeFrame(const uint8_t* frame);
    /// Listener thread: the port closed. True when the page stored
    /// something to show for it. Runs under frameLock().
    virtual bool takeDisconnect() { return false; }
    /// The page becomes visible / is hidden.
    virtual void enterPage() {}
    virtual void leavePage() {}

    void onDevEvent(const kel::DevEvent* event) override;

    bool isUpdatePending() const { return m_updatePending.load() != 0; }
    const QString& helpFolder() const { return m_helpFolder; }
    const QString& language() const { return m_language; }

    /// Folder of the running program, where "doc" lives. Tests point it
    /// elsewhere; an empty string restores the program's own folder.
    static QString programFolder();
    static void setProgramFolder(const QString& folder);
    /// The per-user data folder whose "doc" tree is searched before the one
    /// in programFolder(); empty (the default) searches only the latter.
    static QString userDataFolder();
    static void setUserDataFolder(const QString& folder);

signals:
    void devValueChanged();

public slots:
    /// GUI thread: the queued end of the frame hand-over.
    void onUpdate();
    virtual void onVexSpinBoxValueChanged(int value);
    virtual void onVexDoubleSpinBoxValueChanged(double value);

protected:
    /// Guards the values takeFrame() stores. refreshUi() copies them under
    /// this lock and releases it before touching widgets or writing to the
    /// channel (the listener thread holds the channel's lock when it takes
    /// this one).
    QMutex& frameLock() { return m_frameLock; }

    QString m_title;
    const QString* m_tabImages = nullptr;
    QString m_helpFolder;
    QString m_language;

private:
    std::atomic<quint8> m_updatePending{0};
    QMutex m_frameLock;
};
