/*
 * Loads theme pictures, preferring an "@2x" file on a high-density screen, and reads their
 * on-screen size. It also sets a picture as a widget's fixed-size background, holds style sheets
 * back until a widget is first shown, and paints image buttons. The loader and the size reader
 * share two helpers: one builds the "@2x" path and one detects the screen density. A deferred
 * sheet waits in a SheetOnShow child of the widget, which is also the widget's event filter; at
 * most one such child is kept per widget.
 */
#include "ui/setbackgroundimage.h"

#include "ui/focusmark.h"

#include <QFileInfo>
#include <QEvent>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QPalette>
#include <QStyle>
#include <QWidget>

namespace {

QString hiDpiVariant(const QString& path)
{
    const QFileInfo info(path);
    return path.left(path.size() - info.fileName().size()) + info.completeBaseName() + QStringLiteral("@2x.") +
           info.suffix();
}

bool hiDpiScreen()
{
    // Checking qApp first lets this run before the application object exists, and then it answers
    // false; any ratio above 1, such as 1.5, counts as high density.
    return qApp && qApp->devicePixelRatio() > 1.0;
}

// Applies the sheet on the widget's first Show event, then goes away.
class SheetOnShow : public QObject {
public:
    // Parenting to the widget means a filter whose widget is never shown is destroyed along with
    // it.
    SheetOnShow(QWidget* widget, const QString& sheet, bool prepend)
        : QObject(widget), m_sheet(sheet), m_prepend(prepend)
    {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            // Removing itself first makes the sheet go on once only, even if setStyleSheet leads
            // to another Show.
            watched->removeEventFilter(this);
            auto* widget = static_cast<QWidget*>(watched);
            widget->setStyleSheet(m_prepend ? m_sheet + widget->styleSheet() : m_sheet);
            // deleteLater rather than delete, since the object is still inside its own eventFilter
            // call; returning false lets the Show reach the widget.
            deleteLater();
        }
        return false;
    }

private:
    QString m_sheet;
    bool m_prepend;
};

void applyWhenShown(QWidget* widget, const QString& sheet, bool prepend)
{
    if (!widget)
        return;
    // A visible widget gets no further first Show, so the sheet goes on at once.
    if (widget->isVisible()) {
        widget->setStyleSheet(prepend ? sheet + widget->styleSheet() : sheet);
        return;
    }
    // A later sheet replaces one still waiting.
    const QObjectList children = widget->children();
    for (QObject* child : children) {
        // dynamic_cast singles out pending sheets among the other children; deleting one also
        // drops it as a filter, so two calls before the first show keep only the second, whether
        // either prepends or not.
        if (auto* pending = dynamic_cast<SheetOnShow*>(child))
            delete pending;
    }
    widget->installEventFilter(new SheetOnShow(widget, sheet, prepend));
}

} // namespace

QPixmap loadThemePixmap(const QString& path)
{
    if (path.isEmpty())
        return {};
    if (hiDpiScreen()) {
        QPixmap pixmap;
        // The "@2x" file is only tried; if it fails to load, the plain path is used, and a failure
        // there too returns a null pixmap.
        if (pixmap.load(hiDpiVariant(path))) {
            // Ratio 2 makes the pixmap count as half its pixel size in logical units.
            pixmap.setDevicePixelRatio(2.0);
            return pixmap;
        }
    }
    QPixmap pixmap;
    pixmap.load(path);
    return pixmap;
}

QSize themeImageSize(const QString& path)
{
    if (path.isEmpty())
        return {};
    if (hiDpiScreen()) {
        // QImageReader reads only the header; the "@2x" size is halved, e.g. 64x32 pixels gives
        // 32x16.
        const QSize size = QImageReader(hiDpiVariant(path)).size();
        if (size.isValid())
            return size / 2;
    }
    const QSize size = QImageReader(path).size();
    // An unreadable file gives an invalid size, which comes back as an empty QSize.
    return size.isValid() ? size : QSize();
}

void setStyleSheetWhenShown(QWidget* widget, const QString& sheet)
{
    applyWhenShown(widget, sheet, false);
}

void addStyleSheetWhenShown(QWidget* widget, const QString& rules)
{
    applyWhenShown(widget, rules, true);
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
    // The background role's brush only shows once autoFillBackground is on.
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
    // Logical size, so an "@2x" picture fixes the widget at half its pixel size; equal minimum and
    // maximum pin the size, and resize applies it now rather than at the next layout.
    const QSize size = logicalSize(pixmap);
    widget->setMinimumSize(size);
    widget->setMaximumSize(size);
    if (resize)
        widget->resize(size);
    return true;
}

void paintImageButton(QWidget* button, const QPixmap& pixmap, const QString& text)
{
    // Opens a painter on the widget, so this must run inside that widget's paintEvent.
    QPainter painter(button);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The pixmap is stretched to the whole rect; the smooth transform hint keeps scaling from
    // looking blocky.
    if (!pixmap.isNull())
        painter.drawPixmap(button->rect(), pixmap);
    if (!text.isEmpty())
        button->style()->drawItemText(&painter, button->rect(), Qt::AlignCenter, button->palette(), button->isEnabled(),
                                      text, QPalette::ButtonText);
    // The focus mark goes last, over both the image and the text.
    if (showsFocusMark(button))
        drawFocusMark(painter, button->rect());
}
