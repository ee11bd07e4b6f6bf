#pragma once
// The program's dark look for its message boxes, kept in one place so that
// every box (start-up notices, warnings, the restart notice) matches the main
// window instead of the desktop's light default.

#include <QMessageBox>

class QString;
class QWidget;

/// The style sheet every message box of the program carries.
QString messageBoxStyleSheet();
/// Gives `box` the dark look: the style sheet, and a dark palette for what
/// the style draws without asking the sheet (the icon's surroundings).
void applyMessageBoxLook(QMessageBox* box);
/// A warning with Yes and No, No the default and the escape button, in the
/// program's look; waits for the answer.
QMessageBox::StandardButton askYesNoWarning(QWidget* parent, const QString& title, const QString& text);
/// A box with OK in the program's look that stays up on its own and deletes
/// itself when closed; returns at once.
void openMessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text);
