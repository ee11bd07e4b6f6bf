#pragma once
// The program's dark look for its message boxes, kept in one place so that
// every box (start-up notices, warnings, the restart notice) matches the main
// window instead of the desktop's light default.

#include "ui/dialogpresenter.h"

#include <QMessageBox>

#include <functional>

class QString;
class QWidget;

/// The style sheet every message box of the program carries.
QString messageBoxStyleSheet();
/// Gives `box` the dark look: the style sheet, and a dark palette for what
/// the style draws without asking the sheet (the icon's surroundings).
void applyMessageBoxLook(QMessageBox* box);
/// A warning with Yes and No, No the default and the escape button, in the
/// program's look. Returns at once with the box, presented over `parent`'s
/// window; `answer` gets the button when the user has chosen. The box
/// deletes itself when closed.
QMessageBox* askYesNoWarning(QWidget* parent, const QString& title, const QString& text,
                             std::function<void(QMessageBox::StandardButton)> answer);
/// A box with OK in the program's look that stays up on its own and deletes
/// itself when closed; presented over `parent`'s window, returns at once.
QMessageBox* openMessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
                            DialogPresenter::Order order = DialogPresenter::Order::Queued);
