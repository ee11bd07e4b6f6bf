#pragma once
// The persistent stores: the settings store of organisation "VEX" (the
// language, the disabled-version mark, login and folder memories) and the
// per-version file app.conf (installed help-document and announcement
// versions), which lives in the per-user data folder.

#include <QString>

#include <memory>

class QSettings;

inline constexpr char kSettingsOrganization[] = "VEX";

// Settings keys shared by several parts of the program.
inline constexpr char kSettingsLanguage[] = "language";
inline constexpr char kSettingsRemember[] = "remember";
inline constexpr char kSettingsEmail[] = "emailAddress";
inline constexpr char kSettingsPassword[] = "Password";
inline constexpr char kSettingsPathFirmware[] = "path/firmware";
inline constexpr char kSettingsPathFirmwareCmu[] = "path/firmware_CMU";
inline constexpr char kSettingsPathFirmwarePitch[] = "path/firmware_PITCH";
inline constexpr char kSettingsPathFirmwareRoll[] = "path/firmware_ROLL";
inline constexpr char kSettingsPathFirmwareYaw[] = "path/firmware_YAW";
inline constexpr char kSettingsPathFirm[] = "path/firm";
inline constexpr char kSettingsPathConfig[] = "path/config";

/// The settings store of organisation "VEX" and the configured application.
/// It holds a remembered login, so its file is kept readable by its owner
/// only: tightened when opened and again after the store is written back.
std::unique_ptr<QSettings> openSettings();
/// Writes `settings` back and makes its file readable and writable by its
/// owner only. False when the file cannot be written or restricted.
bool syncOwnerOnly(QSettings& settings);

/// False when the stored settings mark the current software version (the
/// model's "software") disabled. Shows nothing: start-up tells the user.
bool isCurrentVersionEnabled();
/// Stores the disabled mark of the current software version.
void markCurrentVersion(bool disabled);

/// The per-user data folder, $XDG_DATA_HOME/VEX/KT9 (~/.local/share/VEX/KT9):
/// app.conf, the downloaded help documents and their archive. Read from the
/// environment on every call, so it follows a changed HOME.
QString userDataFolder();

/// "AppConfig_" + product + software version, e.g. "AppConfig_KT91.00".
QString appConfGroup();
/// userDataFolder() + "/app.conf".
QString appConfPath();
/// The app.conf file, in INI format; its folder is created when missing.
std::unique_ptr<QSettings> openAppConf();

/// The installed help-document version: app.conf's "doc_version" when present
/// (copied into the model's "doc_version"), else the model's value.
QString storedDocVersion();
void storeDocVersion(int version);
/// The announcement version last kept; 0 when missing.
int storedNewsVersion();
void storeNewsVersion(int version);
