#pragma once
// Why no gimbal is connected, found out the way a support engineer would at
// the user's machine: for every candidate serial port (and the one KT9_PORT
// names) whether it is there, whether it is the gimbal, whether this user
// may open it and why not, whether another program holds it, and whether
// ModemManager may be probing it. Plain C++ over /proc, /sys (libudev) and
// the port itself, so the window and `kt9-assistant --doctor` share it.

#include <string>
#include <sys/types.h>
#include <vector>

namespace kel {

/// The USB device behind a port; empty fields when there is none.
struct UsbIdentity {
    std::string vendorId;  ///< four hex digits, as the device reports them
    std::string productId;
    std::string product;   ///< the product string
    std::string serial;
    bool modemManagerIgnores = false; ///< the port carries ID_MM_DEVICE_IGNORE=1
};

/// Reads the USB identity of the device node `path` (nothing for a
/// pseudo-terminal or a missing path).
UsbIdentity usbIdentity(const std::string& path);

struct PortHolder {
    pid_t pid = 0;
    std::string command; ///< the process's command name
};

struct PortFinding {
    std::string path;
    bool namedByEnvironment = false; ///< KT9_PORT names it
    bool exists = false;
    bool isTerminal = false;
    UsbIdentity usb;
    bool isGimbal = false;
    bool mayOpen = false; ///< this user opened it for reading and writing
    int openError = 0;    ///< errno of the refused open
    std::string group;    ///< the group owning the node
    bool groupMayWrite = false;
    bool inGroupNow = false;     ///< this process has the group
    bool listedInGroup = false;  ///< /etc/group lists the user (may need a new login)
    bool udevRuleInstalled = false;
    bool held = false; ///< another open file holds the port's lock or exclusive mode
    /// Other processes with the port open, those holding its lock first.
    std::vector<PortHolder> holders;

    /// A gimbal port the program could open and use now.
    bool usable() const { return isGimbal && exists && isTerminal && mayOpen && !held; }
};

struct DoctorFindings {
    std::vector<PortFinding> ports;
    bool modemManagerRunning = false;
    std::string advice; ///< one line

    bool gimbalUsable() const;
    /// The findings as the user reads them, one port a block, the advice last
    /// unless a window shows it on its own.
    std::string text(bool withAdvice = true) const;
};

struct DoctorOptions {
    /// KT9_PORT's value; empty when unset.
    std::string environmentPort;
    /// Looks at the system's USB serial ports too (tests of one path turn it off).
    bool scanSystemPorts = true;
    std::string procRoot = "/proc";
    std::vector<std::string> udevRuleFolders = {"/etc/udev/rules.d", "/run/udev/rules.d", "/lib/udev/rules.d",
                                                "/usr/lib/udev/rules.d"};
};

/// The name of the program's udev rule.
constexpr char kUdevRuleName[] = "70-kt9-gimbal.rules";

DoctorFindings runPortDoctor(const DoctorOptions& options);

} // namespace kel
