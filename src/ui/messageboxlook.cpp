/*
 * Gives message boxes the dark look and opens them without waiting for an answer. The look pairs a
 * palette with the shared style sheet. Both constructors make a box that deletes itself on close,
 * apply the look, and hand the box to presentDialog before returning. askYesNoWarning reports the
 * user's choice later, through a callback connected to finished.
 */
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

QMessageBox* askYesNoWarning(QWidget* parent, const QString& title, const QString& text,
                             std::function<void(QMessageBox::StandardButton)> answer)
{
    auto* box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    box->setObjectName(QStringLiteral("yesNoWarning"));
    // No is both the default and the escape button, so Enter or Escape without a deliberate choice
    // both answer No.
    box->setDefaultButton(QMessageBox::No);
    box->setEscapeButton(QMessageBox::No);
    box->setAttribute(Qt::WA_DeleteOnClose);
    applyMessageBoxLook(box);
    // The box is the connection's context object, so the lambda and the callback moved into it go
    // away together with the box.
    QObject::connect(box, &QDialog::finished, box, [box, answer = std::move(answer)] {
        // Closed any other way than by a button: the escape button's No.
        const QMessageBox::StandardButton chosen =
            box->clickedButton() ? box->standardButton(box->clickedButton()) : QMessageBox::No;
        // An empty callback is skipped. A clicked button that maps to no standard button, giving
        // NoButton, is reported as No, so the callback only ever sees Yes or No.
        if (answer)
            answer(chosen == QMessageBox::NoButton ? QMessageBox::No : chosen);
    });
    presentDialog(box);
    return box;
}

QMessageBox* openMessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
                            DialogPresenter::Order order)
{
    auto* box = new QMessageBox(icon, title, text, QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    applyMessageBoxLook(box);
    // The order is handed to the presenter unchanged; the header's default is Queued.
    presentDialog(box, order);
    return box;
}
