#pragma once
// Wire format of every frame between the assistant and the gimbal:
//
//   55 AA 55 AA | length:u16 | version:u8 | sequence:u16 | commandId:u16 |
//   flags:u16 | 17 reserved | payload | 2 reserved | crc:u16
//
// `length` counts from the length field to the end of the frame. Receivers
// address a frame from its length field, so the offsets below are from there.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kel {

constexpr int kLeadInSize = 4;
constexpr uint8_t kLeadIn[kLeadInSize] = {0x55, 0xAA, 0x55, 0xAA};
constexpr int kMinFrameLength = 30;  // header + trailer, no payload
constexpr int kMaxFrameLength = 512; // the largest `length` the decoder accepts
constexpr int kMaxFrameSize = kMaxFrameLength + kLeadInSize;
constexpr int kBareFrameSize = kMinFrameLength + kLeadInSize; // 34
constexpr int kFrameBufferSize = 4096;

// Offsets from the length field.
constexpr int kOffLength = 0;
constexpr int kOffVersion = 2;
constexpr int kOffSequence = 3;
constexpr int kOffCommandId = 5;
constexpr int kOffFlags = 7;
constexpr int kOffPayload = 26;
constexpr int kOffResult = 26; // replies: result byte, then data
constexpr int kOffReplyData = 27;

constexpr uint8_t kFrameVersion = 1;
constexpr uint16_t kFrameFlags = 0x8000;
constexpr uint16_t kDefaultCrcSeed = 0x0012;

/// Initial CRC register for every frame in both directions.
extern std::atomic<uint16_t> crcSeed;
/// When false, outgoing frames go out unchanged and incoming ones are not checked.
extern std::atomic<bool> crcEnabled;

inline uint16_t readU16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline void writeU16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline uint32_t readU32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
inline void writeU32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

/// `length` of a frame addressed from its length field.
inline int frameLength(const uint8_t* fromLength)
{
    return readU16(fromLength + kOffLength);
}
/// `commandId` of a frame addressed from its length field.
inline uint16_t frameCommandId(const uint8_t* fromLength)
{
    return readU16(fromLength + kOffCommandId);
}

/// CRC-16, polynomial 0x1021 taken least-significant bit first, no final XOR.
/// A count of zero or less returns the seed.
uint16_t crc16(const uint8_t* data, int count, uint16_t seed);

/// Stores the checksum of a complete frame (pointer at the lead-in) with the
/// given seed. Returns false when the length field disagrees with the size.
bool fillChecksumWith(uint8_t* frame, int totalSize, uint16_t seed);
/// The channel's fill for every outgoing frame: honours crcEnabled and crcSeed.
bool fillChecksum(uint8_t* frame, int totalSize);
/// True when the frame (addressed from its length field) carries the checksum
/// of the given seed. Frames shorter than header + trailer never match.
bool checksumMatches(const uint8_t* fromLength, uint16_t seed);

/// Writes the header of a frame with `payloadSize` bytes of payload at `out`
/// (the lead-in position), copies the payload (or zeroes it when payload is
/// null) and zeroes the trailer. The checksum is not filled. Returns the total
/// size, or -1 when the frame would exceed `capacity` or the largest frame.
int buildFrame(uint16_t commandId, const uint8_t* payload, int payloadSize, uint8_t* out, int capacity);
/// The same into a new vector (checksum not filled).
std::vector<uint8_t> makeFrame(uint16_t commandId, const uint8_t* payload = nullptr, int payloadSize = 0);

/// Position just after the first lead-in, or -1. Needs at least 8 bytes; a
/// lead-in occupying the last four bytes is not reported.
int findLeadIn(const uint8_t* bytes, int count);
/// Cuts at most one frame (from its length field) off the front of a received
/// stream into `out` (at least kMaxFrameLength bytes). Returns bytes consumed.
int extractFrame(const uint8_t* bytes, int count, uint8_t* out, bool& produced);
/// extractFrame, then the checksum check; a damaged frame is consumed and not produced.
int decodeFrame(const uint8_t* bytes, int count, uint8_t* out, bool& produced);

} // namespace kel
