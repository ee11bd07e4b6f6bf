#pragma once
// The two gimbal parameter sets: eight raw bytes each, whose meaning is the
// gimbal firmware's. A set travels the same way in both directions: the
// write (0x02A0, 0x02A5) carries the eight bytes as its payload, and the
// reply (0x02A1, 0x02A6) carries them as its data. The reply to set 1 is also
// how the gimbal acknowledges a write of set 1.

#include <array>
#include <cstdint>
#include <optional>

namespace kel {

struct GimbalSet {
    static constexpr int kSize = 8;
    std::array<uint8_t, kSize> bytes{};
};

constexpr int kGimbalSetDataSize = GimbalSet::kSize;
using GimbalSetData = std::array<uint8_t, kGimbalSetDataSize>;

/// Set 1 from a 0x02A1 reply (a read or the answer to a write), or nullopt
/// for another identifier or a wrong length (logged by the reply check).
std::optional<GimbalSet> decodeGimbalSet1(const uint8_t* frame);
/// Set 2 from a 0x02A6 reply, likewise.
std::optional<GimbalSet> decodeGimbalSet2(const uint8_t* frame);

/// The reply data of either set; also the payload of its write.
GimbalSetData encodeGimbalSet(const GimbalSet& set);

} // namespace kel
