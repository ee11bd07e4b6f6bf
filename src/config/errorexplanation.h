#pragma once
// Explanations of the device's error codes: small text files in the doc tree
// ("doc/<language>/errorcode/<code>.txt"), the first line the title, the
// rest the text.

#include <QString>

/// Reads the explanation of `code` from the doc tree below `folder`: the
/// language's file, else the English one. False when neither can be read.
bool readErrorExplanation(const QString& folder, const QString& language, int code, QString& title, QString& text);
