#pragma once
// Frames as the device would send them, for channel tests.
#include "codec/framecodec.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace kt9test {

/// A reply frame: result byte, then data, checksum with the program's seed.
inline std::vector<uint8_t> replyFrame(uint16_t id, std::vector<uint8_t> data = {}, uint8_t result = 0)
{
    data.insert(data.begin(), result);
    auto frame = kel::makeFrame(id, data.data(), static_cast<int>(data.size()));
    kel::fillChecksumWith(frame.data(), static_cast<int>(frame.size()), kel::crcSeed.load());
    return frame;
}

inline std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

} // namespace kt9test
