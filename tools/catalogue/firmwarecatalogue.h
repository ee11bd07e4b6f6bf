#pragma once
// The firmware catalogue shared by kt9-sim and kt9-update-server. Each series
// the assistant asks about has an offered version and, where there is
// firmware, an image generated from a seed: the server serves exactly these
// bytes and the simulator reports exactly these versions, so a default pair
// of the two reads "Latest version:" and a download flashed into the
// simulator comes back byte for byte.

#include <cstdint>
#include <string>
#include <vector>

namespace kt9cat {

enum class Form { Direct, Gimbal, Can };

struct Firmware {
    const char* series; ///< "KT9_mc": the product followed by the module suffix
    int moduleId;
    const char* label; ///< in the latest-firmware text ("MC")
    int major;         ///< the offered version, which the simulator runs
    int minor;
    int noteId;          ///< release-notes page of the server (0: none)
    uint32_t imageBytes; ///< 0: the series has no firmware on offer
    Form form;           ///< how the module is flashed
};

/// Every series, in module order.
const std::vector<Firmware>& catalogue();
/// The entry of a module, or null.
const Firmware* findModule(int moduleId);
/// The entry of a series ("KT9_mc"), or null.
const Firmware* findSeries(const std::string& series);

/// "1.5", as the assistant writes the device's version.
std::string versionText(const Firmware& firmware);
/// The device's 32-bit form: major in the top byte, minor in the bottom one.
uint32_t deviceVersion(const Firmware& firmware);
/// The image of the series (empty when it has none). Deterministic filler:
/// the loaders take any bytes, and a pattern that differs per series shows a
/// mix-up between modules.
std::vector<uint8_t> image(const Firmware& firmware);
/// The image of a version of the series ("1.6"), as a server offering that
/// version serves it; the catalogue's own version gives image(). Any other
/// version starts with its series and version ("KT9_mc 1.6", zero-padded to
/// 32 bytes) and its filler has a seed of its own, so no two versions share
/// their bytes and a device can tell which one it was given.
std::vector<uint8_t> image(const Firmware& firmware, const std::string& version);
/// The version ("1.6") whose image `bytes` are; empty when they are no
/// image of the series.
std::string imageVersion(const Firmware& firmware, const std::vector<uint8_t>& bytes);
/// "1.6" -> 0x01000006, the device's form; false for anything else.
bool parseVersion(const std::string& text, uint32_t& out);

} // namespace kt9cat
