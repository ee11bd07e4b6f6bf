#pragma once
// Walks a window's focus chain with the keys a user presses, for the tests
// of the keyboard order of windows and dialogs.

#include <QAbstractButton>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include <string>

namespace kt9test {

/// What a walk calls a focus stop: its object name, else its accessible
/// name, else a button's text, else its class.
inline QString stopName(const QWidget* w)
{
    if (!w)
        return QStringLiteral("(none)");
    if (!w->objectName().isEmpty())
        return w->objectName();
    if (!w->accessibleName().isEmpty())
        return w->accessibleName();
    if (const auto* b = qobject_cast<const QAbstractButton*>(w))
        return b->text();
    return QString::fromLatin1(w->metaObject()->className());
}

/// The focus stops that Tab (with `backward`, Shift+Tab) visits in `window`
/// from the first one round to it again. A stop that keeps the focus ends
/// the walk too, with its name twice, so a trap shows in the result.
inline QStringList tabWalk(QWidget* window, bool backward = false)
{
    if (QWidget* focused = window->focusWidget())
        focused->clearFocus();
    QStringList stops;
    QWidget* first = nullptr;
    for (int i = 0; i < 80; ++i) {
        QWidget* from = window->focusWidget() ? window->focusWidget() : window;
        QTest::keyClick(from, backward ? Qt::Key_Backtab : Qt::Key_Tab, backward ? Qt::ShiftModifier : Qt::NoModifier);
        QWidget* now = window->focusWidget();
        if (!now || now == first)
            break;
        if (!first)
            first = now;
        stops << stopName(now);
        if (now == from)
            break;
    }
    return stops;
}

inline std::string joined(const QStringList& list)
{
    return list.join(QStringLiteral(", ")).toStdString();
}

} // namespace kt9test
