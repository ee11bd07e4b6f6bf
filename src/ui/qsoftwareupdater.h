#pragma once
// Tells whether a newer version of the program exists, shows its release
// notes and sends the user to its download address. The server check itself
// is asked for through softwareCheckRequested().

#include "config/softwareinfo.h"

#include <QDialog>
#include <QUrl>

class QLabel;
class QPushButton;
class WebPane;

class qSoftwareUpdater : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTitleBandPx = 36;

    explicit qSoftwareUpdater(QWidget* parent = nullptr);

    /// A newer version: its notes, its address, and whether this version
    /// must be left; shows the dialog (modal) unless it is shown already.
    void showUpdate(const SoftwareInfo& info);
    void showNoUpdates();

    bool mustUpdate() const { return m_mustUpdate; }
    const QString& downloadUrl() const { return m_url; }
    WebPane* webPane() const { return m_webView; }

signals:
    /// The user asked to check again.
    void softwareCheckRequested();

public slots:
    void onRefreshButtonClicked();
    void onUpdateButtonClicked();

public:
    void done(int result) override;

private:
    void onOpenUrl(const QUrl& url);

    QString m_url;
    bool m_mustUpdate = false;

    QLabel* m_version = nullptr;
    QLabel* m_mustLabel = nullptr;
    WebPane* m_webView = nullptr;
    QPushButton* m_refresh = nullptr;
    QPushButton* m_close = nullptr;
    QPushButton* m_update = nullptr;
};
