#pragma once
// Explanations of the device's error codes: small text files in the doc tree
// ("doc/<language>/errorcode/<code>.txt"), the first line the title, the
// rest the text.

#include <QString>
#include <QStringList>

/// Reads the explanation of `code` from the doc trees below `roots` (see
/// docRoots(): the per-user tree, then the installed one): the language's
/// file, else the English one. False when none can be read.
bool readErrorExplanation(const QStringList& roots, const QString& language, int code, QString& title, QString& text);
/// The same with one doc tree below `folder`.
bool readErrorExplanation(const QString& folder, const QString& language, int code, QString& title, QString& text);
