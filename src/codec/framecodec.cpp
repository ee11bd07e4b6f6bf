/*
 * Builds, checksums and cuts apart frames of the wire format. buildFrame or makeFrame lays out the
 * header and payload, and fillChecksum then stores the CRC in the trailer. On receipt, decodeFrame
 * has extractFrame cut one frame off the front of a byte stream and then checks its CRC. The seed
 * and the on/off switch are process-wide atomics, each read once per call with relaxed ordering,
 * so both directions follow whatever value was last stored. The CRC tables are built at compile
 * time.
 */
#include "codec/framecodec.h"

#include "debug/log.h"

#include <cstring>

namespace kel {

std::atomic<uint16_t> crcSeed{kDefaultCrcSeed};
std::atomic<bool> crcEnabled{true};

namespace {

// Slicing-by-8 tables of the reflected polynomial: entry[0] is the usual
// byte table; entry[k] advances a byte through k further zero bytes, so eight
// bytes are folded per step.
struct CrcTable {
    uint16_t entry[8][256];
    constexpr CrcTable() : entry()
    {
        for (int i = 0; i < 256; ++i) {
            uint16_t crc = static_cast<uint16_t>(i);
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0x8408) : static_cast<uint16_t>(crc >> 1);
            entry[0][i] = crc;
        }
        // Each higher table pushes an entry of the table below it through one more zero byte: the
        // low byte is shifted out and folded back in through entry[0].
        for (int k = 1; k < 8; ++k)
            for (int i = 0; i < 256; ++i)
                entry[k][i] = static_cast<uint16_t>((entry[k - 1][i] >> 8) ^ entry[0][entry[k - 1][i] & 0xFF]);
    }
};

constexpr CrcTable kCrcTable;

} // namespace

uint16_t crc16(const uint8_t* data, int count, uint16_t seed)
{
    const auto& t = kCrcTable.entry;
    uint32_t crc = seed;
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const uint8_t* d = data + i;
        // The two register bytes are folded into the first two data bytes. Each of the eight bytes
        // is then looked up in the table for the number of bytes that still follow it: seven for
        // d[0], down to none for d[7].
        crc ^= static_cast<uint32_t>(d[0]) | (static_cast<uint32_t>(d[1]) << 8);
        crc = t[7][crc & 0xFF] ^ t[6][crc >> 8] ^ t[5][d[2]] ^ t[4][d[3]] ^ t[3][d[4]] ^ t[2][d[5]] ^ t[1][d[6]] ^
              t[0][d[7]];
    }
    // The leftover bytes, fewer than eight, take the plain one-byte step. A count of zero or less
    // runs neither loop and returns the seed.
    for (; i < count; ++i)
        crc = t[0][(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return static_cast<uint16_t>(crc);
}

bool fillChecksumWith(uint8_t* frame, int totalSize, uint16_t seed)
{
    if (!frame || totalSize < kLeadInSize + 2)
        return false;
    uint8_t* fromLength = frame + kLeadInSize;
    const int length = frameLength(fromLength);
    if (length + kLeadInSize != totalSize)
        return false;
    if (length == 0)
        return true;
    // The checksum needs room for itself: never compute over a negative count.
    if (length < 4)
        return false;
    // The CRC covers the length field up to the two reserved trailer bytes and is written into the
    // last two bytes. For length 40 (a 10-byte payload, 44 bytes in all) it spans 36 bytes and
    // lands at offsets 38 and 39.
    writeU16(fromLength + length - 2, crc16(fromLength, length - 4, seed));
    return true;
}

bool fillChecksum(uint8_t* frame, int totalSize)
{
    if (!crcEnabled.load(std::memory_order_relaxed))
        return true;
    return fillChecksumWith(frame, totalSize, crcSeed.load(std::memory_order_relaxed));
}

bool checksumMatches(const uint8_t* fromLength, uint16_t seed)
{
    const int length = frameLength(fromLength);
    if (length < kMinFrameLength)
        return false;
    return crc16(fromLength, length - 4, seed) == readU16(fromLength + length - 2);
}

int buildFrame(uint16_t commandId, const uint8_t* payload, int payloadSize, uint8_t* out, int capacity)
{
    const int total = kBareFrameSize + payloadSize;
    if (payloadSize < 0 || total > kMaxFrameSize || total > capacity || !out)
        return -1;
    // Zeroing first leaves the sequence, reserved bytes, trailer and checksum at zero, and the
    // payload as well when none is given.
    std::memset(out, 0, static_cast<size_t>(total));
    std::memcpy(out, kLeadIn, kLeadInSize);
    uint8_t* h = out + kLeadInSize;
    writeU16(h + kOffLength, static_cast<uint16_t>(total - kLeadInSize));
    h[kOffVersion] = kFrameVersion;
    writeU16(h + kOffCommandId, commandId);
    writeU16(h + kOffFlags, kFrameFlags);
    if (payload && payloadSize > 0)
        std::memcpy(h + kOffPayload, payload, static_cast<size_t>(payloadSize));
    return total;
}

std::vector<uint8_t> makeFrame(uint16_t commandId, const uint8_t* payload, int payloadSize)
{
    std::vector<uint8_t> frame(static_cast<size_t>(kBareFrameSize + (payloadSize > 0 ? payloadSize : 0)));
    if (buildFrame(commandId, payload, payloadSize, frame.data(), static_cast<int>(frame.size())) < 0)
        frame.clear();
    return frame;
}

int findLeadIn(const uint8_t* bytes, int count)
{
    if (count < 8)
        return -1;
    // Four bytes are compared, but the last start tested is count - 5, so a lead-in in the final
    // four bytes is left until more bytes arrive.
    for (int i = 0; i <= count - 5; ++i) {
        if (bytes[i] == 0x55 && bytes[i + 1] == 0xAA && bytes[i + 2] == 0x55 && bytes[i + 3] == 0xAA)
            return i + kLeadInSize;
    }
    return -1;
}

int extractFrame(const uint8_t* bytes, int count, uint8_t* out, bool& produced)
{
    produced = false;
    const int start = findLeadIn(bytes, count);
    if (start < 0)
        return 0;
    const int rest = count - start;
    if (rest < 8)
        return 0;
    const int next = findLeadIn(bytes + start, rest);
    const int span = next < 0 ? rest : next - kLeadInSize;
    const int length = frameLength(bytes + start);
    if (length > kMaxFrameLength)
        return start + span;
    // Only a length that fills the segment exactly makes a frame. The returned count also covers
    // any bytes before the first lead-in.
    if (length == span) {
        std::memcpy(out, bytes + start, static_cast<size_t>(length));
        produced = true;
        return start + span;
    }
    // With no later lead-in, a segment that does not match may still be growing, so nothing is
    // consumed. With one, the segment is dropped up to that lead-in.
    if (next < 0)
        return 0;
    return start + span;
}

int decodeFrame(const uint8_t* bytes, int count, uint8_t* out, bool& produced)
{
    const int consumed = extractFrame(bytes, count, out, produced);
    if (!produced)
        return consumed;
    // Too short to hold header and trailer: not a real frame, whatever the
    // checksum setting, and its checksum must not be computed.
    if (frameLength(out) < kMinFrameLength) {
        produced = false;
        return consumed;
    }
    if (crcEnabled.load(std::memory_order_relaxed) && !checksumMatches(out, crcSeed.load(std::memory_order_relaxed))) {
        log(LogInfo, "Decoder", "Checksum error %x", frameCommandId(out));
        produced = false;
    }
    return consumed;
}

} // namespace kel
