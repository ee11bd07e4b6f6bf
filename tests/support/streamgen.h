#pragma once
// Builds byte streams of good and damaged frames for codec tests.
#include "codec/framecodec.h"

#include <cstdint>
#include <random>
#include <vector>

namespace kt9test {

inline std::vector<uint8_t> goodFrame(uint16_t id, int payloadSize, std::mt19937& rng, uint16_t seed = 0x0012)
{
    std::vector<uint8_t> payload(static_cast<size_t>(payloadSize));
    for (auto& b : payload)
        b = static_cast<uint8_t>(rng() & 0x7F); // below 0x55|0x80 mix; may still hold 0x55
    auto frame = kel::makeFrame(id, payload.data(), payloadSize);
    kel::fillChecksumWith(frame.data(), static_cast<int>(frame.size()), seed);
    return frame;
}

/// A stream mixing clean frames with every kind of damage the decoder meets.
inline std::vector<uint8_t> mixedStream(size_t approxSize, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> out;
    while (out.size() < approxSize) {
        const unsigned pick = rng() % 100;
        std::vector<uint8_t> piece;
        if (pick < 70) {
            piece = goodFrame(static_cast<uint16_t>(rng()), static_cast<int>(rng() % 483), rng);
        } else if (pick < 78) { // checksum damaged
            piece = goodFrame(static_cast<uint16_t>(rng()), static_cast<int>(rng() % 100), rng);
            piece.back() ^= 0x5A;
        } else if (pick < 83) { // length too large
            piece = goodFrame(0x0222, 40, rng);
            kel::writeU16(piece.data() + 4, 600);
        } else if (pick < 88) { // garbage, sometimes with lead-in fragments
            const size_t n = 1 + rng() % 64;
            for (size_t i = 0; i < n; ++i)
                piece.push_back(static_cast<uint8_t>(rng() % 3 == 0 ? (i % 2 ? 0xAA : 0x55) : rng()));
        } else if (pick < 93) { // truncated frame
            piece = goodFrame(0x0102, 20, rng);
            piece.resize(rng() % piece.size());
        } else if (pick < 96) { // inner lead-in
            piece = goodFrame(0x02A4, 40, rng);
            piece[40] = 0x55, piece[41] = 0xAA, piece[42] = 0x55, piece[43] = 0xAA;
        } else { // short segment whose length field matches (length < 30)
            piece = {0x55, 0xAA, 0x55, 0xAA, 10, 0, 1, 2, 3, 4, 5, 6, 7, 8};
        }
        out.insert(out.end(), piece.begin(), piece.end());
    }
    return out;
}

} // namespace kt9test
