/*
 * Finds the runtime directory for the single-instance lock file and takes a non-blocking exclusive
 * flock on it. The descriptor stays open in m_fd until the destructor closes it, which releases
 * the lock.
 */
#include "config/instancelock.h"

#include "debug/log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace kel {

namespace {

constexpr char kLogTag[] = "STARTUP";

} // namespace

QString runtimeDirectory()
{
    const QString fromEnvironment = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // An unset variable, or one naming no existing directory, falls through to Qt's runtime
    // location and then to the temp folder.
    if (!fromEnvironment.isEmpty() && QFileInfo(fromEnvironment).isDir())
        return fromEnvironment;
    const QString standard = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return standard.isEmpty() ? QDir::tempPath() : standard;
}

SingleInstanceLock::~SingleInstanceLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool SingleInstanceLock::acquire(const QString& directory)
{
    // A second call on a lock that is already held succeeds without reopening the file.
    if (m_fd >= 0)
        return true;
    const QByteArray path = QFile::encodeName(directory + QLatin1Char('/') + QLatin1String(kInstanceLockName));
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        log(LogError, kLogTag, "cannot open %s: %s", path.constData(), std::strerror(errno));
        // Returns true so that an unwritable runtime directory does not stop start-up; held()
        // stays false.
        return true;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        // Only a lock held elsewhere (EWOULDBLOCK) counts as another instance; other flock errors
        // are logged and let the program run.
        if (error == EWOULDBLOCK)
            return false;
        log(LogError, kLogTag, "cannot lock %s: %s", path.constData(), std::strerror(error));
        return true;
    }
    m_fd = fd;
    return true;
}

} // namespace kel
