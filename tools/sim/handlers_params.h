#pragma once
// What the simulated gimbal answers when the assistant loads its data after a
// connect: module versions, the two gimbal parameter sets, the camera state
// and the channels; and the loader states and link forms it can pretend to be
// in. Kept apart from the simulator core so other handler sets can be added
// beside it.

#include "codec/replies/channels.h"
#include "simulator.h"

#include "catalogue/firmwarecatalogue.h"
#include "usage.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kt9sim {

enum class LoaderState {
    None,
    MainController, ///< link result 0xFE (USB) or 0x10 (CAN); answers nothing else
    Cmu,            ///< link result 0xFD (USB) or 0xC0 (CAN); CMU versions read 0
    Imu,            ///< 0x02B1 follows the link reply; IMU versions read 0
};

enum class LinkForm {
    Usb, ///< the module-information request goes unanswered
    Can, ///< answered with 0x0FB2, which switches the assistant to the CAN reading
};

enum class ChannelMotion {
    Still,  ///< the channels read `channels` as they stand
    Moving, ///< sticks sweep, MODE steps through its positions, switches toggle
};

/// 1, 2, 3, ...: recognisable bytes for a record whose meaning is open.
template <size_t N>
constexpr std::array<uint8_t, N> countingBytes()
{
    std::array<uint8_t, N> bytes{};
    for (size_t i = 0; i < N; ++i)
        bytes[i] = static_cast<uint8_t>(i + 1);
    return bytes;
}

/// Versions are 32-bit: major in the top byte, minor in the bottom one. The
/// firmware versions are the catalogue's, the ones the stand-in server offers.
struct DeviceProfile {
    uint32_t mcVersion = kt9cat::deviceVersion(*kt9cat::findModule(1));
    uint32_t imuHardwareId = 1001;
    uint32_t imuFirmware = kt9cat::deviceVersion(*kt9cat::findModule(2));
    uint32_t imuLoader = 0x01000001;
    uint32_t cmuFirmware = kt9cat::deviceVersion(*kt9cat::findModule(12));
    uint32_t cmuLoader = 0x01000001;
    /// The factory values of the two parameter sets.
    std::array<uint8_t, 8> set1{{0, 150, 100, 100, 150, 80, 50, 0}};
    std::array<uint8_t, 8> set2{{0, 100, 200, 250, 80, 150, 15, 0}};
    uint32_t cameraState = 0;
    /// Eight channels (ROLL, TILT, PAN, MODE, SHUT, AUX1..3); 1001 means no signal.
    std::array<int16_t, 8> channels{{0, 0, 0, 0, 0, 0, 0, 0}};
    ChannelMotion channelMotion = ChannelMotion::Moving;
    /// 1..8: that channel reads 1001 (no signal) whatever the motion; 0 none.
    int noSignalChannel = 0;
    LoaderState loader = LoaderState::None;
    LinkForm linkForm = LinkForm::Usb;
    /// The serial number in the identity record (at most 35 characters are
    /// sent, so the text always ends in a zero byte).
    std::string serialNumber = "KT9-SIM-000123";
    /// The two device records sent after the identity record: 48 bytes, and
    /// three 32-bit values.
    std::array<uint8_t, 48> record257 = countingBytes<48>();
    std::array<uint32_t, 3> record602{{1, 2, 3}};
};

/// Data bytes of the identity record (0x02C9).
constexpr int kIdentityBytes = 36;

/// The 36 data bytes of the identity record for `serial`.
std::array<uint8_t, kIdentityBytes> identityRecord(const std::string& serial);

/// The value no-signal channels read.
constexpr int16_t kNoSignal = kel::Channels::kNoSignal;

/// The eight channels of the moving kind `seconds` after the start: smooth
/// sweeps of the sticks (ROLL, TILT, PAN), MODE easing between H.Free, Reset
/// and H.Trace, and the function switches toggling at their own rates.
std::array<int16_t, 8> movingChannels(double seconds);

/// What a flash can change of the profile's device once it is power-cycled.
class ParamDevice {
public:
    virtual ~ParamDevice() = default;
    /// Module 1, 12 or 2 when the profile's loader still runs, else 0.
    virtual int loaderModule() const = 0;
    /// After a power cycle, `module` runs the image it was given last: it
    /// leaves its loader and reports the version the catalogue gives that
    /// image (bytes the catalogue does not know leave the version as it was).
    virtual void boot(int module, const std::vector<uint8_t>& image) = 0;
    /// The firmware version a module reports (device form), 0 when unknown.
    virtual uint32_t firmwareVersion(int module) const = 0;
};

/// Installs the handlers of the profile on `sim` (replacing the core answer to
/// the module-information request, and for the IMU loader the one to the link
/// request). A loader of the main controller or the CMU sets the link result;
/// the main controller's loader answers none of the application's requests
/// until it boots an image. The parameter sets are stored: writes (0x02A0,
/// 0x02A5) change what later reads return.
std::shared_ptr<ParamDevice> installParamHandlers(Simulator& sim, const DeviceProfile& profile);

/// kt9-sim's options for the profile. Returns 1 when argv[i] is one of them
/// (i then points at its last word), 0 when it is not, -1 on a bad value
/// (with a message in `error`).
int parseProfileOption(int argc, char** argv, int& i, DeviceProfile& profile, std::string& error);

/// The help lines of those options.
extern const HelpLine kProfileHelp[];
extern const int kProfileHelpCount;

} // namespace kt9sim
