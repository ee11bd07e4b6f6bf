/*
 * A push button that paints its picture at the left and its text to the right itself. It takes its
 * size from the picture's logical size and the text's single-line metrics.
 */
#include "ui/picturebutton.h"

#include "ui/focusmark.h"
#include "ui/setbackgroundimage.h"

#include <QPainter>
#include <QStyle>

PictureButton::PictureButton(QWidget* parent) : QPushButton(parent) {}

void PictureButton::setPicture(const QPixmap& picture)
{
    m_picture = picture;
    updateGeometry();
    update();
}

QSize PictureButton::sizeHint() const
{
    const QSize picture = logicalSize(m_picture);
    const QSize label = fontMetrics().size(Qt::TextSingleLine, text());
    const int gap = (!m_picture.isNull() && !text().isEmpty()) ? 6 : 0;
    // With a 16×16 picture and 40×14 text, the gap is 6, the width 16+6+40+8 = 70 and the height
    // max(16,14)+4 = 20. The 8 and 4 match the 4- and 2-pixel insets that paintEvent uses.
    return QSize(picture.width() + gap + label.width() + 8, qMax(picture.height(), label.height()) + 4);
}

void PictureButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QRect area = rect().adjusted(4, 2, -4, -2);
    if (!m_picture.isNull()) {
        QSize size = logicalSize(m_picture);
        // The size is bounded by the picture's own size, so the picture only ever shrinks to fit
        // and is never enlarged.
        size.scale(area.size().boundedTo(size), Qt::KeepAspectRatio);
        const QRect target(area.left(), area.top() + (area.height() - size.height()) / 2, size.width(), size.height());
        painter.drawPixmap(target, m_picture);
        // QRect::right() is left+width−1, so the text begins 6 pixels after the picture, the same
        // gap sizeHint reserves.
        area.setLeft(target.right() + 7);
    }
    if (!text().isEmpty())
        style()->drawItemText(&painter, area, Qt::AlignVCenter | Qt::AlignLeft, palette(), isEnabled(), text(),
                              QPalette::ButtonText);
    if (showsFocusMark(this))
        drawFocusMark(painter, rect());
}
