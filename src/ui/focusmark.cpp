#include "ui/focusmark.h"

#include <QAccessible>
#include <QApplication>
#include <QColor>
#include <QPainter>
#include <QPen>
#include <QProxyStyle>
#include <QPushButton>
#include <QRect>
#include <QStyleOption>
#include <QTextDocumentFragment>
#include <QWidget>

namespace {

// The accent of the dark chrome (links, hovered message-box buttons): it
// stands out on the light pages and on the dark tab row alike.
const QColor kMarkColour(11, 163, 212);
constexpr int kMarkPx = 2;

// Set on the GUI thread only, like every announcement.
AnnouncementDispatch g_dispatch = &QAccessible::updateAccessibility;

bool isFlatButton(const QWidget* widget)
{
    const auto* button = qobject_cast<const QPushButton*>(widget);
    return button && button->isFlat();
}

// The style draws a flat button's focus as nothing at all, with or without a
// style sheet on it; every other control keeps the style's own mark.
class FocusMarkStyle : public QProxyStyle {
public:
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        QProxyStyle::drawControl(element, option, painter, widget);
        if (element == CE_PushButton && marks(option, widget))
            drawFocusMark(*painter, option->rect);
    }
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        // A style sheet that draws the button itself asks only for this.
        if (element == PE_FrameFocusRect && marks(option, widget)) {
            drawFocusMark(*painter, widget->rect());
            return;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }

private:
    static bool marks(const QStyleOption* option, const QWidget* widget)
    {
        return isFlatButton(widget) && option->state.testFlag(State_HasFocus) &&
               option->state.testFlag(State_KeyboardFocusChange);
    }
};

} // namespace

void installFocusMarkStyle()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()) ||
        dynamic_cast<FocusMarkStyle*>(QApplication::style()))
        return;
    QApplication::setStyle(new FocusMarkStyle);
}

bool showsFocusMark(const QWidget* widget)
{
    return widget && widget->hasFocus() && widget->window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

void drawFocusMark(QPainter& painter, const QRect& rect)
{
    painter.save();
    painter.setOpacity(1.0);
    painter.setRenderHint(QPainter::Antialiasing, false);
    QPen pen(kMarkColour, kMarkPx);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Half the pen inside the rectangle's edge, so the whole line shows.
    painter.drawRect(QRectF(rect).adjusted(kMarkPx / 2.0, kMarkPx / 2.0, -kMarkPx / 2.0, -kMarkPx / 2.0));
    painter.restore();
}

void noteKeyboardFocus(QWidget* widget)
{
    if (widget)
        widget->window()->setAttribute(Qt::WA_KeyboardFocusChange);
}

void announce(QWidget* source, const QString& text)
{
    if (!source)
        return;
    // Status lines carry their colour as markup; a reader wants the words.
    const QString plain = QTextDocumentFragment::fromHtml(text).toPlainText().trimmed();
    source->setAccessibleName(plain);
    if (plain.isEmpty())
        return;
    QAccessibleEvent event(source, QAccessible::Alert);
    g_dispatch(&event);
}

AnnouncementDispatch setAnnouncementDispatch(AnnouncementDispatch dispatch)
{
    const AnnouncementDispatch previous = g_dispatch;
    g_dispatch = dispatch ? dispatch : &QAccessible::updateAccessibility;
    return previous;
}
