#pragma once
#include <string>

namespace kel {

/// Receives the arrival and removal of the gimbal's ports from port discovery.
/// The port name is the device node, e.g. "/dev/ttyACM0".
class CommDeviceChangeListener {
public:
    virtual ~CommDeviceChangeListener() = default;
    virtual void onPortArrived(const std::string& portName) = 0;
    virtual void onPortRemoved(const std::string& portName) = 0;
};

} // namespace kel
