#pragma once
// The connection manager: turns the channel's raw events into the connection
// state the window and pages show. On every port opening it sends the
// module-information and link requests, and repeats the link request every
// half second until a link reply comes (a request lost on the line, or sent
// before the device was ready, must not leave it unconnected for good); the
// first link reply marks the device connected; the link reply (and 0x02B1)
// tell whether a module runs its firmware loader instead of its application.
//
// Events arrive on the discovery thread (connect, disconnect) and on the
// listener thread (frames), one at a time under the channel's ioLock; the
// state is atomic so the GUI thread can read it through the queries, and
// the signals reach GUI receivers queued.

#include "debug/singleton.h"
#include "link/devio.h"
#include "protocol/devvalue.h"

#include <QObject>
#include <QTimer>

#include <atomic>
#include <cstdint>

class qConnector : public QObject,
                   public kel::DevModelListener,
                   public kel::DevListener,
                   public SingletonEx<qConnector> {
    Q_OBJECT
public:
    /// Event kinds a channel may post beside frames and link changes.
    enum : int { kDevEventSending = 4, kDevEventConnectFail = 5 };

    explicit qConnector(QObject* parent = nullptr);

    void onDevEvent(const kel::DevEvent* event) override;
    void onValueChanged(const QString&, const kel::DevValue&) override {}

    /// Writes the 36-byte module-information request 0x0FB1.
    void requestModuleInfo(uint8_t module, uint8_t subId);

    bool isConnected() const { return m_connected.load(std::memory_order_acquire); }
    /// -1 until the link reply was examined, then 0 or the id of the module
    /// found in its loader.
    int loaderDevice() const { return m_loaderDevice.load(std::memory_order_acquire); }
    bool isLoaderMode() const { return m_loaderMode.load(std::memory_order_acquire); }
    /// Set while a page flashes modules itself: a module it puts in its
    /// loader must not be reported as one needing a forced upgrade.
    void setLoaderMode(bool on) { m_loaderMode.store(on, std::memory_order_release); }
    /// 1 (USB) until a 0x0FB2 frame arrives, then 0 (CAN).
    int linkForm() const { return m_linkForm.load(std::memory_order_acquire); }
    /// The port is open and no link reply has come since it opened.
    bool awaitingLinkReply() const { return m_awaitingLink.load(std::memory_order_acquire); }
    /// Only on the connector's thread.
    bool resendActive() const { return m_resendTimer.isActive(); }

    static constexpr int kLinkResendMs = 500;

public slots:
    /// The resend tick: writes the link request again while a reply is
    /// awaited, and stops the tick once none is.
    void resendLinkRequest();

signals:
    void connectionChanged(bool bConnect);
    void dataTransfer(bool bSend);
    void connectFail();
    void deviceAbnormal(int deviceId);

private slots:
    /// Queued from the discovery thread when a port opens.
    void startResendTick();

private:
    void onPortOpened();
    void onFrame(const uint8_t* frame);
    void detectLoader(uint16_t commandId, uint8_t result);
    void reportLoader(int deviceId, bool withSignal);

    const uint16_t m_linkRequestCommand;
    const uint16_t m_linkReplyCommand;
    std::atomic<bool> m_connected{false};
    std::atomic<int32_t> m_loaderDevice{-1};
    std::atomic<bool> m_loaderMode{false};
    std::atomic<int32_t> m_linkForm{1};
    std::atomic<bool> m_awaitingLink{false};
    // Touched only on the connector's own thread.
    QTimer m_resendTimer;
};
