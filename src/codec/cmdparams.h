#pragma once
// Payload records of the fixed-size commands. Packed and little-endian, as on
// the wire; the sizes are part of the protocol and checked below.

#include <cstdint>

#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "payload records are laid out for a little-endian host"
#endif

namespace vex {
#pragma pack(push, 1)
/// The one-byte (zero) payload of the parameter reads.
struct tagNoneParm {
    uint8_t reserved;
};
#pragma pack(pop)
} // namespace vex

#pragma pack(push, 1)
struct cmd_load_start {
    uint32_t imageSize;
};
struct cmd_load_end {
    uint32_t totalLength;
};
struct cmd_load_start_can {
    uint8_t moduleId;
    uint8_t subId;
    uint32_t imageSize;
};
struct cmd_load_end_can {
    uint8_t moduleId;
    uint8_t subId;
    uint32_t totalLength;
};
struct cmd_load_new_data {
    uint8_t enciphered;
    uint8_t record[50];
};
struct cmd_load_data {
    uint8_t enciphered;
    uint8_t block[256];
};
struct cmd_load_data_can {
    uint8_t enciphered;
    uint8_t moduleId;
    uint8_t subId;
    uint8_t block[256];
};
struct cmd_gimbal_length {
    uint32_t imageLength;
};
struct cmd_gimbal_data {
    uint8_t block[128];
};

// Reply data (after the result byte). Versions are 32-bit: the top byte is
// the major number, the bottom byte the minor one.
/// 0x02C1: the main controller's version and the IMU's identity.
struct ack_versions {
    uint32_t mcVersion;
    uint32_t imuHardwareId;
    uint32_t imuFirmware;
    uint32_t imuLoader;
};
/// 0x1245: the CMU's versions.
struct ack_cmu_versions {
    uint32_t firmware;
    uint32_t loader;
};
#pragma pack(pop)

static_assert(sizeof(vex::tagNoneParm) == 1, "payload size");
static_assert(sizeof(cmd_load_start) == 4 && sizeof(cmd_load_end) == 4, "payload size");
static_assert(sizeof(cmd_load_start_can) == 6 && sizeof(cmd_load_end_can) == 6, "payload size");
static_assert(sizeof(cmd_load_new_data) == 51, "payload size");
static_assert(sizeof(cmd_load_data) == 257 && sizeof(cmd_load_data_can) == 259, "payload size");
static_assert(sizeof(cmd_gimbal_length) == 4 && sizeof(cmd_gimbal_data) == 128, "payload size");
static_assert(sizeof(ack_versions) == 16 && sizeof(ack_cmu_versions) == 8, "reply data size");
