#include "config/errorexplanation.h"

#include <QFile>

namespace {

// Explanations are a few lines; anything far larger is no such file.
constexpr qint64 kMaxExplanationBytes = 64 * 1024;
const QString kFallbackLanguage = QStringLiteral("en_US");

} // namespace

bool readErrorExplanation(const QString& folder, const QString& language, int code, QString& title, QString& text)
{
    const QString name = QStringLiteral("/errorcode/") + QString::number(code) + QStringLiteral(".txt");
    for (const QString& lang : {language, kFallbackLanguage}) {
        QFile file(folder + QStringLiteral("/doc/") + lang + name);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.read(kMaxExplanationBytes);
        QString content = QString::fromUtf8(bytes);
        content.remove(QLatin1Char('\r'));
        const qsizetype newline = content.indexOf(QLatin1Char('\n'));
        title = newline < 0 ? content : content.left(newline);
        text = newline < 0 ? QString() : content.mid(newline + 1).trimmed();
        return true;
    }
    return false;
}
