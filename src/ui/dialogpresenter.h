#pragma once
// Opens the program's dialogs one at a time, each centred over the main
// window.
//
// Two modal windows up at once fight: the one shown last takes every click
// and key, and without a window manager the other may lie on top of it, so
// the user sees a window that takes nothing. A dialog that asks for the user
// while another is up therefore waits here for its turn. One opened from the
// dialog on top (its warning box, the test login) or one that the dialog on
// top needs to go on (the login) goes above it at once, and the one below
// takes the input again when it closes.
//
// Nothing here runs an event loop of its own: present() opens the dialog
// (window-modal, as QDialog::open()) or queues it and returns; whatever
// follows the user's answer runs from the dialog's finished() signal.

#include <QList>
#include <QObject>
#include <QPointer>

#include <deque>
#include <functional>

class QDialog;
class QWidget;

class DialogPresenter : public QObject {
    Q_OBJECT
public:
    enum class Order {
        Queued, ///< after every dialog shown or waiting now
        OnTop,  ///< at once, above the dialog on top
    };

    /// Presents over `mainWindow`, and is found from any dialog whose
    /// parent chain reaches it.
    explicit DialogPresenter(QWidget* mainWindow);

    /// The presenter of the window `widget` belongs to, or nullptr.
    static DialogPresenter* of(const QWidget* widget);
    /// Moves `window` so that it is centred over `anchor`'s window, kept
    /// inside the screen `anchor` is on.
    static void centre(QWidget* window, const QWidget* anchor);

    /// Opens `dialog` now, or once those before it have closed. A dialog
    /// whose parent chain contains the one on top always opens at once.
    /// `opening` runs right before it opens. A dialog already shown or
    /// waiting is left as it is (and `opening` is dropped).
    void present(QDialog* dialog, Order order = Order::Queued, std::function<void()> opening = {});

    /// Shown by this presenter, or waiting for its turn.
    bool isPresented(const QDialog* dialog) const;
    bool isWaiting(const QDialog* dialog) const;
    /// The dialog on top, or nullptr.
    QDialog* current() const;
    int waitingCount() const;

signals:
    /// `dialog` has just been opened.
    void opened(QDialog* dialog);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Waiting {
        QPointer<QDialog> dialog;
        std::function<void()> opening;
    };

    void openNow(QDialog* dialog, const std::function<void()>& opening);
    void closed(QDialog* dialog);
    void openNext();
    void prune();

    QPointer<QWidget> m_window;
    /// Shown, bottom first.
    QList<QPointer<QDialog>> m_open;
    std::deque<Waiting> m_waiting;
    bool m_nextQueued = false;
    bool m_windowClosed = false;
};

/// Presents `dialog` through its window's presenter; a dialog of a window
/// without one opens at once, window-modal, centred over its parent.
void presentDialog(QDialog* dialog, DialogPresenter::Order order = DialogPresenter::Order::Queued,
                   std::function<void()> opening = {});
