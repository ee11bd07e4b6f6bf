#include "firmwarecatalogue.h"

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
    static const std::vector<Firmware> all(std::begin(kCatalogue), std::end(kCatalogue));
    return all;
}

const Firmware* findModule(int moduleId)
{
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
    if (firmware.imageBytes == 0)
        return std::string();
    return std::to_string(firmware.major) + "." + std::to_string(firmware.minor);
}

uint32_t deviceVersion(const Firmware& firmware)
{
    return static_cast<uint32_t>(firmware.major) << 24 | static_cast<uint32_t>(firmware.minor & 0xFF);
}

std::vector<uint8_t> image(const Firmware& firmware)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(firmware.imageBytes);
    uint32_t x = static_cast<uint32_t>(firmware.moduleId);
    for (uint32_t i = 0; i < firmware.imageBytes; ++i) {
        x = (x * 1103515245u + 12345u) & 0x7fffffffu;
        bytes.push_back(static_cast<uint8_t>(x >> 16));
    }
    return bytes;
}

} // namespace kt9cat
