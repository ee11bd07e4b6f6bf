/*
 * Normalises lines into words, drops blank and comment lines while keeping their file line
 * numbers, and reads script and description files under a size cap.
 */
#include "console/consoletext.h"

#include "debug/log.h"

#include <QFile>

namespace kel {

QStringList splitWords(const QString& line)
{
    QString text = line;
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    QString collapsed;
    collapsed.reserve(text.size());
    // Collapsing leaves at most one space at each end, so one removal per end suffices: "\t a  b "
    // becomes " a b ", then "a b".
    for (const QChar c : text) {
        if (c == QLatin1Char(' ') && collapsed.endsWith(QLatin1Char(' ')))
            continue;
        collapsed.append(c);
    }
    if (collapsed.startsWith(QLatin1Char(' ')))
        collapsed.remove(0, 1);
    if (collapsed.endsWith(QLatin1Char(' ')))
        collapsed.chop(1);
    if (collapsed.isEmpty())
        return {};
    return collapsed.split(QLatin1Char(' '));
}

std::vector<NumberedLine> significantLines(const QByteArray& content)
{
    std::vector<NumberedLine> lines;
    const QList<QByteArray> raw = content.split('\n');
    for (int i = 0; i < raw.size(); ++i) {
        QByteArray bytes = raw[i];
        if (bytes.endsWith('\r'))
            bytes.chop(1);
        NumberedLine line;
        // Lines are numbered over every raw line, skipped ones included, so a message points at
        // the right line of the file.
        line.number = i + 1;
        line.words = splitWords(QString::fromLocal8Bit(bytes));
        if (line.words.isEmpty())
            continue;
        line.text = line.words.join(QLatin1Char(' '));
        // The check runs on the normalised text, so an indented "  ; note" is a comment too.
        if (line.text.startsWith(QLatin1Char(';')) || line.text.startsWith(QLatin1Char('#')))
            continue;
        lines.push_back(std::move(line));
    }
    return lines;
}

bool readToolFile(const QString& path, QByteArray& content)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        print("Cannot open %s\n", path.toLocal8Bit().constData());
        return false;
    }
    // Reading one byte past the limit is enough to detect an oversized file without reading it
    // whole.
    content = file.read(kMaxToolFileBytes + 1);
    if (content.size() > kMaxToolFileBytes) {
        print("%s is larger than %lld bytes\n", path.toLocal8Bit().constData(),
              static_cast<long long>(kMaxToolFileBytes));
        content.clear();
        return false;
    }
    return true;
}

} // namespace kel
