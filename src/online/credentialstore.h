#pragma once
// Where the remembered login password lives. The stored value is the digest
// the server accepts in place of the password, so it is as good as the
// password itself: the desktop keyring keeps it when a Secret Service runs,
// else the owner-only settings file does.

#include <QString>

#include <functional>
#include <memory>

class QObject;

class CredentialStore {
public:
    enum class Backend { SettingsFile, Keyring };

    virtual ~CredentialStore() = default;
    virtual Backend backend() const = 0;

    /// Reads the remembered password (empty when there is none). `done` runs
    /// on the caller's thread, possibly on a later pass of the event loop,
    /// and never after `context` is gone.
    virtual void readPassword(QObject* context, std::function<void(const QString&)> done) = 0;
    /// Remembers `password`; a failure is logged and falls back to the
    /// settings file rather than losing the value.
    virtual void writePassword(const QString& password) = 0;
};

/// The "Password" key of the settings store.
std::unique_ptr<CredentialStore> makeSettingsCredentialStore();
/// The desktop keyring through QtKeychain, falling back to the settings file
/// whenever a keyring job fails.
std::unique_ptr<CredentialStore> makeKeyringCredentialStore();

/// True when a session bus is reachable and a Secret Service is registered on
/// it or can be started by it. Answers at once without a session bus.
bool secretServiceAvailable();
/// The keyring when secretServiceAvailable(), else the settings file.
std::unique_ptr<CredentialStore> makeCredentialStore();
