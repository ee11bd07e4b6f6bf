#include "ui/messageboxlook.h"

#include <QColor>
#include <QMessageBox>
#include <QPalette>
#include <QString>

namespace {

// The main window's chrome and the light text drawn on it.
const QColor kChrome(29, 29, 29);
const QColor kText(230, 230, 230);

} // namespace

QString messageBoxStyleSheet()
{
    return QStringLiteral(
        "QMessageBox {background-color: rgb(29, 29, 29);}\n"
        "QMessageBox QLabel {color: rgb(230, 230, 230); font: normal 13px; background: transparent;}\n"
        "QMessageBox QPushButton {color: white; background-color: rgb(52, 52, 52);"
        " border: 1px solid rgb(70, 70, 70); border-radius: 3px; padding: 5px 18px; min-width: 64px;}\n"
        "QMessageBox QPushButton:hover {color: rgb(11, 163, 212); border-color: rgb(11, 163, 212);}\n"
        "QMessageBox QPushButton:pressed {background-color: rgb(40, 40, 40);}\n"
        "QMessageBox QPushButton:focus {border-color: rgb(11, 163, 212);}");
}

void applyMessageBoxLook(QMessageBox* box)
{
    if (!box)
        return;
    QPalette palette = box->palette();
    palette.setColor(QPalette::Window, kChrome);
    palette.setColor(QPalette::WindowText, kText);
    palette.setColor(QPalette::Text, kText);
    palette.setColor(QPalette::Base, kChrome);
    box->setPalette(palette);
    box->setStyleSheet(messageBoxStyleSheet());
}

QMessageBox::StandardButton askYesNoWarning(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    applyMessageBoxLook(&box);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void openMessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text)
{
    auto* box = new QMessageBox(icon, title, text, QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    applyMessageBoxLook(box);
    box->open();
}
