#include "ui/setbackgroundimage.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QStyle>
#include <QWidget>

QPixmap loadThemePixmap(const QString& path)
{
    if (path.isEmpty())
        return {};
    if (qApp && qApp->devicePixelRatio() > 1.0) {
        const QFileInfo info(path);
        const QString hiDpi = path.left(path.size() - info.fileName().size()) + info.completeBaseName()
                              + QStringLiteral("@2x.") + info.suffix();
        QPixmap pixmap;
        if (pixmap.load(hiDpi)) {
            pixmap.setDevicePixelRatio(2.0);
            return pixmap;
        }
    }
    QPixmap pixmap;
    pixmap.load(path);
    return pixmap;
}

bool setBackgroundImage(QWidget* widget, const QString& image, bool resize)
{
    if (!widget)
        return false;
    const QPixmap pixmap = loadThemePixmap(image);
    if (pixmap.isNull())
        return false;
    QPalette palette = widget->palette();
    palette.setBrush(widget->backgroundRole(), QBrush(pixmap));
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
    const QSize size = logicalSize(pixmap);
    widget->setMinimumSize(size);
    widget->setMaximumSize(size);
    if (resize)
        widget->resize(size);
    return true;
}

void paintImageButton(QWidget* button, const QPixmap& pixmap, const QString& text)
{
    QPainter painter(button);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!pixmap.isNull())
        painter.drawPixmap(button->rect(), pixmap);
    if (!text.isEmpty())
        button->style()->drawItemText(&painter, button->rect(), Qt::AlignCenter, button->palette(),
                                      button->isEnabled(), text, QPalette::ButtonText);
}
