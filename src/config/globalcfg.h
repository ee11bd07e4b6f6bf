/*
 * Holds the program's fixed product constants as const members of one singleton, so each value is
 * set when the object is built and only read afterwards. The one value not fixed in the header,
 * the server-configuration address, is resolved once in the constructor from KT9_CONFIG_URL or the
 * built-in address. Other files combine these values: the settings store and the per-user data
 * folder are named after settingsApplication(), and app.conf's group is "AppConfig_" plus
 * product() and softwareVersion().
 */
#pragma once
// Build-time product configuration, read-only after start-up.

#include "config/version.h"
#include "debug/singleton.h"

#include <QObject>
#include <QString>

#include <cstdint>

class GlobalCfg : public QObject, public Singleton<GlobalCfg> {
    Q_OBJECT
public:
    GlobalCfg();

    uint8_t firmwareMinor() const { return m_firmwareMinor; }
    uint8_t firmwareHide() const { return m_firmwareHide; }
    const QString& softwareVersion() const { return m_softwareVersion; }
    const QString& docVersion() const { return m_docVersion; }
    uint16_t linkRequestCommand() const { return m_linkRequestCommand; }
    uint16_t linkReplyCommand() const { return m_linkReplyCommand; }
    uint16_t frameCrcSeed() const { return m_frameCrcSeed; }
    bool frameCrcEnabled() const { return m_frameCrcEnabled; }
    const QString& product() const { return m_product; }
    int32_t exportFormatVersion() const { return m_exportFormatVersion; }
    int32_t buildDate() const { return m_buildDate; }
    const QString& settingsApplication() const { return m_settingsApplication; }
    const QString& exportProductName() const { return m_exportProductName; }
    const QString& requestXmlUrl() const { return m_requestXmlUrl; }
    const QString& splashImage() const { return m_splashImage; }
    int32_t exportReserved() const { return m_exportReserved; }
    int32_t exportBlockSize() const { return m_exportBlockSize; }
    bool md5Password() const { return m_md5Password; }

    /// The built-in server-configuration address.
    static QString defaultRequestXmlUrl();
    /// KT9_CONFIG_URL when set and not empty, else the built-in address.
    static QString resolveRequestXmlUrl();

private:
    const uint8_t m_firmwareMinor = 0;
    const uint8_t m_firmwareHide = 0;
    // Comes from the KT9_SOFTWARE_VERSION macro in config/version.h; appsettings falls back to it
    // for the disabled-version key while the model holds no "software" value.
    const QString m_softwareVersion = QStringLiteral(KT9_SOFTWARE_VERSION);
    const QString m_docVersion = QStringLiteral("0");
    const uint16_t m_linkRequestCommand = 0x0101;
    const uint16_t m_linkReplyCommand = 0x0102;
    const uint16_t m_frameCrcSeed = 0x0012;
    const bool m_frameCrcEnabled = true;
    const QString m_product = QStringLiteral("KT9");
    const int32_t m_exportFormatVersion = 5;
    const int32_t m_buildDate = 20130624;
    // Names both the settings store's application and the last folder of userDataFolder(), so
    // changing it moves the stored language, login and app.conf.
    const QString m_settingsApplication = QStringLiteral("KT9");
    const QString m_exportProductName = QStringLiteral("KT9");
    // Has no initializer here because the constructor fills it; a change to the environment after
    // the singleton is built is not seen.
    const QString m_requestXmlUrl;
    const QString m_splashImage = QStringLiteral(":/Utility/res/splash_background_kt9.png");
    const int32_t m_exportReserved = 0;
    const int32_t m_exportBlockSize = 8;
    const bool m_md5Password = true;
};
