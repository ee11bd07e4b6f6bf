/*
 * Tracks which help keys lie under the mouse through an event filter on registered widgets, and
 * announces a key through both signals when it becomes the innermost one.
 */
#include "pages/qhtmlhelper.h"

#include "debug/log.h"

#include <QEvent>
#include <QWidget>

#include <iterator>

qHtmlHelper::qHtmlHelper(QObject* parent) : QObject(parent) {}

void qHtmlHelper::registerPage(QWidget* page)
{
    if (!page)
        return;
    for (QWidget* child : page->findChildren<QWidget*>()) {
        const QString key = child->whatsThis();
        if (key.isEmpty())
            continue;
        child->installEventFilter(this);
        m_keys.insert(key);
    }
    // The page is watched and its key stored even when that key is empty; the enter handling below
    // ignores an empty key.
    page->installEventFilter(this);
    m_keys.insert(page->whatsThis());
}

QString qHtmlHelper::currentKey() const
{
    return m_stack.empty() ? QString() : m_stack.back().second;
}

void qHtmlHelper::announce(const QString& key)
{
    emit signal_showToolTip(key);
    emit helpChanged(key);
}

bool qHtmlHelper::eventFilter(QObject* watched, QEvent* event)
{
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget)
        return false;
    if (event->type() == QEvent::Enter) {
        const QString key = widget->whatsThis();
        if (key.isEmpty())
            return false;
        // Every enter pushes an entry, but only a key that differs from the top is announced. A
        // child sharing its parent's key stays quiet, yet on leaving it pops only its own entry.
        if (m_stack.empty()) {
            m_stack.emplace_back(watched, key);
            announce(key);
        } else if (m_stack.back().second != key) {
            m_stack.emplace_back(watched, key);
            kel::log(6, "UIEX", "helpChanged,enter2::%s", key.toLocal8Bit().constData());
            announce(key);
        } else {
            m_stack.emplace_back(watched, key);
        }
    } else if (event->type() == QEvent::Leave && !m_stack.empty()) {
        // Normally the innermost widget leaves first; a leave out of order
        // removes that widget's entry wherever it is.
        auto it = m_stack.end();
        while (it != m_stack.begin()) {
            --it;
            if (it->first == watched)
                break;
        }
        // No entry belongs to this widget (the search stopped at the front without a match), so
        // the leave is ignored.
        if (it->first != watched)
            return false;
        const bool wasTop = std::next(it) == m_stack.end();
        m_stack.erase(it);
        // Only removing the top entry re-announces. With the stack [page:A, button:B], the button
        // leaving announces A again; an inner entry's removal changes nothing shown.
        if (wasTop && !m_stack.empty() && !m_stack.back().second.isEmpty()) {
            const QString top = m_stack.back().second;
            kel::log(6, "UIEX", "helpChanged,leave2::%s", top.toLocal8Bit().constData());
            announce(top);
        }
    }
    return false;
}
