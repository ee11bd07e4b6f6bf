#pragma once
// The program's dark look for its message boxes, kept in one place so that
// every box (start-up notices, warnings, the restart notice) matches the main
// window instead of the desktop's light default.

class QMessageBox;
class QString;

/// The style sheet every message box of the program carries.
QString messageBoxStyleSheet();
/// Gives `box` the dark look: the style sheet, and a dark palette for what
/// the style draws without asking the sheet (the icon's surroundings).
void applyMessageBoxLook(QMessageBox* box);
