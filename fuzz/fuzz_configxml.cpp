// config.xml, the language list beside the program: any document gives a
// status and, when it reads, entries whose locale names QLocale is asked
// about, as the start-up selection and the language menu do.
#include "config/language.h"

#include "quietqt.h"

#include <QByteArray>
#include <QList>
#include <QLocale>
#include <QString>

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kt9fuzz::silenceLogsAndQt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray xml(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QList<LanguageEntry> entries;
    QString error;
    switch (parseLanguageList(xml, entries, &error)) {
    case LanguageListStatus::Missing: abort();
    case LanguageListStatus::ParseError:
        // A refused list says why and offers no languages.
        if (error.isEmpty() || !entries.isEmpty())
            abort();
        return 0;
    case LanguageListStatus::Ok: break;
    }
    for (const LanguageEntry& entry : entries) {
        const QLocale::Language language = QLocale(entry.shortName).language();
        (void)languageFromCode(languageToCode(language));
        (void)(entry.menuText + QStringLiteral("(Language) "));
    }
    return 0;
}
