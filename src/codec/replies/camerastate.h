#pragma once
// The camera-charging state: the reply 0x1252 to a read (0x1253).

#include <array>
#include <cstdint>
#include <optional>

namespace kel {

struct CameraState {
    static constexpr uint32_t kChargingOn = 1;
    /// Anything but kChargingOn counts as off.
    uint32_t state = 0;
};

/// One 32-bit value, little-endian.
constexpr int kCameraStateDataSize = 4;
using CameraStateData = std::array<uint8_t, kCameraStateDataSize>;

/// nullopt for another identifier or a wrong length (logged by the reply check).
std::optional<CameraState> decodeCameraState(const uint8_t* frame);
CameraStateData encodeCameraState(const CameraState& camera);

} // namespace kel
