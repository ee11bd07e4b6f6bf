/*
 * Maps languages to the codes the settings store keeps, reads and parses the config.xml language
 * list, and runs the start-up selection. selectLanguage() first sets the model's "language" to
 * en_US and records the system language on a first start. It then looks up the stored code's entry
 * in config.xml and loads that entry's pack into the translator. A missing file or a failed load
 * leaves English in place and prints a console line.
 */
#include "config/language.h"

#include "config/appsettings.h"
#include "config/qappmodel.h"
#include "debug/log.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QSettings>
#include <QTranslator>

namespace {

// A language list is a few hundred bytes; anything far larger is not one.
constexpr qint64 kMaxConfigBytes = 1 << 20;

QByteArray englishName(QLocale::Language language)
{
    // Used only for console lines: the English name of the language, as UTF-8 for printf-style
    // formatting.
    return QLocale::languageToString(language).toUtf8();
}

} // namespace

int languageToCode(QLocale::Language language)
{
    // English maps to 31 on the way in and back on the way out, so the store keeps one code for it
    // whatever QLocale's own value is.
    return language == QLocale::English ? kEnglishLanguageCode : static_cast<int>(language);
}

QLocale::Language languageFromCode(int code)
{
    return code == kEnglishLanguageCode ? QLocale::English : static_cast<QLocale::Language>(code);
}

LanguageListStatus readLanguageList(const QString& path, QList<LanguageEntry>& entries, QString* error)
{
    // The list is cleared first, so on any failure the caller gets an empty list.
    entries.clear();
    QFile file(path);
    if (!file.exists())
        return LanguageListStatus::Missing;
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        // A file that exists but cannot be opened reports ParseError, not Missing, with the
        // device's error text.
        return LanguageListStatus::ParseError;
    }
    // The size is checked before reading, so an oversized file is never read into memory.
    if (file.size() > kMaxConfigBytes) {
        if (error)
            *error = QStringLiteral("file too large");
        return LanguageListStatus::ParseError;
    }
    return parseLanguageList(file.readAll(), entries, error);
}

LanguageListStatus parseLanguageList(const QByteArray& xml, QList<LanguageEntry>& entries, QString* error)
{
    entries.clear();
    QDomDocument doc;
    QString message;
    if (!doc.setContent(xml, &message)) {
        if (error)
            *error = message;
        return LanguageListStatus::ParseError;
    }
    const QDomElement root = doc.documentElement();
    // A root without a "count" attribute reads as 0, giving an empty list with Ok. With any
    // positive count, every child element becomes an entry, whatever the count's value.
    if (root.attribute(QStringLiteral("count")).toInt() <= 0)
        return LanguageListStatus::Ok;
    for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        // Missing attributes become empty strings.
        entries.append({e.attribute(QStringLiteral("value")), e.attribute(QStringLiteral("MenuText")),
                        e.attribute(QStringLiteral("shortName")), e.attribute(QStringLiteral("file"))});
    }
    return LanguageListStatus::Ok;
}

LanguageSelection selectLanguage(QTranslator* translator, const QString& programDir, const QLocale& systemLocale)
{
    qAppModel& model = qAppModel::instance();
    LanguageSelection result;
    result.languageName = QStringLiteral("en_US");
    // Set before anything else, so every early return leaves the model on English.
    model.setValue("language", QStringLiteral("en_US"));

    const auto settings = openSettings();
    result.configPath = programDir + QStringLiteral("/config.xml");

    // On a first start the result names the system locale, e.g. "de_DE", while the store gets its
    // language code; that code is then read back below like any stored one.
    if (!settings->contains(kSettingsLanguage)) {
        result.languageName = systemLocale.name();
        settings->setValue(kSettingsLanguage, languageToCode(systemLocale.language()));
        kel::print("Default language : %s\n", englishName(systemLocale.language()).constData());
    }

    const int code = settings->value(kSettingsLanguage, 0).toInt();
    // 0 also covers a stored value that is not a number; both this case and English return with no
    // translator installed.
    if (code == kEnglishLanguageCode || code == 0) {
        kel::print("Language :English \n");
        return result;
    }
    const QLocale::Language stored = languageFromCode(code);

    QList<LanguageEntry> entries;
    QString error;
    switch (readLanguageList(result.configPath, entries, &error)) {
    case LanguageListStatus::Missing: kel::print("Error:Language config file not found!\n"); return result;
    case LanguageListStatus::ParseError:
        kel::print("config file parse error:%s\n", error.toUtf8().constData());
        return result;
    case LanguageListStatus::Ok: break;
    }

    for (const LanguageEntry& entry : entries) {
        // Entries match on the language of their shortName only, so "de_DE" and "de_AT" both match
        // German. The first match wins, and the loop stops after it whether or not its pack
        // loaded.
        const QLocale::Language language = QLocale(entry.shortName).language();
        if (language != stored)
            continue;
        result.languageName = entry.shortName;
        const QString pack = programDir + QStringLiteral("/language/") + entry.file;
        if (!QFileInfo(pack).isFile()) {
            kel::print("Error:Language pack （%s）not found!\n", englishName(language).constData());
        } else if (!translator || !translator->load(pack, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
            // A damaged pack would leave the interface half translated at best.
            kel::print("Error:Language pack （%s）cannot be loaded!\n", englishName(language).constData());
        } else {
            QCoreApplication::installTranslator(translator);
            result.installed = true;
            model.setValue("language", entry.shortName);
            kel::print("App set language : %s\n", englishName(language).constData());
        }
        break;
    }
    return result;
}
