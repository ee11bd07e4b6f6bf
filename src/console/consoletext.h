#pragma once
// The line handling the console, command scripts and description files share.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace kel {

/// Tabs become spaces, runs of spaces one space, and one leading and one
/// trailing space go; then the words between the spaces. No words for a
/// line that holds nothing else.
QStringList splitWords(const QString& line);

/// A line of a script or description file with its 1-based number, already
/// normalised (single spaces, no space at either end).
struct NumberedLine {
    int number = 0;
    QString text;
    QStringList words;
};

/// Every line of `content` that is neither empty nor a comment (";" or "#"
/// first). A CR before the line end belongs to the line end, not the line.
std::vector<NumberedLine> significantLines(const QByteArray& content);

/// Files larger than this are refused: scripts and descriptions are a few
/// lines, and reading a mistaken multi-gigabyte path whole would take the
/// console's memory with it.
constexpr qint64 kMaxToolFileBytes = 1024 * 1024;

/// Reads a whole script, description or command list. False, with the line
/// that says why, when it cannot be opened or is too large.
bool readToolFile(const QString& path, QByteArray& content);

} // namespace kel
