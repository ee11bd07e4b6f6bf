#pragma once
// One line per frame, as a person reading a capture wants it: direction,
// command id, length and whether the checksum holds. The frame tool's
// "decode" prints these, and the support report lists the recent traffic
// with them, so both read the same.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kel {

/// Accepts "01 02", "0102", "0x01,0x02" (also ':' between bytes) and appends
/// the bytes to `out`. False on anything else or an odd number of digits.
bool parseHexBytes(const std::string& text, std::vector<uint8_t>& out);

/// Cuts `bytes` into frames and describes each: "<dir> 0x<ID> <length>
/// ok|crc-error". The bytes may start at the lead-in or, as received frames
/// are kept, at the length field. The checksum is checked with the
/// program's current seed and setting. Nothing is appended when no complete
/// frame is found; returns how many lines were appended.
int describeFrames(const std::string& direction, const uint8_t* bytes, size_t count,
                   std::vector<std::string>& out);

} // namespace kel
