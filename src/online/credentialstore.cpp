/*
 * Provides two CredentialStore implementations and chooses between them. The settings store reads
 * and writes the password key of the settings file. The keyring store runs QtKeychain jobs against
 * a service named after the organisation and the application. It falls back to the settings file
 * when a job fails, or when the keyring does not answer within five seconds. makeCredentialStore
 * picks the keyring only when a Secret Service can be reached on the D-Bus session bus. Every read
 * answers through the event loop, with `done` bound to the caller's context object.
 */
#include "online/credentialstore.h"

#include "config/appsettings.h"
#include "config/globalcfg.h"
#include "debug/log.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFileInfo>
#include <QObject>
#include <QPointer>
#include <QSettings>
#include <QTimer>

#include <qt6keychain/keychain.h>

namespace {

constexpr char kLogTag[] = "Login";
constexpr char kSecretService[] = "org.freedesktop.secrets";
// A keyring that does not answer (a locked or stalled service) must not keep
// the automatic login waiting for good; the settings file answers instead.
constexpr int kKeyringTimeoutMs = 5000;

QString storedSettingsPassword()
{
    return openSettings()->value(QLatin1String(kSettingsPassword)).toString();
}

void storeSettingsPassword(const QString& password)
{
    openSettings()->setValue(QLatin1String(kSettingsPassword), password);
}

QString keyringService()
{
    // Joins the organisation and the application with a slash; for example, "Org" and "App" give
    // the service "Org/App".
    return QString::fromLatin1(kSettingsOrganization) + QLatin1Char('/') + GlobalCfg::instance().settingsApplication();
}

class SettingsCredentialStore : public CredentialStore {
public:
    Backend backend() const override { return Backend::SettingsFile; }

    void readPassword(QObject* context, std::function<void(const QString&)> done) override
    {
        // Answered on the next pass like the keyring, so callers see one
        // behaviour whichever store holds the password.
        const QString password = storedSettingsPassword();
        // The password is read now, before the delay. With `context` as the receiver, the call is
        // dropped if the context is destroyed first.
        QTimer::singleShot(0, context, [done = std::move(done), password] { done(password); });
    }

    void writePassword(const QString& password) override { storeSettingsPassword(password); }
};

class KeyringCredentialStore : public CredentialStore {
public:
    Backend backend() const override { return Backend::Keyring; }

    void readPassword(QObject* context, std::function<void(const QString&)> done) override
    {
        // The job's finished signal and the timeout race. The shared flag lets the first of them
        // call `done` and turns the second into a no-op, so `done` runs at most once.
        auto answered = std::make_shared<bool>(false);
        auto answer = [answered, done = std::move(done)](const QString& password) {
            if (*answered)
                return;
            *answered = true;
            done(password);
        };
        auto* job = new QKeychain::ReadPasswordJob(keyringService());
        // Auto-delete frees the job once it finishes. With the insecure fallback off, QtKeychain
        // does not fall back to its own unencrypted storage.
        job->setAutoDelete(true);
        job->setInsecureFallback(false);
        job->setKey(QLatin1String(kSettingsPassword));
        // Connected with `context` as the receiver, so no answer is delivered after the context is
        // gone.
        QObject::connect(job, &QKeychain::Job::finished, context, [answer](QKeychain::Job* finished) {
            const auto* read = static_cast<QKeychain::ReadPasswordJob*>(finished);
            if (read->error() == QKeychain::NoError) {
                answer(read->textData());
                return;
            }
            // A password remembered before the keyring was available is
            // still in the settings file.
            if (read->error() != QKeychain::EntryNotFound)
                kel::log(kel::LogError, kLogTag, "keyring read failed (%s), using the settings file",
                         qPrintable(read->errorString()));
            answer(storedSettingsPassword());
        });
        // Fires after kKeyringTimeoutMs whether or not the job has answered. The log line only
        // appears, and the settings value only counts, when nothing has answered yet, because
        // answer ignores a second call.
        QTimer::singleShot(kKeyringTimeoutMs, context, [answer, answered] {
            if (!*answered)
                kel::log(kel::LogError, kLogTag, "keyring did not answer, using the settings file");
            answer(storedSettingsPassword());
        });
        job->start();
    }

    void writePassword(const QString& password) override
    {
        auto* job = new QKeychain::WritePasswordJob(keyringService());
        job->setAutoDelete(true);
        job->setInsecureFallback(false);
        job->setKey(QLatin1String(kSettingsPassword));
        job->setTextData(password);
        // The job itself is the receiver, so the success clean-up or the fallback happens even
        // when no caller object remains.
        QObject::connect(job, &QKeychain::Job::finished, job, [password](QKeychain::Job* finished) {
            if (finished->error() == QKeychain::NoError) {
                // The keyring holds it now: no copy stays in a plain file.
                openSettings()->remove(QLatin1String(kSettingsPassword));
                return;
            }
            kel::log(kel::LogError, kLogTag, "keyring write failed (%s), using the settings file",
                     qPrintable(finished->errorString()));
            storeSettingsPassword(password);
        });
        job->start();
    }
};

bool sessionBusAddressKnown()
{
    // Either an explicit bus address or the "bus" socket under the runtime directory counts as a
    // known session bus.
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QLatin1String("/bus"));
}

} // namespace

std::unique_ptr<CredentialStore> makeSettingsCredentialStore()
{
    return std::make_unique<SettingsCredentialStore>();
}

std::unique_ptr<CredentialStore> makeKeyringCredentialStore()
{
    return std::make_unique<KeyringCredentialStore>();
}

bool secretServiceAvailable()
{
    // Without an address the bus library would try to launch a bus of its
    // own; there is none to find, so answer before asking it.
    if (!sessionBusAddressKnown())
        return false;
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    const QString service = QString::fromLatin1(kSecretService);
    // A running service answers at once. Otherwise the service still counts if the bus can start
    // it on demand.
    const QDBusReply<bool> registered = bus.interface()->isServiceRegistered(service);
    if (registered.isValid() && registered.value())
        return true;
    const QDBusReply<QStringList> activatable = bus.interface()->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(service);
}

std::unique_ptr<CredentialStore> makeCredentialStore()
{
    if (secretServiceAvailable()) {
        kel::log(kel::LogInfo, kLogTag, "remembered password kept in the desktop keyring");
        return makeKeyringCredentialStore();
    }
    kel::log(kel::LogInfo, kLogTag, "no Secret Service: remembered password kept in the settings file");
    return makeSettingsCredentialStore();
}
