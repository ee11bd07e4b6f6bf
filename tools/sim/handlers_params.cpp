/*
 * Answers the reads the simulated gimbal gets after a connect, from one DeviceProfile kept in a
 * mutex-guarded State, and parses the command-line options that fill that profile.
 * installParamHandlers registers each handler as a lambda holding a shared_ptr that aliases the
 * State inside the returned ProfileDevice, so the handlers and the device read and write the same
 * profile under the same lock. The application's handlers go through a wrapper that answers
 * nothing while the main controller's loader runs. boot() clears a module's loader and stores the
 * version of the image it booted, which later version reads return.
 */
#include "handlers_params.h"

#include "codec/commandids.h"
#include "codec/replies/camerastate.h"
#include "codec/replies/channels.h"
#include "codec/replies/gimbalsets.h"
#include "codec/replies/versions.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace kt9sim {

namespace cmd = kel::cmd;

// Pairs of option and help text printed in kt9-sim's usage; each text carries its own line breaks.
const HelpLine kProfileHelp[] = {
    {"--loader WHO",
     "none|mc|cmu|imu: a module runs its loader\n(default none); mc and cmu set the link result,\nimu sends 0x02B1"},
    {"--link-form FORM", "usb|can: can answers 0x0FB1 with 0x0FB2\n(default usb)"},
    {"--mc-version V", "main controller firmware, MAJOR.MINOR or a\n32-bit number"},
    {"--imu-hwid N", "IMU hardware id (default 1001)"},
    {"--imu-version V", "IMU firmware"},
    {"--imu-loader-version V", "IMU loader"},
    {"--cmu-version V", "CMU firmware"},
    {"--cmu-loader-version V", "CMU loader"},
    {"--set1 B,B,..", "the 8 bytes of gimbal parameter set 1"},
    {"--set2 B,B,..", "the 8 bytes of gimbal parameter set 2"},
    {"--camera-state N", "camera charging state (1 on)"},
    {"--channels MOTION",
     "moving|still: sticks sweep and switches toggle,\nor all channels stay at 0 (default moving)"},
    {"--no-signal N", "channel N (1..8) reads 1001, no signal\n(default none)"},
    {"--serial TEXT", "serial number in the identity record (0x02C9)\n(default KT9-SIM-000123; at most 35 characters)"},
};
// Derived from the array's size, so adding an entry above needs no change here.
const int kProfileHelpCount = static_cast<int>(sizeof kProfileHelp / sizeof kProfileHelp[0]);

namespace {

// The lock guards profile; start is taken when the State is built at install, and is the zero of
// the moving channels' clock.
struct State {
    std::mutex lock;
    DeviceProfile profile;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

constexpr double kPi = 3.14159265358979323846;

// 0 to 1 and back with zero slope at both ends.
double smoothStep(double x)
{
    // Inputs outside 0..1 are held at the ends; for example 0.5 gives 0.25 * (3 - 1) = 0.5, and
    // 2.5 gives 1.
    x = std::clamp(x, 0.0, 1.0);
    return x * x * (3 - 2 * x);
}

// A switch of `positions` levels, one step every `period` seconds, easing
// over `ease` seconds between levels.
double stepped(double t, double period, const std::vector<double>& positions, double ease)
{
    // Needs a non-empty positions list and positive period and ease. Example with period 3,
    // positions {-800, 0, 800, 0}, ease 0.4: at t = 3.2, cycles is 1.067, index 1, the level
    // before is -800, into is 0.2 s, smoothStep(0.5) is 0.5, so the result is -400; at t = 4, into
    // is 1.0 s, past the ease, so the result is the level itself, 0.
    const double cycles = t / period;
    const size_t n = positions.size();
    const size_t index = static_cast<size_t>(std::floor(cycles)) % n;
    // The level being left; for index 0 it wraps to the last position, so the cycle eases back
    // from the end to the start.
    const double from = positions[(index + n - 1) % n];
    const double into = (cycles - std::floor(cycles)) * period;
    return from + (positions[index] - from) * smoothStep(into / ease);
}

// Rounded after clamping to -1000..1000, so motion never reaches 1001, the no-signal value.
int16_t clampChannel(double v)
{
    return static_cast<int16_t>(std::lround(std::clamp(v, -1000.0, 1000.0)));
}

// Rejects null, empty and a leading '-', which strtoull would otherwise wrap to a huge value. Base
// 0 accepts "0x1F" as 31 and a leading 0 as octal; an overflow sets errno, and trailing text
// leaves end off the terminator, so both fail, as does any value above high.
bool parseUnsigned(const char* text, unsigned long long high, unsigned long long& out)
{
    if (!text || !*text || *text == '-')
        return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 0);
    if (errno != 0 || *end != '\0' || value > high)
        return false;
    out = value;
    return true;
}

// "1.5" is major 1, minor 5; anything else a plain 32-bit number.
bool parseVersion(const char* text, uint32_t& out)
{
    // "1.5" gives (1 << 24) | 5 = 0x01000005, with the middle bytes zero and both parts limited to
    // 255; "1.5.3" fails because "5.3" has trailing text, and "1." fails on the empty minor.
    const char* dot = text ? std::strchr(text, '.') : nullptr;
    unsigned long long value = 0;
    if (!dot)
        return parseUnsigned(text, 0xFFFFFFFFull, value) && ((out = static_cast<uint32_t>(value)), true);
    const std::string major(text, dot);
    unsigned long long minor = 0;
    if (!parseUnsigned(major.c_str(), 255, value) || !parseUnsigned(dot + 1, 255, minor))
        return false;
    out = static_cast<uint32_t>(value << 24 | minor);
    return true;
}

// Needs exactly eight comma-separated bytes; the result is built in a local array, so out is
// untouched on any failure.
bool parseSet(const char* text, std::array<uint8_t, 8>& out)
{
    std::array<uint8_t, 8> set{};
    std::string rest = text ? text : "";
    for (size_t i = 0; i < set.size(); ++i) {
        const size_t comma = rest.find(',');
        const std::string item = rest.substr(0, comma);
        unsigned long long value = 0;
        if (!parseUnsigned(item.c_str(), 255, value))
            return false;
        set[i] = static_cast<uint8_t>(value);
        // A comma must follow every item but the eighth: "1,2,3,4,5,6,7" fails at the seventh item
        // for lacking one, "1,2,3,4,5,6,7,8,9" at the eighth for having one, and an empty item
        // such as in "1,,2" fails its parse.
        if ((comma == std::string::npos) != (i + 1 == set.size()))
            return false;
        if (comma != std::string::npos)
            rest.erase(0, comma + 1);
    }
    out = set;
    return true;
}

} // namespace

// Channel order is ROLL, TILT, PAN, MODE, SHUT, AUX1..3. The triangle is -1 at t = 0, 0 at t = 2
// and +1 at t = 4: at t = 4, t/8 is 0.5, floor(1.0) is 1, so 2 * |2 * -0.5| - 1 = 1.
std::array<int16_t, 8> movingChannels(double t)
{
    // Switches sit at +-900: inside their ranges, clear of the half-open end.
    const double triangle = 2 * std::fabs(2 * (t / 8.0 - std::floor(t / 8.0 + 0.5))) - 1; // -1..1, 8 s
    // ROLL sweeps +-800 every 4 s, TILT +-600 every 6 s with a phase offset, PAN follows the
    // triangle at +-900, MODE steps through -800, 0, 800, 0 every 3 s, and the four switches
    // toggle between two or four levels at their own periods.
    return {{clampChannel(800 * std::sin(2 * kPi * t / 4.0)), clampChannel(600 * std::sin(2 * kPi * t / 6.0 + 1.0)),
             clampChannel(900 * triangle), clampChannel(stepped(t, 3.0, {-800, 0, 800, 0}, 0.4)),
             clampChannel(stepped(t, 2.0, {-900, 900}, 0.05)), clampChannel(stepped(t, 2.5, {900, -900}, 0.05)),
             clampChannel(stepped(t, 1.5, {-700, 0, 700, 0}, 0.1)), clampChannel(stepped(t, 4.0, {900, -900}, 0.05))}};
}

namespace {

// The ParamDevice over the profile; state is public so installParamHandlers can share it with the
// handlers through an aliasing pointer.
class ProfileDevice : public ParamDevice {
public:
    explicit ProfileDevice(Simulator& sim) : m_sim(sim) {}

    // Module numbers 1, 12 and 2 are the ones boot() and firmwareVersion() use for the same
    // modules.
    int loaderModule() const override
    {
        std::lock_guard<std::mutex> lock(state.lock);
        switch (state.profile.loader) {
        case LoaderState::MainController: return 1;
        case LoaderState::Cmu: return 12;
        case LoaderState::Imu: return 2;
        case LoaderState::None: break;
        }
        return 0;
    }

    void boot(int module, const std::vector<uint8_t>& image) override
    {
        // The version is empty when the catalogue has no such module or does not recognise the
        // image; known is then false and the stored version stays as it was.
        const kt9cat::Firmware* firmware = kt9cat::findModule(module);
        const std::string version = firmware ? kt9cat::imageVersion(*firmware, image) : std::string();
        uint32_t number = 0;
        const bool known = !version.empty() && kt9cat::parseVersion(version, number);
        bool relink = false;
        {
            std::lock_guard<std::mutex> lock(state.lock);
            DeviceProfile& p = state.profile;
            // The loader is cleared only when the booted module is the one whose loader the
            // profile runs; booting another module leaves it.
            if ((module == 1 && p.loader == LoaderState::MainController) ||
                (module == 12 && p.loader == LoaderState::Cmu) || (module == 2 && p.loader == LoaderState::Imu)) {
                // Only the main controller and CMU loaders changed the link result at install; the
                // IMU loader instead answers through its own link handler, which stops sending
                // 0x02B1 once loader is None.
                relink = p.loader != LoaderState::Imu;
                p.loader = LoaderState::None;
            }
            if (known && module == 1)
                p.mcVersion = number;
            else if (known && module == 2)
                p.imuFirmware = number;
            else if (known && module == 12)
                p.cmuFirmware = number;
        }
        // The loader's link result goes with the loader.
        if (relink)
            m_sim.setLinkResult(0);
    }

    uint32_t firmwareVersion(int module) const override
    {
        std::lock_guard<std::mutex> lock(state.lock);
        const DeviceProfile& p = state.profile;
        // Any module other than 1, 2 and 12 reports 0.
        return module == 1 ? p.mcVersion : module == 2 ? p.imuFirmware : module == 12 ? p.cmuFirmware : 0;
    }

    // Checked by the wrapper around every application handler, on each request.
    bool mcInLoader() const
    {
        std::lock_guard<std::mutex> lock(state.lock);
        return state.profile.loader == LoaderState::MainController;
    }

    // Mutable so the const methods can take the lock.
    mutable State state;

private:
    Simulator& m_sim;
};

} // namespace

std::shared_ptr<ParamDevice> installParamHandlers(Simulator& sim, const DeviceProfile& profile)
{
    auto device = std::make_shared<ProfileDevice>(sim);
    // The handlers hold the state itself, not the device, so that it stays
    // alive as long as either does.
    std::shared_ptr<State> state(device, &device->state);
    state->profile = profile;
    const bool can = profile.linkForm == LinkForm::Can;

    // Over USB nobody answers the module-information request; over CAN the
    // core's answer stays.
    if (!can)
        sim.on(cmd::ModuleInfoRequest, Handler());
    // Set once here; boot() returns it to 0 when the loader's module boots an image.
    switch (profile.loader) {
    case LoaderState::MainController: sim.setLinkResult(can ? 0x10 : 0xFE); break;
    case LoaderState::Cmu: sim.setLinkResult(can ? 0xC0 : 0xFD); break;
    case LoaderState::Imu:
        // The main controller answers; the IMU's loader announces itself
        // until it boots an image.
        sim.on(cmd::LinkRequest, [&sim, state](const Request&, Replier& out) {
            bool imuLoader;
            {
                std::lock_guard<std::mutex> lock(state->lock);
                imuLoader = state->profile.loader == LoaderState::Imu;
            }
            out.reply(cmd::LinkReply, sim.linkResult());
            if (imuLoader)
                out.reply(cmd::ImuInLoader, 0);
        });
        break;
    case LoaderState::None: break;
    }
    // The main controller's loader knows none of the application's requests.
    ProfileDevice* raw = device.get();
    // raw does not own the device, but each wrapper also captures state, which shares the device's
    // ownership, so the device lives as long as any wrapped handler.
    auto on = [&sim, raw, state](uint16_t id, Handler handler) {
        sim.on(id, [raw, state, handler](const Request& request, Replier& out) {
            if (!raw->mcInLoader())
                handler(request, out);
        });
    };

    // While the IMU runs its loader, its firmware and loader fields keep whatever a default
    // ModuleVersions holds.
    on(cmd::ReadVersions, [state](const Request&, Replier& out) {
        std::lock_guard<std::mutex> lock(state->lock);
        const DeviceProfile& p = state->profile;
        kel::ModuleVersions v;
        v.mcVersion = p.mcVersion;
        v.imuHardwareId = p.imuHardwareId;
        if (p.loader != LoaderState::Imu) {
            v.imuFirmware = p.imuFirmware;
            v.imuLoader = p.imuLoader;
        }
        out.reply(cmd::VersionsReply, 0, kel::encodeVersions(v));
    });
    // Likewise the CMU's two versions are left at their defaults while the CMU loader runs.
    on(cmd::ReadCmuVersions, [state](const Request&, Replier& out) {
        std::lock_guard<std::mutex> lock(state->lock);
        const DeviceProfile& p = state->profile;
        kel::CmuVersions v;
        if (p.loader != LoaderState::Cmu) {
            v.firmware = p.cmuFirmware;
            v.loader = p.cmuLoader;
        }
        out.reply(cmd::CmuVersionsReply, 0, kel::encodeCmuVersions(v));
    });

    on(cmd::ReadGimbalSet1, [state](const Request&, Replier& out) {
        std::lock_guard<std::mutex> lock(state->lock);
        out.reply(cmd::GimbalSet1Reply, 0, kel::encodeGimbalSet({state->profile.set1}));
    });
    on(cmd::ReadGimbalSet2, [state](const Request&, Replier& out) {
        std::lock_guard<std::mutex> lock(state->lock);
        out.reply(cmd::GimbalSet2Reply, 0, kel::encodeGimbalSet({state->profile.set2}));
    });
    // A write stores its bytes and is answered with the set as now stored.
    auto writeSet = [state](std::array<uint8_t, 8> DeviceProfile::*set, uint16_t replyId) {
        return [state, set, replyId](const Request& request, Replier& out) {
            std::lock_guard<std::mutex> lock(state->lock);
            std::array<uint8_t, 8>& stored = state->profile.*set;
            for (int i = 0; i < 8; ++i)
                stored[static_cast<size_t>(i)] = request.payloadByte(i, stored[static_cast<size_t>(i)]);
            out.reply(replyId, 0, kel::encodeGimbalSet({stored}));
        };
    };
    on(cmd::WriteGimbalSet1, writeSet(&DeviceProfile::set1, cmd::GimbalSet1Reply));
    on(cmd::WriteGimbalSet2, writeSet(&DeviceProfile::set2, cmd::GimbalSet2Reply));

    on(cmd::ReadCameraState, [state](const Request&, Replier& out) {
        std::lock_guard<std::mutex> lock(state->lock);
        out.reply(cmd::CameraStateReply, 0, kel::encodeCameraState({state->profile.cameraState}));
    });
    // The charge commands send no reply; the change shows only in a later camera-state read.
    on(cmd::CameraChargeOn, [state](const Request&, Replier&) {
        std::lock_guard<std::mutex> lock(state->lock);
        state->profile.cameraState = 1;
    });
    on(cmd::CameraChargeOff, [state](const Request&, Replier&) {
        std::lock_guard<std::mutex> lock(state->lock);
        state->profile.cameraState = 0;
    });
    // Still sends the profile's stored channels; Moving overwrites them from the time since the
    // State was built. The no-signal channel is applied after either, so it wins in both cases.
    on(cmd::ReadChannels, [state](const Request&, Replier& out) {
        std::lock_guard<std::mutex> lock(state->lock);
        const DeviceProfile& p = state->profile;
        kel::Channels channels{p.channels};
        if (p.channelMotion == ChannelMotion::Moving) {
            const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - state->start;
            channels.values = movingChannels(elapsed.count());
        }
        if (p.noSignalChannel >= 1 && p.noSignalChannel <= 8)
            channels.values[static_cast<size_t>(p.noSignalChannel - 1)] = kNoSignal;
        out.reply(cmd::ChannelsReply, 0, kel::encodeChannels(channels));
    });

    // The identity request is answered with the identity record; the two
    // device records the info tab keeps follow it, as the device sends them
    // whenever the assistant asks who it is.
    on(cmd::ReadIdentity, [state](const Request&, Replier& out) {
        // record602 is packed low byte first, four bytes per value, into 3 * 4 = 12 bytes: the
        // default 1 becomes 01 00 00 00.
        std::lock_guard<std::mutex> lock(state->lock);
        const DeviceProfile& p = state->profile;
        out.reply(cmd::IdentityReply, 0, identityRecord(p.serialNumber));
        out.reply(cmd::DeviceRecord257, 0, p.record257);
        std::array<uint8_t, 12> values{};
        for (size_t i = 0; i < p.record602.size(); ++i) {
            for (size_t b = 0; b < 4; ++b)
                values[i * 4 + b] = static_cast<uint8_t>(p.record602[i] >> (8 * b));
        }
        out.reply(cmd::DeviceRecord602, 0, values);
    });
    return device;
}

// At most 35 bytes of the serial are copied, so the last byte stays 0, and shorter serials are
// zero-padded: "KT9-SIM-000123" fills 14 bytes and leaves 22 zeros.
std::array<uint8_t, kIdentityBytes> identityRecord(const std::string& serial)
{
    std::array<uint8_t, kIdentityBytes> data{};
    const size_t n = std::min(serial.size(), data.size() - 1);
    std::copy(serial.begin(), serial.begin() + static_cast<std::ptrdiff_t>(n), data.begin());
    return data;
}

// value is null when argv[i] is the last word; every branch that takes a value increments i to
// consume it. bad() fills error and returns -1. An unknown option returns 0 without touching i, so
// the caller can offer it to other parsers.
int parseProfileOption(int argc, char** argv, int& i, DeviceProfile& p, std::string& error)
{
    const std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    auto bad = [&](const char* what) {
        error = arg + " needs " + what;
        return -1;
    };
    auto version = [&](uint32_t& field) {
        if (!parseVersion(value, field))
            return bad("a version: MAJOR.MINOR or a 32-bit number");
        ++i;
        return 1;
    };
    unsigned long long number = 0;
    if (arg == "--loader") {
        const std::string who = value ? value : "";
        if (who == "none")
            p.loader = LoaderState::None;
        else if (who == "mc")
            p.loader = LoaderState::MainController;
        else if (who == "cmu")
            p.loader = LoaderState::Cmu;
        else if (who == "imu")
            p.loader = LoaderState::Imu;
        else
            return bad("none, mc, cmu or imu");
        ++i;
        return 1;
    }
    if (arg == "--link-form") {
        const std::string form = value ? value : "";
        if (form == "usb")
            p.linkForm = LinkForm::Usb;
        else if (form == "can")
            p.linkForm = LinkForm::Can;
        else
            return bad("usb or can");
        ++i;
        return 1;
    }
    if (arg == "--mc-version")
        return version(p.mcVersion);
    if (arg == "--imu-version")
        return version(p.imuFirmware);
    if (arg == "--imu-loader-version")
        return version(p.imuLoader);
    if (arg == "--cmu-version")
        return version(p.cmuFirmware);
    if (arg == "--cmu-loader-version")
        return version(p.cmuLoader);
    // Both options share the same parse; the conditional picks the field by reference.
    if (arg == "--imu-hwid" || arg == "--camera-state") {
        if (!parseUnsigned(value, 0xFFFFFFFFull, number))
            return bad("a number from 0 to 4294967295");
        (arg == "--imu-hwid" ? p.imuHardwareId : p.cameraState) = static_cast<uint32_t>(number);
        ++i;
        return 1;
    }
    if (arg == "--channels") {
        const std::string motion = value ? value : "";
        if (motion == "moving")
            p.channelMotion = ChannelMotion::Moving;
        else if (motion == "still")
            p.channelMotion = ChannelMotion::Still;
        else
            return bad("moving or still");
        ++i;
        return 1;
    }
    if (arg == "--no-signal") {
        // The upper bound of 8 comes from parseUnsigned and the check after it rejects 0, which
        // would mean no channel.
        if (!parseUnsigned(value, 8, number) || number < 1)
            return bad("a channel number from 1 to 8");
        p.noSignalChannel = static_cast<int>(number);
        ++i;
        return 1;
    }
    if (arg == "--serial") {
        // Shorter than kIdentityBytes (36), so at most 35 characters, and identityRecord never
        // truncates an accepted serial.
        if (!value || !*value || std::strlen(value) >= kIdentityBytes)
            return bad("a text of 1 to 35 characters");
        p.serialNumber = value;
        ++i;
        return 1;
    }
    // parseSet writes the chosen set only when all eight bytes parse.
    if (arg == "--set1" || arg == "--set2") {
        if (!parseSet(value, arg == "--set1" ? p.set1 : p.set2))
            return bad("eight bytes 0..255 separated by commas");
        ++i;
        return 1;
    }
    return 0;
}

} // namespace kt9sim
