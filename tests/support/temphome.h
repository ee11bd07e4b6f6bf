#pragma once
#include <QString>
#include <QTemporaryDir>

namespace kt9test {

/// Points HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME and XDG_RUNTIME_DIR at a fresh
/// temporary tree for the life of the object (settings, lock files, app.conf
/// and downloaded documents stay out of the real home), and makes it the
/// working directory.
class TempHome {
public:
    TempHome();
    ~TempHome();
    QString path() const { return m_dir.path(); }
    QString file(const QString& name) const { return m_dir.filePath(name); }
    /// The per-user data folder of the program below this tree.
    /// The folder downloaded firmware is kept in, below this tree.
    QString keptFirmware() const { return m_dir.filePath(QStringLiteral("cache/VEX/KT9/firmware")); }
    QString userData(const QString& name = QString()) const
    {
        const QString folder = m_dir.filePath(QStringLiteral("data/VEX/KT9"));
        return name.isEmpty() ? folder : folder + QLatin1Char('/') + name;
    }

private:
    QTemporaryDir m_dir;
    QByteArray m_oldHome, m_oldConfig, m_oldData, m_oldRuntime, m_oldCache;
    QString m_oldCwd;
};

} // namespace kt9test
