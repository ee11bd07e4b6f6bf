/*
 * Holds one constant table of firmware series and answers lookups, version text and generated
 * images from it. Images are pseudo-random filler seeded by the module id, so the same entry
 * always gives the same bytes. A version other than the offered one gets its own seed and a
 * 32-byte text tag at its start. imageVersion reverses this by reading the tag and regenerating
 * the image to compare, so it accepts only bytes that image() could have produced.
 */
#include "firmwarecatalogue.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace kt9cat {

namespace {

// Sizes: the main controller's is a full 256 KiB image (the figure the flash
// timings are quoted for); the others are smaller, and none is a multiple of
// a block or a chunk, so the padding of the last packet is exercised too.
// A table, not a global vector: the server's own table is built from it
// during static initialisation, whose order between files is not given.
const Firmware kCatalogue[] = {
    {"KT9_mc", 1, "MC", 1, 5, 11, 256 * 1024, Form::Direct},
    {"KT9_imu", 2, "IMU", 1, 3, 12, 20000, Form::Gimbal},
    {"KT9_gps", 3, "GPS", 1, 0, 13, 9000, Form::Can},
    {"KT9_led", 4, "LED", 0, 0, 0, 0, Form::Can},
    {"KT9_pmu", 7, "PMU", 0, 0, 0, 0, Form::Can},
    {"KT9_receiver24", 9, "Receiver", 0, 0, 0, 0, Form::Can},
    {"KT9_nv08c", 10, "NV08C", 0, 0, 0, 0, Form::Can},
    {"KT9_glonass", 11, "Glonass", 0, 0, 0, 0, Form::Can},
    {"KT9_cmu", 12, "CMU", 1, 2, 22, 12000, Form::Direct},
};

} // namespace

const std::vector<Firmware>& catalogue()
{
    // Built on first call from the constant-initialised table, so a caller in another file's
    // static initialisation finds it filled.
    static const std::vector<Firmware> all(std::begin(kCatalogue), std::end(kCatalogue));
    return all;
}

const Firmware* findModule(int moduleId)
{
    // Walks the table itself rather than catalogue(), and returns the first entry whose id
    // matches.
    for (const Firmware& f : kCatalogue)
        if (f.moduleId == moduleId)
            return &f;
    return nullptr;
}

const Firmware* findSeries(const std::string& series)
{
    for (const Firmware& f : kCatalogue)
        if (series == f.series)
            return &f;
    return nullptr;
}

std::string versionText(const Firmware& firmware)
{
    // A series without firmware has no version text: KT9_led gives "", KT9_mc gives "1.5".
    if (firmware.imageBytes == 0)
        return std::string();
    return std::to_string(firmware.major) + "." + std::to_string(firmware.minor);
}

uint32_t deviceVersion(const Firmware& firmware)
{
    // The minor version is masked to one byte and the two middle bytes stay zero: 1.5 gives
    // 0x01000005.
    return static_cast<uint32_t>(firmware.major) << 24 | static_cast<uint32_t>(firmware.minor & 0xFF);
}

namespace {

constexpr size_t kTagBytes = 32;

// A linear congruential step keeps 31 bits of state, and each output byte is bits 16 to 23 of the
// new state. Equal size and seed always give equal bytes.
std::vector<uint8_t> filler(uint32_t size, uint32_t seed)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(size);
    uint32_t x = seed;
    for (uint32_t i = 0; i < size; ++i) {
        x = (x * 1103515245u + 12345u) & 0x7fffffffu;
        bytes.push_back(static_cast<uint8_t>(x >> 16));
    }
    return bytes;
}

} // namespace

std::vector<uint8_t> image(const Firmware& firmware)
{
    return filler(firmware.imageBytes, static_cast<uint32_t>(firmware.moduleId));
}

bool parseVersion(const std::string& text, uint32_t& out)
{
    const size_t dot = text.find('.');
    // Before any conversion, rejects a missing dot, an empty side, or more than three digits on
    // either side. ".5", "1.", "1234.5" and "1.2345" all fail here.
    if (dot == std::string::npos || dot == 0 || dot + 1 >= text.size() || dot > 3 || text.size() - dot - 1 > 3)
        return false;
    // Any character other than the dot must be a digit, so "1.2.3" fails at its second dot.
    for (size_t i = 0; i < text.size(); ++i)
        if (i != dot && (text[i] < '0' || text[i] > '9'))
            return false;
    const unsigned long major = std::stoul(text.substr(0, dot));
    const unsigned long minor = std::stoul(text.substr(dot + 1));
    if (major > 255 || minor > 255)
        return false;
    // For example, "12.34" gives 12 << 24 | 34 = 0x0C000022.
    out = static_cast<uint32_t>(major << 24 | minor);
    return true;
}

std::vector<uint8_t> image(const Firmware& firmware, const std::string& version)
{
    uint32_t number = 0;
    // Falls back to the offered image when the series has no firmware, the version is the offered
    // one or does not parse, or the image is too small to hold the tag.
    if (firmware.imageBytes == 0 || version == versionText(firmware) || !parseVersion(version, number) ||
        firmware.imageBytes < kTagBytes)
        return image(firmware);
    // Mixing the parsed version into the seed gives each version different filler. For "1.6" of
    // KT9_mc, the seed is 1 ^ 0x01000006 = 0x01000007.
    std::vector<uint8_t> bytes = filler(firmware.imageBytes, static_cast<uint32_t>(firmware.moduleId) ^ number);
    const std::string tag = std::string(firmware.series) + " " + version;
    std::fill(bytes.begin(), bytes.begin() + kTagBytes, 0);
    // At most 31 tag bytes are copied, so a zero remains within the first 32 bytes for strnlen in
    // imageVersion to stop at.
    std::copy(tag.begin(), tag.begin() + static_cast<long>(std::min(tag.size(), kTagBytes - 1)), bytes.begin());
    return bytes;
}

std::string imageVersion(const Firmware& firmware, const std::vector<uint8_t>& bytes)
{
    // Compares sizes first, so bytes of a different length never reach the costlier regeneration
    // below.
    if (firmware.imageBytes == 0 || bytes.size() != firmware.imageBytes)
        return std::string();
    if (bytes == image(firmware))
        return versionText(firmware);
    const std::string prefix = std::string(firmware.series) + " ";
    // The tag is read only up to the first zero within 32 bytes, so filler bytes after it never
    // enter the text.
    const std::string tag(reinterpret_cast<const char*>(bytes.data()),
                          strnlen(reinterpret_cast<const char*>(bytes.data()), kTagBytes));
    if (tag.compare(0, prefix.size(), prefix) != 0)
        return std::string();
    const std::string version = tag.substr(prefix.size());
    // A matching prefix alone is not enough: the whole image is regenerated from the tag's version
    // and must equal the given bytes.
    return image(firmware, version) == bytes ? version : std::string();
}

} // namespace kt9cat
