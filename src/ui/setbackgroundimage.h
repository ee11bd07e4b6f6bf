#pragma once
// Theme images on widgets.

#include <QPixmap>
#include <QSize>
#include <QString>

class QWidget;

/// Loads a theme image, taking its "@2x" variant on a high-density screen
/// (the pixmap then carries device pixel ratio 2). A null pixmap when the
/// image does not exist.
QPixmap loadThemePixmap(const QString& path);

/// The on-screen size of a theme image (its "@2x" variant on a high-density
/// screen), read from the file's header without decoding the picture.
QSize themeImageSize(const QString& path);

/// Gives the widget `sheet` when it is first shown. A window or page that
/// may never open should not hold its decoded background pictures from the
/// start; rules that change sizes belong in the sheet set at once.
void setStyleSheetWhenShown(QWidget* widget, const QString& sheet);
/// Puts `rules` in front of whatever sheet the widget has when it is first
/// shown, so later rules set in the meantime still win.
void addStyleSheetWhenShown(QWidget* widget, const QString& rules);

/// The size an image takes on screen (device-independent pixels).
inline QSize logicalSize(const QPixmap& pixmap)
{
    return pixmap.deviceIndependentSize().toSize();
}

/// Makes the image the widget's auto-filled background and fixes the widget's
/// minimum and maximum size to the image size; with `resize`, also resizes it.
/// Returns false, changing nothing, when the image cannot be loaded.
bool setBackgroundImage(QWidget* widget, const QString& image, bool resize = false);

/// Draws `pixmap` over the whole widget and `text` centred on it, in the
/// widget's palette: the look of the image buttons.
void paintImageButton(QWidget* button, const QPixmap& pixmap, const QString& text);
