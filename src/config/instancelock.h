#pragma once
// The single-instance guard: an exclusive lock on a file in the user's
// runtime directory. The assistant holds it for its whole run; kt9-flash
// checks it, so the two never drive one gimbal at once.

#include <QString>

namespace kel {

inline constexpr char kInstanceLockName[] = "VEX-Assistant.lock";

/// The user's runtime directory ($XDG_RUNTIME_DIR), where the lock lives.
QString runtimeDirectory();

/// An exclusive lock on a file in the runtime directory, held while the
/// object lives (and released by the system if the process dies).
class SingleInstanceLock {
public:
    SingleInstanceLock() = default;
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    /// Takes the lock on `directory`/VEX-Assistant.lock. False only when
    /// another process holds it; a lock file that cannot be opened at all
    /// is reported and does not keep the program from running.
    bool acquire(const QString& directory);
    bool held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

} // namespace kel
