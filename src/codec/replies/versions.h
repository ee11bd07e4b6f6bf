#pragma once
// The module versions the gimbal reports after a connect: the main
// controller's with the IMU's, and the CMU's.
//
// A version is 32-bit: the top byte is the major number, the bottom byte the
// minor one; the two middle bytes are levels the window's firmware check reads.

#include <array>
#include <cstdint>
#include <optional>

namespace kel {

/// Reply 0x02C1 to 0x02C0.
struct ModuleVersions {
    uint32_t mcVersion = 0;
    uint32_t imuHardwareId = 0;
    uint32_t imuFirmware = 0;
    uint32_t imuLoader = 0;
};

/// Reply 0x1245 to 0x1244.
struct CmuVersions {
    uint32_t firmware = 0;
    uint32_t loader = 0;
};

/// Four and two 32-bit values, little-endian, in the order of the fields.
constexpr int kVersionsDataSize = 16;
constexpr int kCmuVersionsDataSize = 8;
using VersionsData = std::array<uint8_t, kVersionsDataSize>;
using CmuVersionsData = std::array<uint8_t, kCmuVersionsDataSize>;

/// nullopt for another identifier or a wrong length (logged by the reply check).
std::optional<ModuleVersions> decodeVersions(const uint8_t* frame);
std::optional<CmuVersions> decodeCmuVersions(const uint8_t* frame);

VersionsData encodeVersions(const ModuleVersions& versions);
CmuVersionsData encodeCmuVersions(const CmuVersions& versions);

} // namespace kel
