/*
 * Checks FrameStream, which buffers appended bytes and hands out one decoding step at a time,
 * against a plain loop of decodeFrame calls over the same bytes. Both are fed the same stream, cut
 * at the same random points, and must give the same sequence of frames, drops and consumed counts.
 * Two further tests cover the checksum-error step and show that long runs of garbage do not keep
 * all their bytes in memory.
 */
#include "codec/framecodec.h"
#include "codec/framestream.h"
#include "support/logcapture.h"
#include "support/streamgen.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace kel;

namespace {

// One decoding outcome: a frame or a drop, how many input bytes it used and, for a frame, its
// bytes from the length field on.
struct Event {
    bool frame;
    size_t consumed;
    std::vector<uint8_t> bytes;
    bool operator==(const Event& o) const { return frame == o.frame && consumed == o.consumed && bytes == o.bytes; }
};

// What the channel does with decodeFrame alone: append a chunk, then decode
// until nothing more is consumed (or, with stopAtDrop, until the first call
// that produces nothing), erasing the front each time.
std::vector<Event> referenceRun(const std::vector<uint8_t>& stream, const std::vector<size_t>& cuts, bool stopAtDrop)
{
    std::vector<Event> events;
    std::vector<uint8_t> buf;
    uint8_t out[kFrameBufferSize];
    size_t at = 0;
    for (size_t cut : cuts) {
        // Adds the bytes between the previous cut and this one, so the chunks together cover the
        // stream exactly once.
        buf.insert(buf.end(), stream.begin() + static_cast<long>(at), stream.begin() + static_cast<long>(cut));
        at = cut;
        while (!buf.empty()) {
            bool produced = false;
            const int consumed = decodeFrame(buf.data(), static_cast<int>(buf.size()), out, produced);
            // Zero means decodeFrame is waiting for more input; the rest stays buffered for the
            // next chunk.
            if (consumed == 0)
                break;
            events.push_back({produced, size_t(consumed),
                              produced ? std::vector<uint8_t>(out, out + frameLength(out)) : std::vector<uint8_t>()});
            buf.erase(buf.begin(), buf.begin() + consumed);
            // With stopAtDrop the remaining bytes wait for the next chunk, which checks that
            // FrameStream resumes from the same buffered state.
            if (!produced && stopAtDrop)
                break;
        }
    }
    return events;
}

std::vector<Event> streamRun(const std::vector<uint8_t>& stream, const std::vector<size_t>& cuts, bool stopAtDrop)
{
    std::vector<Event> events;
    FrameStream fs(false);
    size_t at = 0;
    for (size_t cut : cuts) {
        // Only the new chunk is appended; bytes not yet consumed stay inside fs between appends.
        fs.append(stream.data() + at, cut - at);
        at = cut;
        while (!fs.empty()) {
            const FrameStream::Step step = fs.next();
            // NeedMore plays the part of decodeFrame returning 0 in the reference.
            if (step.kind == FrameStream::Kind::NeedMore)
                break;
            const bool frame = step.kind == FrameStream::Kind::Frame;
            events.push_back({frame, step.consumed,
                              frame ? std::vector<uint8_t>(step.frame, step.frame + frameLength(step.frame))
                                    : std::vector<uint8_t>()});
            if (!frame && stopAtDrop)
                break;
        }
    }
    return events;
}

std::vector<size_t> randomCuts(size_t size, std::mt19937& rng, size_t maxChunk)
{
    std::vector<size_t> cuts;
    size_t at = 0;
    while (at < size) {
        // Each chunk is 1 to maxChunk bytes long and the last cut is clamped to size. For example,
        // size 10 with steps of 4, 5 and 3 gives cuts 4, 9 and 10.
        at += 1 + rng() % maxChunk;
        if (at > size)
            at = size;
        cuts.push_back(at);
    }
    return cuts;
}

} // namespace

TEST(FrameStream, SameFramesAsDecodeFrameOnRandomSplits)
{
    // Captures the log so the checksum-error lines expected from the mixed stream stay out of the
    // output.
    kt9test::LogCapture quiet; // the reference logs checksum errors
    const size_t maxChunks[] = {1, 7, 64, 700, 5000};
    for (unsigned seed = 1; seed <= 12; ++seed) {
        // 12 seeds × 5 chunk limits × 2 modes. A limit of 1 feeds one byte at a time and 5000
        // leaves only a few cuts; rng is seeded from seed * 31, so every run repeats.
        const auto stream = kt9test::mixedStream(20000, seed);
        std::mt19937 rng(seed * 31);
        for (size_t maxChunk : maxChunks) {
            for (bool stopAtDrop : {false, true}) {
                SCOPED_TRACE("seed " + std::to_string(seed) + " chunk " + std::to_string(maxChunk) +
                             (stopAtDrop ? " stop-at-drop" : ""));
                const auto cuts = randomCuts(stream.size(), rng, maxChunk);
                const auto expected = referenceRun(stream, cuts, stopAtDrop);
                const auto actual = streamRun(stream, cuts, stopAtDrop);
                // The sizes must match first, so the loop below never indexes past either list.
                ASSERT_EQ(actual.size(), expected.size());
                for (size_t i = 0; i < expected.size(); ++i)
                    ASSERT_TRUE(actual[i] == expected[i])
                        << "event " << i << ": frame " << actual[i].frame << "/" << expected[i].frame << " consumed "
                        << actual[i].consumed << "/" << expected[i].consumed;
            }
        }
    }
}

TEST(FrameStream, ChecksumErrorsAreReportedAndLogged)
{
    kt9test::LogCapture capture;
    std::mt19937 rng(1);
    auto bad = kt9test::goodFrame(0x02A4, 10, rng);
    // Flipping one bit at offset 20 spoils the checksum but leaves the length intact, so the whole
    // bad frame is consumed as one ChecksumError step.
    bad[20] ^= 1;
    const auto good = kt9test::goodFrame(0x0102, 0, rng);
    FrameStream fs;
    fs.append(bad.data(), bad.size());
    fs.append(good.data(), good.size());
    auto s1 = fs.next();
    EXPECT_EQ(s1.kind, FrameStream::Kind::ChecksumError);
    EXPECT_EQ(s1.consumed, bad.size());
    // The identifier is logged in lowercase hex without leading zeros: 0x02A4 prints as 2a4.
    EXPECT_TRUE(capture.contains("Checksum error 2a4"));
    auto s2 = fs.next();
    ASSERT_EQ(s2.kind, FrameStream::Kind::Frame);
    EXPECT_EQ(frameCommandId(s2.frame), 0x0102);
    // After two steps both frames have been used up.
    EXPECT_TRUE(fs.empty());
}

TEST(FrameStream, GarbageDoesNotGrowMemory)
{
    std::mt19937 rng(3);
    FrameStream fs(false);
    std::vector<uint8_t> chunk(4096);
    // No lead-in at all.
    for (int i = 0; i < 256; ++i) {
        for (auto& b : chunk)
            b = static_cast<uint8_t>(rng() % 0x50);
        fs.append(chunk.data(), chunk.size());
        EXPECT_EQ(fs.next().kind, FrameStream::Kind::NeedMore);
    }
    // 256 chunks of 4096 bytes, 1 MiB in all, pass through. Storage must stay below 64 KiB plus
    // two chunks (73,728 bytes), while pending still counts every byte.
    EXPECT_LT(fs.storedBytes(), 64 * 1024 + 2 * chunk.size());
    EXPECT_EQ(fs.pending(), 256u * chunk.size());

    // A lead-in with a plausible length followed by a megabyte of garbage:
    // the segment is dropped whole when the next lead-in arrives.
    fs.clear();
    auto head = kel::makeFrame(0x0101);
    // The first 10 bytes of a frame: the lead-in, the length and part of the header, so the
    // decoder waits for the rest.
    fs.append(head.data(), 10);
    size_t total = 10;
    for (int i = 0; i < 256; ++i) {
        for (auto& b : chunk)
            b = static_cast<uint8_t>(rng() % 0x50);
        fs.append(chunk.data(), chunk.size());
        total += chunk.size();
        EXPECT_EQ(fs.next().kind, FrameStream::Kind::NeedMore);
    }
    EXPECT_LT(fs.storedBytes(), 64 * 1024 + 2 * chunk.size());
    const auto good = kt9test::goodFrame(0x0102, 0, rng);
    fs.append(good.data(), good.size());
    auto drop = fs.next();
    EXPECT_EQ(drop.kind, FrameStream::Kind::Dropped);
    // The drop covers the 10 header bytes plus 1,048,576 garbage bytes, 1,048,586 in all, even
    // though storage stayed bounded.
    EXPECT_EQ(drop.consumed, total);
    auto frame = fs.next();
    ASSERT_EQ(frame.kind, FrameStream::Kind::Frame);
    EXPECT_EQ(frameCommandId(frame.frame), 0x0102);
}
