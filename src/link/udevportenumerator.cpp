// Ports from libudev: every tty whose parent USB device carries a product
// string, and a monitor for tty and usb events.

#include "link/portdiscovery.h"

#include <libudev.h>

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

namespace kel {

namespace {

class UdevPortEnumerator : public PortEnumerator {
public:
    ~UdevPortEnumerator() override { stop(); }

    bool start() override
    {
        // Any earlier monitor and context are released first, so calling start again does not leak
        // them.
        stop();
        m_udev = udev_new();
        if (!m_udev) {
            // udev_new may fail without setting errno; ENOMEM gives the caller a reason to report.
            if (errno == 0)
                errno = ENOMEM;
            return false;
        }
        // Events from the udev daemon come after its rules ran (the node has
        // its group and permissions); without a daemon the kernel's own
        // events are all there is.
        const char* source = ::access("/run/udev/control", F_OK) == 0 ? "udev" : "kernel";
        m_monitor = udev_monitor_new_from_netlink(m_udev, source);
        if (!m_monitor || udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "tty", nullptr) < 0 ||
            udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "usb", nullptr) < 0 ||
            udev_monitor_enable_receiving(m_monitor) < 0) {
            // errno is saved before stop, because the unref calls may change it; EINVAL stands in
            // when the failing call left errno at zero.
            const int err = errno != 0 ? errno : EINVAL;
            stop();
            errno = err;
            return false;
        }
        const int fd = udev_monitor_get_fd(m_monitor);
        // Non-blocking, so the receive loop in takeChanges ends once the queue is empty instead of
        // waiting for the next event.
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0)
            ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
        return true;
    }

    void stop() override
    {
        if (m_monitor)
            udev_monitor_unref(m_monitor);
        m_monitor = nullptr;
        if (m_udev)
            udev_unref(m_udev);
        m_udev = nullptr;
    }

    int changeFd() const override { return m_monitor ? udev_monitor_get_fd(m_monitor) : -1; }

    // Needs a successful start (m_monitor set). Drains every queued event and reports only whether
    // any came; the devices themselves are discarded, since the caller learns the current ports
    // from enumerate.
    bool takeChanges() override
    {
        bool any = false;
        while (udev_device* device = udev_monitor_receive_device(m_monitor)) {
            udev_device_unref(device);
            any = true;
        }
        return any;
    }

    std::vector<PortDevice> enumerate() override
    {
        std::vector<PortDevice> result;
        // Works without start: it takes an extra reference to the started context or makes its
        // own, and the unref below releases either.
        udev* context = m_udev ? udev_ref(m_udev) : udev_new();
        if (!context)
            return result;
        udev_enumerate* scan = udev_enumerate_new(context);
        if (scan && udev_enumerate_add_match_subsystem(scan, "tty") >= 0 && udev_enumerate_scan_devices(scan) >= 0) {
            udev_list_entry* item;
            udev_list_entry_foreach(item, udev_enumerate_get_list_entry(scan))
            {
                const char* sysPath = udev_list_entry_get_name(item);
                udev_device* tty = udev_device_new_from_syspath(context, sysPath);
                if (!tty)
                    continue;
                const char* node = udev_device_get_devnode(tty);
                // The parent is owned by the child; no unref of its own.
                udev_device* usb = udev_device_get_parent_with_subsystem_devtype(tty, "usb", "usb_device");
                // A tty with no device node or no USB device above it is skipped; a USB device
                // without a product string is kept with an empty description.
                if (node && usb) {
                    PortDevice device;
                    const char* product = udev_device_get_sysattr_value(usb, "product");
                    device.description = product ? product : "";
                    device.entry.symbolicName = sysPath;
                    device.entry.portName = node;
                    const char* bus = udev_device_get_sysattr_value(usb, "busnum");
                    const char* dev = udev_device_get_sysattr_value(usb, "devnum");
                    // Bus and device numbers combine into one number, e.g. bus 3, device 17 gives
                    // 3017; a missing attribute counts as 0.
                    device.entry.instance = (bus ? std::strtoull(bus, nullptr, 10) : 0) * 1000 +
                                            (dev ? std::strtoull(dev, nullptr, 10) : 0);
                    result.push_back(std::move(device));
                }
                udev_device_unref(tty);
            }
        }
        if (scan)
            udev_enumerate_unref(scan);
        udev_unref(context);
        return result;
    }

private:
    udev* m_udev = nullptr;
    udev_monitor* m_monitor = nullptr;
};

} // namespace

std::unique_ptr<PortEnumerator> makeUdevPortEnumerator()
{
    return std::make_unique<UdevPortEnumerator>();
}

} // namespace kel
