/*
 * Loads the title and body of an error-code explanation, letting findLocalisedFile() choose
 * between the per-user and the installed tree and between the user's language and English.
 */
#include "config/errorexplanation.h"

#include "config/docfolders.h"

#include <QFile>

namespace {

// Explanations are a few lines; anything far larger is no such file.
constexpr qint64 kMaxExplanationBytes = 64 * 1024;

} // namespace

bool readErrorExplanation(const QStringList& roots, const QString& language, int code, QString& title, QString& text)
{
    const QString name = QStringLiteral("/errorcode/") + QString::number(code) + QStringLiteral(".txt");
    const QString path = findLocalisedFile(roots, QStringLiteral("doc/"), name, language);
    if (path.isEmpty())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Reads at most 64 KiB; a longer file is cut there rather than refused.
    const QByteArray bytes = file.read(kMaxExplanationBytes);
    QString content = QString::fromUtf8(bytes);
    // Dropping carriage returns lets CRLF files split on the newline alone and keeps the return
    // out of the title.
    content.remove(QLatin1Char('\r'));
    const qsizetype newline = content.indexOf(QLatin1Char('\n'));
    // A file with no newline becomes all title with empty text; the text is trimmed, the title is
    // not.
    title = newline < 0 ? content : content.left(newline);
    text = newline < 0 ? QString() : content.mid(newline + 1).trimmed();
    return true;
}

bool readErrorExplanation(const QString& folder, const QString& language, int code, QString& title, QString& text)
{
    return readErrorExplanation(QStringList{folder}, language, code, title, text);
}
