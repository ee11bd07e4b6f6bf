/*
 * Handles each channel event by its kind. When a port opens, the loader and link state is reset,
 * the module-information and link requests are sent, and the start of the resend tick is queued.
 * Each frame is then checked for the module-information reply, for loader signs and for the link
 * reply. The resend timer writes the link request until onFrame clears the awaiting flag; the tick
 * after that stops the timer. Because onFrame lowers the link form before calling detectLoader, a
 * module-information reply that arrives ahead of the link reply makes that reply read as CAN.
 */
#include "protocol/qconnector.h"

#include "codec/commandids.h"
#include "codec/commands.h"
#include "codec/framecodec.h"
#include "codec/replycheck.h"
#include "config/globalcfg.h"
#include "debug/log.h"

using namespace kel;

// The link command ids are read from GlobalCfg only once, here. The timer is parented to the
// connector, so it lives on the connector's thread.
qConnector::qConnector(QObject* parent)
    : QObject(parent), m_linkRequestCommand(GlobalCfg::instance().linkRequestCommand()),
      m_linkReplyCommand(GlobalCfg::instance().linkReplyCommand()), m_resendTimer(this)
{
    m_resendTimer.setInterval(kLinkResendMs);
    // The timer is not started here; startResendTick starts it each time a port opens.
    connect(&m_resendTimer, &QTimer::timeout, this, &qConnector::resendLinkRequest);
}

void qConnector::onDevEvent(const DevEvent* event)
{
    if (!event)
        return;
    switch (event->kind) {
    case kDevEventFrame:
        // A frame event with no data is dropped, and no dataTransfer is emitted for it.
        if (event->data)
            onFrame(event->data);
        break;
    case kDevEventConnected: onPortOpened(); break;
    case kDevEventDisconnected:
        // Clearing the awaiting flag means the timer's next tick stops it instead of writing to
        // the closed port.
        m_awaitingLink.store(false, std::memory_order_release);
        m_connected.store(false, std::memory_order_release);
        emit connectionChanged(false);
        break;
    case kDevEventSending: emit dataTransfer(true); break;
    case kDevEventConnectFail:
        m_connected.store(false, std::memory_order_release);
        emit connectFail();
        break;
    default: break;
    }
}

void qConnector::onPortOpened()
{
    // `connected` stays as it is: a port replaced by a newer arrival closes
    // without a disconnect event.
    m_loaderDevice.store(-1, std::memory_order_release);
    // The link form is taken as USB until a module-information reply lowers it to 0.
    m_linkForm.store(1, std::memory_order_release);
    m_loaderMode.store(false, std::memory_order_release);
    m_awaitingLink.store(true, std::memory_order_release);
    requestModuleInfo(1, 0);
    if (DevIo* channel = devIo())
        channel->sendCommand(m_linkRequestCommand);
    // This runs on the discovery thread, and a timer starts only on its own.
    // Invoked by name, the call's event is made and freed inside Qt, whose
    // own locking hands it over (a functor would be made here and read there).
    QMetaObject::invokeMethod(this, "startResendTick", Qt::QueuedConnection);
}

void qConnector::startResendTick()
{
    // The link reply may already have come before this queued call runs; in that case the timer is
    // never started.
    if (awaitingLinkReply())
        m_resendTimer.start();
}

void qConnector::resendLinkRequest()
{
    if (!awaitingLinkReply()) {
        m_resendTimer.stop();
        return;
    }
    if (DevIo* channel = devIo())
        channel->sendCommand(m_linkRequestCommand);
}

void qConnector::requestModuleInfo(uint8_t module, uint8_t subId)
{
    const uint8_t payload[2] = {module, subId};
    ModuleInfoFrame frame(cmd::ModuleInfoRequest, payload);
    if (DevIo* channel = devIo())
        channel->write(frame.data(), frame.size());
}

void qConnector::onFrame(const uint8_t* frame)
{
    const uint16_t id = frameCommandId(frame);
    if (id == cmd::ModuleInfoReply)
        m_linkForm.store(0, std::memory_order_release);
    // Detection is skipped while loader mode is set, whether reportLoader or a page's
    // setLoaderMode set it. The next port opening clears it again.
    if (!m_loaderMode.load(std::memory_order_acquire))
        detectLoader(id, replyResult(frame));
    if (id == m_linkReplyCommand)
        m_awaitingLink.store(false, std::memory_order_release);
    // Only the first link reply after a disconnect emits connectionChanged(true); replies to
    // resent requests do not emit it again.
    if (!m_connected.load(std::memory_order_acquire) && id == m_linkReplyCommand) {
        m_connected.store(true, std::memory_order_release);
        emit connectionChanged(true);
    }
    emit dataTransfer(false);
}

void qConnector::detectLoader(uint16_t commandId, uint8_t result)
{
    if (commandId == m_linkReplyCommand) {
        if (m_linkForm.load(std::memory_order_acquire) == 1) {
            // Over USB, result 0xFE reports device 1 and 0xFD reports device 12. Any other result
            // records 0, meaning no module was found in its loader.
            if (result == 0xFE) {
                log(LogError, "CONNECT", "Main Controller is in loader mode. Connect type :USB\n");
                reportLoader(1, true);
            } else if (result == 0xFD) {
                log(LogError, "CONNECT", "CMU is in loader mode. Connect type :USB\n");
                reportLoader(12, true);
            } else {
                m_loaderDevice.store(0, std::memory_order_release);
            }
            return;
        }
        // Over CAN the result names the module with its nibbles exchanged.
        const int device = ((result & 0x0F) << 4) | (result >> 4);
        m_loaderDevice.store(device, std::memory_order_release);
        if (device == 0)
            return;
        if (device == 1) {
            log(LogError, "CONNECT", "Main Controller is in loader mode. Connect type :CAN\n");
            reportLoader(1, true);
        } else if (device == 4) {
            log(LogError, "CONNECT", "LED is in loader mode.\n");
            reportLoader(4, true);
        } else {
            log(LogError, "CONNECT", "In loader mode. deviceID = 0x%.2x\n", device);
            reportLoader(device, false);
        }
        return;
    }
    if (commandId == cmd::ImuInLoader) {
        log(LogError, "CONNECT", "IMU is in loader mode. Connect type :USB\n");
        reportLoader(2, true);
    }
}

void qConnector::reportLoader(int deviceId, bool withSignal)
{
    // Loader mode set here stops detectLoader from running on later frames.
    m_loaderMode.store(true, std::memory_order_release);
    m_loaderDevice.store(deviceId, std::memory_order_release);
    if (withSignal)
        emit deviceAbnormal(deviceId);
}
