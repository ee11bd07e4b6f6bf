#include "config/appsettings.h"

#include "config/globalcfg.h"
#include "config/qappmodel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr char kAppConfFile[] = "app.conf";
constexpr char kDocVersionKey[] = "doc_version";
constexpr char kNewsVersionKey[] = "news_version";

QString currentVersionKey()
{
    QString version = qAppModel::instance().value("software");
    // Before start-up stores "software" the build's own version is meant; an
    // empty key would be no key at all.
    if (version.isEmpty())
        version = GlobalCfg::instance().softwareVersion();
    return version;
}

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

bool restrictToOwner(const QString& fileName)
{
    const QFileInfo info(fileName);
    if (!info.exists())
        return true;
    if ((info.permissions() & ~(kOwnerOnly | QFileDevice::ReadUser | QFileDevice::WriteUser)) == 0)
        return true;
    return QFile::setPermissions(fileName, kOwnerOnly);
}

// The store is written through a temporary file that takes the mode of the
// file it replaces, so a file that exists owner-only before the first
// write-back never holds the account readable by others, not even briefly.
void createOwnerOnly(const QString& fileName)
{
    if (QFileInfo::exists(fileName))
        return;
    QDir().mkpath(QFileInfo(fileName).path());
    const int fd = ::open(QFile::encodeName(fileName).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
}

// Every writer of the store goes through openSettings(), so the file is
// tightened after each write-back without its callers having to remember.
class OwnerOnlySettings : public QSettings {
public:
    OwnerOnlySettings()
        : QSettings(QString::fromLatin1(kSettingsOrganization), GlobalCfg::instance().settingsApplication())
    {
        createOwnerOnly(fileName());
        restrictToOwner(fileName());
    }
    ~OwnerOnlySettings() override { syncOwnerOnly(*this); }
};

} // namespace

std::unique_ptr<QSettings> openSettings()
{
    return std::make_unique<OwnerOnlySettings>();
}

bool syncOwnerOnly(QSettings& settings)
{
    settings.sync();
    const bool restricted = restrictToOwner(settings.fileName());
    return restricted && settings.status() == QSettings::NoError;
}

bool isCurrentVersionEnabled()
{
    const auto settings = openSettings();
    const QString key = currentVersionKey();
    if (!settings->contains(key))
        return true;
    // The mark is written as a boolean, which the store keeps as "true"; an
    // older store may hold the integer 1. Both mean disabled.
    const QVariant stored = settings->value(key);
    const bool disabled =
        stored.toString().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || stored.toInt() == 1;
    return !disabled;
}

void markCurrentVersion(bool disabled)
{
    const auto settings = openSettings();
    settings->setValue(currentVersionKey(), disabled);
}

QString userDataFolder()
{
    // Not AppDataLocation: that takes the application name, which is the
    // program's file name ("kt9-assistant"), while this folder belongs to the
    // settings store's organisation and application, like KT9.conf does.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return base + QLatin1Char('/') + QLatin1String(kSettingsOrganization) + QLatin1Char('/') +
           GlobalCfg::instance().settingsApplication();
}

QString appConfGroup()
{
    const GlobalCfg& cfg = GlobalCfg::instance();
    return QStringLiteral("AppConfig_") + cfg.product() + cfg.softwareVersion();
}

QString appConfPath()
{
    return userDataFolder() + QLatin1Char('/') + QLatin1String(kAppConfFile);
}

std::unique_ptr<QSettings> openAppConf()
{
    // An earlier version kept app.conf in the working directory. It is not
    // carried over: its doc_version described documents unpacked there, and
    // the per-user doc tree starts empty, so the next check must fetch them.
    const QString path = appConfPath();
    QDir().mkpath(QFileInfo(path).path());
    return std::make_unique<QSettings>(path, QSettings::IniFormat);
}

QString storedDocVersion()
{
    const auto conf = openAppConf();
    conf->beginGroup(appConfGroup());
    if (conf->contains(kDocVersionKey))
        qAppModel::instance().setValue("doc_version", conf->value(kDocVersionKey).toString());
    conf->endGroup();
    return qAppModel::instance().value("doc_version");
}

void storeDocVersion(int version)
{
    const auto conf = openAppConf();
    conf->beginGroup(appConfGroup());
    conf->setValue(kDocVersionKey, version);
    conf->endGroup();
}

int storedNewsVersion()
{
    const auto conf = openAppConf();
    conf->beginGroup(appConfGroup());
    const int version = conf->value(kNewsVersionKey, 0).toInt();
    conf->endGroup();
    return version;
}

void storeNewsVersion(int version)
{
    const auto conf = openAppConf();
    conf->beginGroup(appConfGroup());
    conf->setValue(kNewsVersionKey, version);
    conf->endGroup();
}
