/*
 * Builds the frame shared by the small dialogs. The dialog becomes a frameless, translucent window
 * of fixed size, filled edge to edge by one styled panel. That panel holds a column that opens
 * with a white title band. The caller adds its own widgets to the returned column, below the
 * title.
 */
#include "ui/framedpanel.h"

#include "ui/setbackgroundimage.h"

#include <QDialog>
#include <QLabel>
#include <QVBoxLayout>

FramedPanel buildFramedPanel(QDialog* dialog, const QString& objectName, const QString& title,
                             const QString& backgroundStyle, QSize size, int titleBandPx)
{
    dialog->setObjectName(objectName);
    dialog->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    dialog->setAttribute(Qt::WA_TranslucentBackground);
    dialog->setWindowTitle(title);
    dialog->setFixedSize(size);

    auto* outer = new QVBoxLayout(dialog);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* panel = new QWidget(dialog);
    // Background styles select the panel by this name, as in "QWidget#widget{...}", so a different
    // name leaves the panel without its picture.
    panel->setObjectName(QStringLiteral("widget"));
    panel->setAttribute(Qt::WA_StyledBackground);
    // The dialog may never open in a session: its picture waits for it.
    addStyleSheetWhenShown(panel, backgroundStyle);
    outer->addWidget(panel);

    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(14, 0, 14, 12);
    column->setSpacing(8);
    auto* label = new QLabel(title, panel);
    label->setObjectName(QStringLiteral("label_title"));
    label->setFixedHeight(titleBandPx);
    label->setContentsMargins(26, 0, 0, 0);
    label->setStyleSheet(QStringLiteral("QLabel {color:white; font:bold 13px \"Arial\";}"));
    column->addWidget(label);
    return {panel, column};
}
