#include "ui/dialogpresenter.h"

#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace {

bool isAncestor(const QWidget* ancestor, const QWidget* widget)
{
    for (const QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget())
        if (w == ancestor)
            return true;
    return false;
}

// A message box finds its size only while it is being shown; what it will
// be is what its layout asks for. The frame around it is known once it is.
QSize expectedFrameSize(QWidget* window)
{
    window->ensurePolished();
    QSize size = window->size();
    if (!window->isVisible() && window->minimumSize() != window->maximumSize())
        size = size.expandedTo(window->sizeHint());
    return size + (window->frameGeometry().size() - window->geometry().size());
}

} // namespace

DialogPresenter::DialogPresenter(QWidget* mainWindow) : QObject(mainWindow), m_window(mainWindow)
{
    setObjectName(QStringLiteral("dialogPresenter"));
    if (mainWindow)
        mainWindow->installEventFilter(this);
}

DialogPresenter* DialogPresenter::of(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (auto* presenter = w->findChild<DialogPresenter*>(QString(), Qt::FindDirectChildrenOnly))
            return presenter;
    return nullptr;
}

void DialogPresenter::centre(QWidget* window, const QWidget* anchor)
{
    if (!window)
        return;
    const QWidget* over = anchor ? anchor->window() : nullptr;
    const QSize size = expectedFrameSize(window);
    QRect area;
    QPoint middle;
    if (over && over != window) {
        const QRect frame = over->frameGeometry();
        middle = frame.center();
        const QScreen* screen = over->screen();
        area = screen ? screen->availableGeometry() : QRect();
    } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        area = screen->availableGeometry();
        middle = area.center();
    } else {
        return;
    }
    QRect placed(QPoint(0, 0), size);
    placed.moveCenter(middle);
    if (area.isValid()) {
        // A window near the screen's edge keeps its dialogs on the screen,
        // the title band first when the dialog is larger than the screen.
        placed.moveLeft(std::max(area.left(), std::min(placed.left(), area.right() + 1 - placed.width())));
        placed.moveTop(std::max(area.top(), std::min(placed.top(), area.bottom() + 1 - placed.height())));
    }
    window->move(placed.topLeft());
}

void DialogPresenter::present(QDialog* dialog, Order order, std::function<void()> opening)
{
    if (!dialog)
        return;
    prune();
    // A late answer (firmware news, a login) after the window has closed
    // opens nothing.
    if (m_windowClosed || isPresented(dialog))
        return;
    QDialog* top = current();
    if (!top || order == Order::OnTop || isAncestor(top, dialog)) {
        openNow(dialog, opening);
        return;
    }
    m_waiting.push_back({dialog, std::move(opening)});
}

bool DialogPresenter::isPresented(const QDialog* dialog) const
{
    if (!dialog)
        return false;
    for (const QPointer<QDialog>& d : m_open)
        if (d == dialog)
            return true;
    return isWaiting(dialog);
}

bool DialogPresenter::isWaiting(const QDialog* dialog) const
{
    return dialog &&
           std::any_of(m_waiting.begin(), m_waiting.end(), [dialog](const Waiting& w) { return w.dialog == dialog; });
}

int DialogPresenter::waitingCount() const
{
    return static_cast<int>(
        std::count_if(m_waiting.begin(), m_waiting.end(), [](const Waiting& w) { return !w.dialog.isNull(); }));
}

QDialog* DialogPresenter::current() const
{
    for (auto it = m_open.crbegin(); it != m_open.crend(); ++it)
        if (*it)
            return *it;
    return nullptr;
}

void DialogPresenter::openNow(QDialog* dialog, const std::function<void()>& opening)
{
    m_open.push_back(dialog);
    dialog->installEventFilter(this);
    if (opening)
        opening();
    // The opening step may have closed the dialog or the main window.
    if (!m_open.contains(dialog))
        return;
    QWidget* anchor = m_window ? m_window.data() : dialog->parentWidget();
    centre(dialog, anchor);
    dialog->open();
    // A message box settles its size while it opens, and the frame around a
    // window is known once it is shown: centre what it has become.
    centre(dialog, anchor);
    dialog->raise();
    dialog->activateWindow();
    emit opened(dialog);
}

void DialogPresenter::closed(QDialog* dialog)
{
    dialog->removeEventFilter(this);
    m_open.removeAll(dialog);
    prune();
    if (QDialog* top = current()) {
        top->raise();
        top->activateWindow();
        return;
    }
    // The next one opens once the closed dialog's finished() has been
    // handled, so what its answer starts goes first.
    if (!m_waiting.empty() && !m_nextQueued) {
        m_nextQueued = true;
        QTimer::singleShot(0, this, &DialogPresenter::openNext);
    }
}

void DialogPresenter::openNext()
{
    m_nextQueued = false;
    prune();
    if (current())
        return;
    while (!m_waiting.empty()) {
        Waiting next = std::move(m_waiting.front());
        m_waiting.pop_front();
        if (!next.dialog)
            continue;
        openNow(next.dialog, next.opening);
        return;
    }
}

void DialogPresenter::prune()
{
    m_open.removeAll(QPointer<QDialog>());
    m_waiting.erase(
        std::remove_if(m_waiting.begin(), m_waiting.end(), [](const Waiting& w) { return w.dialog.isNull(); }),
        m_waiting.end());
}

bool DialogPresenter::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window) {
        // A closing window takes nothing more: what waits would otherwise
        // open over a window that is gone and keep the program alive. A
        // minimised window is hidden by the system, and keeps its queue.
        if (event->type() == QEvent::Close || (event->type() == QEvent::Hide && !event->spontaneous()))
            m_waiting.clear();
        if (event->type() == QEvent::Close)
            m_windowClosed = true;
        else if (event->type() == QEvent::Show)
            m_windowClosed = false;
        return false;
    }
    if (event->type() == QEvent::Hide && !event->spontaneous()) {
        if (auto* dialog = qobject_cast<QDialog*>(watched); dialog && m_open.contains(dialog))
            closed(dialog);
    }
    return false;
}

void presentDialog(QDialog* dialog, DialogPresenter::Order order, std::function<void()> opening)
{
    if (!dialog)
        return;
    if (DialogPresenter* presenter = DialogPresenter::of(dialog->parentWidget())) {
        presenter->present(dialog, order, std::move(opening));
        return;
    }
    if (dialog->isVisible())
        return;
    if (opening)
        opening();
    DialogPresenter::centre(dialog, dialog->parentWidget());
    dialog->open();
    DialogPresenter::centre(dialog, dialog->parentWidget());
}
