#pragma once
// How the debug-mode tools ask for a local firmware file. Everything goes
// through one chooser function so that tests answer it instead of a dialog.

#include <QString>

#include <functional>

class QWidget;

/// (parent, title, start directory, filter) -> the chosen file, or an empty
/// string when the user cancelled.
using FileChooser = std::function<QString(QWidget*, const QString&, const QString&, const QString&)>;

/// The toolkit's open-file dialog.
FileChooser dialogFileChooser();

/// The stored directory under `key` of the settings store ("" when none).
QString storedDirectory(const char* key);
/// Stores the directory of `file` under `key`.
void storeDirectoryOf(const char* key, const QString& file);
