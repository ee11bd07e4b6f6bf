#pragma once
// The remote-control channels the gimbal receives: the reply to a channel read.

#include <array>
#include <cstdint>
#include <optional>

namespace kel {

/// Channel order ROLL, TILT, PAN, MODE, SHUT, AUX1, AUX2, AUX3; each value
/// -1000..1000, or kNoSignal while the receiver hears nothing.
struct Channels {
    static constexpr int kCount = 8;
    static constexpr int16_t kNoSignal = 1001;
    std::array<int16_t, kCount> values{};
};

/// Eight signed 16-bit values, little-endian.
constexpr int kChannelsDataSize = 2 * Channels::kCount;
using ChannelsData = std::array<uint8_t, kChannelsDataSize>;

/// The channels of a 0x02A4 reply, or nullopt for another identifier or a
/// wrong length (logged by the reply check).
std::optional<Channels> decodeChannels(const uint8_t* frame);
/// The reply data (after the result byte) that decodeChannels reads back.
ChannelsData encodeChannels(const Channels& channels);

} // namespace kel
