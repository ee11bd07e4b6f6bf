#pragma once
// Finds the gimbal's USB virtual serial ports and reports their arrival and
// removal to one listener (the device I/O channel), on a discovery thread
// that rescans whenever the system announces a tty or USB change.
//
// KT9_PORT=/path makes discovery watch that one path instead: it is reported
// as the matching port while it exists, so a simulated gimbal on a
// pseudo-terminal stands in for a plugged-in device.

#include "link/commdevicechangelistener.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kel {

struct PortEntry {
    std::string symbolicName; ///< the device's sys path (or the watched path)
    std::string portName;     ///< the device node, e.g. /dev/ttyACM0
    /// Tells a re-plugged device from the one that was there before under the
    /// same names (USB bus and device number, or the node's identity).
    uint64_t instance = 0;

    bool operator==(const PortEntry& other) const
    {
        return symbolicName == other.symbolicName && portName == other.portName && instance == other.instance;
    }
    bool operator!=(const PortEntry& other) const { return !(*this == other); }
};

/// A port the system has, with the product description of its USB device.
struct PortDevice {
    PortEntry entry;
    std::string description;
};

/// Where discovery gets its ports and its change notifications from.
class PortEnumerator {
public:
    virtual ~PortEnumerator() = default;
    /// Starts watching for changes; false (errno set) when that is impossible.
    virtual bool start() = 0;
    virtual void stop() {}
    /// A descriptor that turns readable when the ports may have changed, or -1.
    virtual int changeFd() const { return -1; }
    /// Consumes what made changeFd() readable; true when a rescan is due.
    virtual bool takeChanges() { return true; }
    /// Rescan period in ms for a source that cannot announce changes, or -1.
    virtual int pollIntervalMs() const { return -1; }
    /// Every candidate port present now, in a stable order.
    virtual std::vector<PortDevice> enumerate() = 0;
};

/// The system's tty ports whose USB device has a product string (libudev).
std::unique_ptr<PortEnumerator> makeUdevPortEnumerator();
/// One path, reported as the gimbal's port while it exists (KT9_PORT).
std::unique_ptr<PortEnumerator> makePathPortEnumerator(const std::string& path);

/// The USB product strings of the gimbal's virtual COM port (exact match).
bool isAcceptedPortDescription(const std::string& description);

/// Makes `listener` the only listener (nullptr: none) and reports every port
/// already known to it as an arrival.
void setPortListener(CommDeviceChangeListener* listener);
/// (Re)starts the discovery thread; its first scan reports what is present.
void startDiscovery();
/// Ends the discovery thread and waits for it.
void stopDiscovery();
/// Ports of the latest scan, in enumeration order.
std::vector<PortEntry> knownPorts();
/// Asks the discovery thread for a rescan now (the channel does this when its
/// port hangs up). Safe from any thread.
void requestPortRescan();

/// Reports `portName` as arriving again in `delayMs` if it is then still
/// present as the same device: the channel found it held by another program
/// (a flasher, a second assistant), and nothing announces its release. Safe
/// from any thread, the listener's callback included.
void retryPortLater(const std::string& portName, int delayMs);

/// Replaces the source used by the next startDiscovery; nullptr restores the
/// default (KT9_PORT when set, else udev).
void setPortEnumerator(std::shared_ptr<PortEnumerator> enumerator);

/// Called after the fatal error has been logged, with its text, the title
/// "Falt Errors!" and the system error; it shows the message and ends the
/// process. The default ends the process with that code.
using DiscoveryFatalHandler = std::function<void(const std::string& text, const std::string& title, int code)>;
void setDiscoveryFatalHandler(DiscoveryFatalHandler handler);

} // namespace kel
