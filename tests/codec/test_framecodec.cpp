/*
 * Checks the CRC, frame building, checksum filling, lead-in search and decodeFrame against
 * hand-made byte strings. The CRC tests compare crc16 with a bitwise reference, and the build
 * tests pin exact header bytes and size limits. The decode table feeds one buffer to decodeFrame
 * again and again, erasing what each call reports as consumed, so each row describes a whole
 * sequence of calls. CrcGuard snapshots the global crcSeed and crcEnabled and restores them on
 * scope exit, so a test that changes them does not affect later ones.
 */
#include "codec/framecodec.h"
#include "support/logcapture.h"
#include "support/streamgen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace kel;

namespace {

// Bit-by-bit reference, independent of the table the codec uses.
uint16_t referenceCrc(const uint8_t* data, size_t n, uint16_t crc)
{
    for (size_t i = 0; i < n; ++i) {
        // Each byte is folded into the low end of the register and shifted out to the right, least
        // significant bit first, in eight steps per byte.
        crc ^= data[i];
        for (int b = 0; b < 8; ++b)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0x8408) : static_cast<uint16_t>(crc >> 1);
    }
    // With n of zero the seed comes back unchanged, which crc16 must match too.
    return crc;
}

std::vector<uint8_t> hex(const std::string& text)
{
    std::vector<uint8_t> out;
    // Reads two hex digits per byte and skips spaces between pairs, so "55 AA" and "55AA" both
    // give {0x55, 0xAA}; digits must come in pairs.
    for (size_t i = 0; i < text.size();) {
        while (i < text.size() && text[i] == ' ')
            ++i;
        if (i >= text.size())
            break;
        out.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

// Copies both globals when built and writes them back when destroyed, so a test may change the
// seed or switch checksums off freely.
struct CrcGuard {
    uint16_t seed = crcSeed.load();
    bool enabled = crcEnabled.load();
    ~CrcGuard()
    {
        crcSeed = seed;
        crcEnabled = enabled;
    }
};

// A frame with no payload whose checksum always uses seed 0x0012, whatever the global seed, so the
// table's inputs do not depend on test order.
std::vector<uint8_t> bare(uint16_t id)
{
    auto f = makeFrame(id);
    fillChecksumWith(f.data(), static_cast<int>(f.size()), 0x0012);
    return f;
}

std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

} // namespace

TEST(Crc16, CheckValues)
{
    const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    struct Case {
        uint16_t seed;
        uint16_t expected;
    };
    // Each seed has its own check value over the nine ASCII digits, and both implementations must
    // reach it.
    const Case cases[] = {{0x0000, 0x2189}, {0x0012, 0x45E7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        EXPECT_EQ(crc16(check, 9, c.seed), c.expected);
        EXPECT_EQ(referenceCrc(check, 9, c.seed), c.expected);
    }
    // A zero or negative count reads no bytes and returns the seed untouched.
    EXPECT_EQ(crc16(check, 0, 0x1234), 0x1234);
    EXPECT_EQ(crc16(check, -5, 0x1234), 0x1234);

    // The fixed seed 7 makes the random 1000-byte comparison repeatable.
    std::mt19937 rng(7);
    std::vector<uint8_t> data(1000);
    for (auto& b : data)
        b = static_cast<uint8_t>(rng());
    EXPECT_EQ(crc16(data.data(), 1000, 0x0012), referenceCrc(data.data(), 1000, 0x0012));
}

TEST(FrameBuild, BareLinkRequestMatchesWireBytes)
{
    CrcGuard guard;
    crcSeed = 0x0012;
    crcEnabled = true;
    // 34 bytes: the four-byte lead-in, a length field of 0x001E = 30 (34 minus the lead-in), then
    // the header with identifier 0x0101 and flags 0x8000 stored low byte first, and finally the
    // checksum E4 48.
    const auto expected = hex("55 AA 55 AA 1E 00 01 00 00 01 01 00 80"
                              " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
                              " E4 48");
    ASSERT_EQ(expected.size(), 34u);
    auto frame = makeFrame(0x0101);
    ASSERT_EQ(frame.size(), 34u);
    ASSERT_TRUE(fillChecksum(frame.data(), 34));
    EXPECT_EQ(frame, expected);
}

TEST(FrameBuild, HeaderFieldsAndLimits)
{
    const uint8_t payload[] = {1, 0};
    auto frame = makeFrame(0x0FB1, payload, 2);
    ASSERT_EQ(frame.size(), 36u);
    // Header fields are read from just past the lead-in; the length, 32, is the 36-byte frame less
    // its four lead-in bytes.
    const uint8_t* h = frame.data() + kLeadInSize;
    EXPECT_EQ(frameLength(h), 32);
    EXPECT_EQ(h[kOffVersion], 1);
    EXPECT_EQ(frameCommandId(h), 0x0FB1);
    EXPECT_EQ(readU16(h + kOffFlags), 0x8000);
    EXPECT_EQ(h[kOffPayload], 1);
    EXPECT_EQ(h[kOffPayload + 1], 0);

    uint8_t buf[600];
    // 482 payload bytes give 4 + 30 + 482 = 516 bytes, the largest frame accepted. One byte more
    // returns -1, and so does a 44-byte frame built into a 40-byte buffer.
    EXPECT_EQ(buildFrame(1, nullptr, 482, buf, sizeof buf), 516);
    EXPECT_EQ(buildFrame(1, nullptr, 483, buf, sizeof buf), -1);
    EXPECT_EQ(buildFrame(1, nullptr, 10, buf, 40), -1);
}

TEST(FillChecksum, SizeMustMatchLengthUnlessDisabled)
{
    CrcGuard guard;
    crcEnabled = true;
    auto frame = makeFrame(0x0101);
    // The frame declares 30 bytes after the lead-in, so only a size of 34 passes; 35 and 33 both
    // fail.
    EXPECT_FALSE(fillChecksum(frame.data(), 35));
    EXPECT_FALSE(fillChecksum(frame.data(), 33));

    crcEnabled = false;
    const auto before = frame;
    // With checksums off the size is not compared and the bytes stay exactly as built.
    EXPECT_TRUE(fillChecksum(frame.data(), 35)); // sent as it stands
    EXPECT_EQ(frame, before);

    // A length too small to hold a checksum is refused rather than computed
    // over a negative count.
    crcEnabled = true;
    // A length field of 2 in a six-byte buffer leaves no room for a header or a checksum.
    uint8_t tiny[6] = {0x55, 0xAA, 0x55, 0xAA, 2, 0};
    EXPECT_FALSE(fillChecksum(tiny, 6));
}

TEST(FindLeadIn, Positions)
{
    struct Case {
        const char* bytes;
        int expected;
    };
    // findLeadIn returns the index just past the first full lead-in, or -1. Fewer than eight bytes
    // gives -1, and so does a lead-in that ends exactly at the buffer end. A partial lead-in
    // before a full one is skipped, as in the last row (9).
    const Case cases[] = {
        {"55 AA 55 AA 00 00 00", -1},                                    // fewer than 8 bytes
        {"55 AA 55 AA 00 00 00 00", 4}, {"00 00 00 00 55 AA 55 AA", -1}, // in the last four bytes
        {"00 00 00 55 AA 55 AA 00", 7}, {"55 55 AA 55 AA 00 00 00", 5},  {"55 AA 55 00 AA 55 AA 55 AA 00", 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        auto b = hex(c.bytes);
        EXPECT_EQ(findLeadIn(b.data(), static_cast<int>(b.size())), c.expected);
    }
}

// Each case: a buffer and the calls decodeFrame is expected to answer on it,
// erasing what each call consumed.
struct DecodeStep {
    // The number of bytes decodeFrame reports as used; the next step sees the buffer with them
    // erased.
    int consumed;
    // Whether a frame was written to out; id is compared only in that case.
    bool produced;
    uint16_t id;
};
struct DecodeCase {
    const char* name;
    std::vector<uint8_t> bytes;
    bool crc;
    std::vector<DecodeStep> steps;
};

// Lets gtest print a case by its name instead of dumping its bytes.
void PrintTo(const DecodeCase& c, std::ostream* os)
{
    *os << c.name;
}

class DecodeTable : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTable, Steps)
{
    CrcGuard guard;
    crcSeed = 0x0012;
    // The row decides whether checksums are checked; the seed is the one bare() fills with.
    crcEnabled = GetParam().crc;
    // Keeps the checksum-error lines that some rows log out of the test output.
    kt9test::LogCapture capture;
    std::vector<uint8_t> buf = GetParam().bytes;
    uint8_t out[kFrameBufferSize];
    for (size_t i = 0; i < GetParam().steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        const DecodeStep& s = GetParam().steps[i];
        // Starts true, so a step that expects false shows that decodeFrame cleared it.
        bool produced = true;
        const int consumed = decodeFrame(buf.data(), static_cast<int>(buf.size()), out, produced);
        EXPECT_EQ(consumed, s.consumed);
        EXPECT_EQ(produced, s.produced);
        if (produced && s.produced) {
            // out holds the frame from its length field on, without the lead-in, which is why
            // frameCommandId can read it directly.
            EXPECT_EQ(frameCommandId(out), s.id);
        }
        buf.erase(buf.begin(), buf.begin() + consumed);
    }
}

namespace {

std::vector<uint8_t> withLength(std::vector<uint8_t> f, uint16_t length)
{
    // Offset 4 is the length field right after the lead-in. The checksum is not refilled, so only
    // the declared length changes.
    writeU16(f.data() + 4, length);
    return f;
}
std::vector<uint8_t> damaged(std::vector<uint8_t> f)
{
    // Flips every bit of the last checksum byte.
    f.back() ^= 0xFF;
    return f;
}
std::vector<uint8_t> withInnerLeadIn(std::vector<uint8_t> f)
{
    // Writes a second lead-in at offset 20 and refills the checksum, giving a frame that is valid
    // but contains a lead-in.
    std::memcpy(f.data() + 20, kLeadIn, 4);
    fillChecksumWith(f.data(), static_cast<int>(f.size()), 0x0012);
    return f;
}
const std::vector<uint8_t> kPartialLeadIn = {0x55, 0xAA, 0x55};
const std::vector<uint8_t> kLeadInOnly = {0x55, 0xAA, 0x55, 0xAA};

std::vector<DecodeCase> decodeCases()
{
    const auto a = bare(0x0101);
    const auto b = bare(0x0102);
    // A frame is delivered when it ends where the next lead-in starts or at the buffer end, 34
    // bytes each. A frame followed by bytes that do not form a full lead-in waits, returning 0.
    // When the next lead-in arrives, a frame plus three stray bytes is dropped as one piece: 37 =
    // 34 + 3. With an inner lead-in, the first call drops the 20 bytes before it and the second
    // drops the 14 left (20 + 14 = 34); only then does b decode.
    return {
        {"TwoBackToBack", concat({a, b}), true, {{34, true, 0x0101}, {34, true, 0x0102}, {0, false, 0}}},
        {"FrameThenPartialLeadIn", concat({a, kPartialLeadIn}), true, {{0, false, 0}, {0, false, 0}}},
        {"StrayBytesDropTheFrameWhenNextArrives",
         concat({a, {1, 2, 3}, b}),
         true,
         {{37, false, 0}, {34, true, 0x0102}}},
        {"StrayBytesWaitWithoutNext", concat({a, {1, 2, 3}}), true, {{0, false, 0}}},
        {"Length600DroppedToNextLeadIn",
         concat({withLength(makeFrame(0x0222, nullptr, 40), 600), b}),
         true,
         {{74, false, 0}, {34, true, 0x0102}}},
        {"Length600DroppedToEnd", withLength(makeFrame(0x0222, nullptr, 40), 600), true, {{74, false, 0}}},
        {"GarbageAheadConsumedWithFrame", concat({{9, 9, 0x55, 9}, a}), true, {{38, true, 0x0101}}},
        {"NoLeadInKeepsBytes", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, true, {{0, false, 0}}},
        {"ChecksumErrorDropped", concat({damaged(a), b}), true, {{34, false, 0}, {34, true, 0x0102}}},
        {"ChecksumIgnoredWhenDisabled", damaged(a), false, {{34, true, 0x0101}}},
        {"InnerLeadInLosesFrame",
         concat({withInnerLeadIn(a), b}),
         true,
         {{20, false, 0}, {14, false, 0}, {34, true, 0x0102}}},
        {"ShortLengthDropped",
         concat({kLeadInOnly, {10, 0, 1, 2, 3, 4, 5, 6, 7, 8}, b}),
         true,
         {{14, false, 0}, {34, true, 0x0102}}},
        {"ShortLengthDroppedWithCrcOff",
         concat({kLeadInOnly, {10, 0, 1, 2, 3, 4, 5, 6, 7, 8}, b}),
         false,
         {{14, false, 0}, {34, true, 0x0102}}},
        {"SplitHeaderWaits", std::vector<uint8_t>(a.begin(), a.begin() + 11), true, {{0, false, 0}}},
    };
}

} // namespace

// Each row becomes its own test, named after its name field.
INSTANTIATE_TEST_SUITE_P(Frames, DecodeTable, ::testing::ValuesIn(decodeCases()),
                         [](const ::testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

TEST(DecodeFrame, ChecksumErrorIsLogged)
{
    CrcGuard guard;
    crcEnabled = true;
    kt9test::LogCapture capture;
    // Identifier 0x1245 is used so the log line can be matched; it is printed in hex without a 0x
    // prefix.
    auto f = damaged(bare(0x1245));
    uint8_t out[kFrameBufferSize];
    bool produced = true;
    EXPECT_EQ(decodeFrame(f.data(), 34, out, produced), 34);
    EXPECT_FALSE(produced);
    EXPECT_TRUE(capture.contains("] Checksum error 1245\n")) << capture.text();
    // The message is preceded by a decoder tag.
    EXPECT_TRUE(capture.contains("[Decoder  @"));
}
