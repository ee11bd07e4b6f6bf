#pragma once
// The connected device, seen from the whole program rather than one page:
// after a connection it reads the gimbal's serial number (model "sn", empty
// while no port is open) and loads the device's parameters, takes the module
// versions from the version replies into the application model and the
// value cache, checks the main controller's firmware level, decides when a
// module must be upgraded (and locks navigation to the upgrade page), and
// keeps the firmware checks asked of the online services until a login.
//
// It holds no widget. The window reacts to its signals (which page to show,
// which tip to give) and forwards the connection manager's and the queue's
// signals to its slots.
//
// Threads: onDevEvent() runs on the channel's threads (connect on the
// discovery thread, frames on the listener thread). There it touches only
// the application model, the value cache and atomics, and reports through
// signals; versionsKnown(), firmwareMismatch() and checkFirmwareUpdates()
// may therefore be emitted there and reach GUI receivers queued. The slots
// run on the GUI thread; with startLoadsAtLinkReply() the parameter load
// starts on the listener thread, at the link reply.

#include "config/appcontext.h"
#include "link/devio.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

/// What the device session asks of the online services (server client, login
/// dialog). They join when they exist; until then every member may stay
/// empty and the session behaves as if offline and logged out.
struct OnlineServices {
    /// The login dialog has a logged-in user.
    std::function<bool()> loggedIn;
    /// Ask the server client for the latest firmware of a module id.
    std::function<void(int moduleId)> checkFirmware;
    /// Let the server client accept new firmware checks for every module.
    std::function<void()> resetFirmwareChecks;
    /// Fetch the server-configuration document.
    std::function<void()> fetchServerConfig;
    /// The server configuration has arrived (login is possible).
    std::function<bool()> serverConfigAvailable;
    /// Open the login dialog; with `automatic`, try the stored account.
    std::function<void(bool automatic)> showLogin;
};

class qCmdQueue;
class qConnector;

class DeviceSession : public QObject, public kel::DevListener {
    Q_OBJECT
public:
    /// Attempts at the server configuration (the first and two retries).
    static constexpr int kServerConfigAttempts = 3;

    /// Firmware-check flags in the order checks are sent, with their module ids.
    struct FirmwareFlag {
        int flag;
        int moduleId;
    };
    static const FirmwareFlag kFirmwareFlagOrder[9];

    explicit DeviceSession(const AppContext& context, QObject* parent = nullptr);
    ~DeviceSession() override;

    void onDevEvent(const kel::DevEvent* event) override;

    void setOnlineServices(const OnlineServices& services);

    /// Starts each connection's parameter load where the link reply is
    /// handled (the listener thread) instead of after the window's thread
    /// has heard of it. Call before anything else connects to the
    /// connection manager's connectionChanged, so the first read goes out
    /// before any other thread is woken.
    void startLoadsAtLinkReply(qConnector& connector, qCmdQueue* queue);
    const OnlineServices& onlineServices() const { return m_online; }
    const AppContext& context() const { return m_context; }

    /// Firmware-check flags asked for while nobody was logged in.
    int pendingFirmwareChecks() const { return m_pendingFirmwareChecks.load(); }
    /// The next main-controller version reply is checked against this
    /// software's firmware level (once per connection).
    bool firmwareCheckArmed() const { return m_firmwareCheckArmed.load(); }

    /// Between the start of a parameter load and the queue's end of its run.
    bool parameterLoadUnderWay() const { return m_loading.load(); }

    /// Opens the login dialog when the server configuration is there. False
    /// when it is not (the network is unreachable, or the services are absent).
    bool openLogin();

    /// The result of the firmware level check: 0 when the device's level is
    /// this software's, 1 when the device's is lower, 2 when it is higher.
    /// The minor level decides before the hide level.
    static int compareFirmwareLevel(uint8_t deviceMinor, uint8_t deviceHide, uint8_t definedMinor, uint8_t definedHide);

    /// Whether the tab buttons may switch pages; the firmware updater frees
    /// them when a flash ends.
    void setNavigation(bool enabled);

    /// A version as shown: "%d.%d" of the most and the least significant byte.
    static QString versionText(uint32_t version);

    /// Bytes of the identity record's data; the serial number is the
    /// zero-terminated text at its start.
    static constexpr int kIdentityBytes = 36;
    /// The serial number in an identity reply; nothing when the reply is
    /// damaged or of the wrong length (logged).
    static std::optional<QString> serialNumberOf(const uint8_t* frame);

signals:
    /// New module versions are in the model and the cache.
    void versionsKnown();
    /// The firmware level check's result (see compareFirmwareLevel).
    void firmwareMismatch(int flags);
    /// A module must be upgraded now; emitted unless an upgrade is under way.
    void forceUpgrade(int deviceId);
    /// navigationEnabled was just written as !locked (on the thread that decided).
    void navigationLocked(bool locked);
    void showTip(const QString& text);
    /// The user belongs on the upgrade page.
    void focusUpgradePage();
    void checkFirmwareUpdates(int flags);

public slots:
    /// The connection manager's connectionChanged, as the window forwards it.
    /// A connection whose load was already decided at the link reply (see
    /// startLoadsAtLinkReply) is left alone here.
    void onConnectionChanged(bool connected);
    /// The queue's queuefinished.
    void onQueueFinished(bool ok);
    void onFwVersionCheck(int flags);
    void enterForceUpgrade(int deviceId);
    void onCheckFirmUpdates(int flags);
    void onLoginOK(int loginType);
    void doAutoLogin(int status);
    /// Fetches the server configuration, the first time only.
    void requestServerConfig();

private:
    void loadAllParameters();
    /// connectionChanged, directly on the emitting thread.
    void takeLinkReply(bool connected);
    void takeVersions(const uint8_t* frame);
    void takeCmuVersions(const uint8_t* frame);
    void markLoaderModule(int loaderDevice);
    void checkFirmwareLevel(uint8_t deviceMinor, uint8_t deviceHide);
    void sendFirmwareChecks(int flags);

    const AppContext m_context;

    // Written on the channel's threads.
    std::atomic<bool> m_firmwareCheckArmed{false};
    std::atomic<int> m_pendingFirmwareChecks{0};

    // The work state alone cannot say it: others may set it back to idle
    // while the reads are out. Set on whichever thread starts the load.
    std::atomic<bool> m_loading{false};
    // Connections whose load was decided by takeLinkReply() and whose
    // forwarded onConnectionChanged(true) is still to come.
    std::atomic<int> m_linksTaken{0};
    // Ends of queue runs emitted but not yet forwarded to onQueueFinished().
    std::atomic<int> m_finishesInFlight{0};

    OnlineServices m_online;
    bool m_serverConfigRequested = false;
    int m_serverConfigFailures = 0;
    bool m_offlineReported = false;
};
