#pragma once
#include <QString>
#include <QTemporaryDir>

namespace kt9test {

/// Points HOME, XDG_CONFIG_HOME and XDG_RUNTIME_DIR at a fresh temporary tree
/// for the life of the object (settings, lock files and app.conf stay out of
/// the real home), and makes it the working directory.
class TempHome {
public:
    TempHome();
    ~TempHome();
    QString path() const { return m_dir.path(); }
    QString file(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    QByteArray m_oldHome, m_oldConfig, m_oldRuntime;
    QString m_oldCwd;
};

} // namespace kt9test
