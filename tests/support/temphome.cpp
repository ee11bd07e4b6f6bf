#include "temphome.h"

#include <QDir>
#include <QSettings>

namespace kt9test {

namespace {
// A variable that was not set before must not come back set but empty:
// some readers treat an empty XDG variable differently from a missing one.
void restore(const char* name, const QByteArray& old)
{
    if (old.isNull())
        qunsetenv(name);
    else
        qputenv(name, old);
}
} // namespace

TempHome::TempHome()
{
    m_oldHome = qgetenv("HOME");
    m_oldConfig = qgetenv("XDG_CONFIG_HOME");
    m_oldData = qgetenv("XDG_DATA_HOME");
    m_oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    m_oldCache = qgetenv("XDG_CACHE_HOME");
    m_oldCwd = QDir::currentPath();
    QDir(m_dir.path()).mkpath("config");
    QDir(m_dir.path()).mkpath("runtime");
    QFile::setPermissions(m_dir.filePath("runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("HOME", m_dir.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", m_dir.filePath("config").toUtf8());
    qputenv("XDG_DATA_HOME", m_dir.filePath("data").toUtf8());
    qputenv("XDG_RUNTIME_DIR", m_dir.filePath("runtime").toUtf8());
    // Downloaded firmware is kept in the cache folder.
    qputenv("XDG_CACHE_HOME", m_dir.filePath("cache").toUtf8());
    // QSettings caches its search paths; point them at the new tree.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.filePath("config"));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_dir.filePath("config"));
    QDir::setCurrent(m_dir.path());
}

TempHome::~TempHome()
{
    QDir::setCurrent(m_oldCwd);
    qputenv("HOME", m_oldHome);
    qputenv("XDG_CONFIG_HOME", m_oldConfig);
    restore("XDG_DATA_HOME", m_oldData);
    qputenv("XDG_RUNTIME_DIR", m_oldRuntime);
    restore("XDG_CACHE_HOME", m_oldCache);
}

} // namespace kt9test
