#pragma once
// The look the program's small dialogs share: frameless and translucent, a
// panel over a background picture, a white title in a band at the top.

#include <QSize>
#include <QString>

class QDialog;
class QVBoxLayout;
class QWidget;

struct FramedPanel {
    QWidget* panel;      ///< "widget", the one the background style names
    QVBoxLayout* column; ///< below the title: the dialog's own content goes here
};

/// Sets up `dialog` (object name, flags, title, size) and builds its panel;
/// `backgroundStyle` is the panel's style sheet.
FramedPanel buildFramedPanel(QDialog* dialog, const QString& objectName, const QString& title,
                             const QString& backgroundStyle, QSize size, int titleBandPx);
