#pragma once
// The language list config.xml beside the program and the language selection
// that runs at start-up.

#include <QByteArray>
#include <QList>
#include <QLocale>
#include <QString>

class QTranslator;

/// The settings store keeps English as 31 (its historic enumeration value);
/// every other language as its QLocale::Language value.
inline constexpr int kEnglishLanguageCode = 31;
int languageToCode(QLocale::Language language);
QLocale::Language languageFromCode(int code);

/// One language of config.xml.
struct LanguageEntry {
    QString value;
    QString menuText;
    QString shortName; // locale name such as "en_US"
    QString file;      // translation file in the "language" folder
};

enum class LanguageListStatus { Ok, Missing, ParseError };

/// Reads config.xml: the root's child elements in document order, or none
/// when the root's "count" is not greater than 0. On a parse error `error`
/// receives the parser's message.
LanguageListStatus readLanguageList(const QString& path, QList<LanguageEntry>& entries, QString* error = nullptr);
/// The same from the document's bytes (never Missing).
LanguageListStatus parseLanguageList(const QByteArray& xml, QList<LanguageEntry>& entries, QString* error = nullptr);

struct LanguageSelection {
    QString languageName; // the system locale's name or the matching shortName
    QString configPath;   // programDir + "/config.xml", for the language menu
    bool installed = false;
};

/// The start-up language selection: stores the system language on first
/// start, and installs `translator` with the pack config.xml names for the
/// stored language. Prints its progress lines on the console.
LanguageSelection selectLanguage(QTranslator* translator, const QString& programDir,
                                 const QLocale& systemLocale = QLocale::system());
