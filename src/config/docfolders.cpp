/*
 * Builds the ordered list of doc roots and searches them for a file in a given language, falling
 * back to English.
 */
#include "config/docfolders.h"

#include <QDir>
#include <QFileInfo>

namespace {
const QString kFallbackLanguage = QStringLiteral("en_US");
} // namespace

QStringList docRoots(const QString& userDataFolder, const QString& installedFolder)
{
    QStringList roots;
    for (const QString& folder : {userDataFolder, installedFolder}) {
        if (folder.isEmpty())
            continue;
        // Cleaning before the duplicate check makes "/a/b/" and "/a/b" count as one root.
        const QString clean = QDir::cleanPath(folder);
        if (!roots.contains(clean))
            roots.append(clean);
    }
    return roots;
}

QString findLocalisedFile(const QStringList& roots, const QString& before, const QString& after,
                          const QString& language)
{
    // For "de_DE" the order is every root with de_DE, then every root with en_US; when the
    // language is already en_US it is tried only once.
    QStringList languages{language};
    if (language != kFallbackLanguage)
        languages.append(kFallbackLanguage);
    for (const QString& lang : languages) {
        for (const QString& root : roots) {
            const QString path = root + QLatin1Char('/') + before + lang + after;
            if (QFileInfo(path).isFile())
                return path;
        }
    }
    return QString();
}
