#include "ui/plainlabel.h"

#include <QMovie>
#include <QPainter>
#include <QPicture>
#include <QStyle>
#include <QTextDocument>

PlainLabel::PlainLabel(QWidget* parent) : QLabel(parent) {}

PlainLabel::PlainLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {}

bool PlainLabel::paintsPlainly() const
{
    // A frame (a style sheet's border too), margins or an indent move the
    // text; selectable or rich text has a document of its own; a buddy's
    // mnemonic is underlined. QLabel knows them all.
    if (frameShape() != QFrame::NoFrame || frameWidth() != 0 || margin() != 0 || indent() > 0 ||
        hasScaledContents() || wordWrap() || buddy())
        return false;
    // A picture or a film is scaled to the screen by QLabel's own rules.
    if (!pixmap().isNull() || movie() || !picture().isNull())
        return false;
    if (textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard))
        return false;
    switch (textFormat()) {
    case Qt::PlainText: return true;
    case Qt::AutoText: return !Qt::mightBeRichText(text());
    default: return false;
    }
}

void PlainLabel::paintEvent(QPaintEvent* event)
{
    if (!paintsPlainly()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    const QRect area = contentsRect();
    const QString& shown = text();
    const Qt::LayoutDirection direction = shown.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
    const int flags = QStyle::visualAlignment(direction, alignment()) |
                      (direction == Qt::LeftToRight ? Qt::TextForceLeftToRight : Qt::TextForceRightToLeft);
    style()->drawItemText(&painter, area, flags, palette(), isEnabled(), shown, foregroundRole());
}
