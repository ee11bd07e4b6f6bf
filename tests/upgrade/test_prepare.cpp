// Preparation: the packets every start operation queues, before anything is
// sent (the engine sits on the null channel, which takes no frames).

#include "config/qappmodel.h"
#include "support/logcapture.h"
#include "upgrade/devupgrade.h"
#include "upgradetestutil.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstring>
#include <ostream>

using kel::DevUpgrade;
using kt9test::parseSent;
using kt9test::SentFrame;

namespace {

// Checks what each upgrade start method of DevUpgrade queues before any frame leaves. It does this
// by parsing engine.queuedPackets(), or queuedGimbalPackets(), with parseSent and comparing ids,
// sizes and payload bytes against the source image or record text. The Prepare fixture gives each
// test a fresh engine wired to the current device I/O, a temporary directory and a log capture, so
// tests also check log lines and the engine's isUpgrading and isIdle state. Binary files become
// zero-padded 256-byte blocks, record files one 50-byte slot per line plus a trailing zero slot,
// buffers the direct or CAN form, and the gimbal form 128-byte chunks. Further cases cover damaged
// or missing input, refusal while an upgrade runs, and the progress figure.
std::vector<SentFrame> queued(const DevUpgrade& engine)
{
    std::vector<SentFrame> out;
    for (const auto& bytes : engine.queuedPackets())
        out.push_back(parseSent(bytes));
    return out;
}

// Reduces frames to their ids so that a whole queue's order can be compared in one assertion.
std::vector<uint16_t> idsOf(const std::vector<SentFrame>& frames)
{
    std::vector<uint16_t> ids;
    for (const auto& f : frames)
        ids.push_back(f.id);
    return ids;
}

// By member order, LogCapture is constructed before the engine and destroyed after it, and each
// test gets its own directory and engine.
class Prepare : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without a valid temporary directory every file write below would fail, so the test stops
        // here.
        ASSERT_TRUE(dir.isValid());
        kt9test::wireEffects(engine, *kel::currentDevIo());
    }
    // Paths are built inside the temporary directory with the case's name as written, so letter
    // case such as FW.ENC reaches the engine unchanged.
    QString file(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }

    kt9test::LogCapture logs;
    QTemporaryDir dir;
    DevUpgrade engine;
};

// ---------------------------------------------------------- binary files

struct BinaryCase {
    const char* name;
    const char* fileName;
    // Byte count of the generated image; it is also the length the start packet must carry.
    int imageSize;
    // Selects upgradeCmu over upgradeMc, which moves every id up by 0x1000.
    bool cmu;
    std::vector<uint16_t> ids;
    // Length the end packet must carry: blocks of 256 times 256, so 513 bytes gives 3 blocks and
    // 768.
    uint32_t endLength;
    // Expected first payload byte of every data packet; the cases give 1 for .enc names of either
    // case and 0 for .bin.
    uint8_t flag;
};

// Lets gtest name a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const BinaryCase& c, std::ostream* os)
{
    *os << c.name;
}

class PrepareBinary : public Prepare, public ::testing::WithParamInterface<BinaryCase> {};

TEST_P(PrepareBinary, QueuesStartDataEnd)
{
    const BinaryCase& c = GetParam();
    const auto image = kt9test::makeImage(static_cast<size_t>(c.imageSize));
    ASSERT_TRUE(kt9test::writeBytes(file(c.fileName), image));
    if (c.cmu)
        engine.upgradeCmu(file(c.fileName));
    else
        engine.upgradeMc(file(c.fileName));

    const auto frames = queued(engine);
    // ASSERT rather than EXPECT, because front(), back() and the indexed frames below are only
    // meaningful once the count matches.
    ASSERT_EQ(idsOf(frames), c.ids);
    // Start and end frames are both 38 bytes; they differ in the 32-bit value read from the
    // payload start.
    EXPECT_EQ(frames.front().size(), 38);
    EXPECT_EQ(kel::readU32(frames.front().payload()), static_cast<uint32_t>(c.imageSize)) << "start: image size";
    EXPECT_EQ(frames.back().size(), 38);
    EXPECT_EQ(kel::readU32(frames.back().payload()), c.endLength) << "end: blocks x 256";
    // Every frame between start and end is one data block; frame i holds the image bytes from
    // (i-1)*256, so with 513 bytes frame 3 holds one real byte and 255 zeros.
    for (size_t i = 1; i + 1 < frames.size(); ++i) {
        SCOPED_TRACE(i);
        const SentFrame& data = frames[i];
        ASSERT_EQ(data.size(), 291);
        EXPECT_EQ(data.payload()[0], c.flag);
        std::vector<uint8_t> expected(256, 0);
        const size_t offset = (i - 1) * 256;
        // std::min keeps the copy inside the image for a short last block; the rest of expected
        // stays zero, the padding the test requires.
        std::memcpy(expected.data(), image.data() + offset, std::min<size_t>(256, image.size() - offset));
        EXPECT_EQ(std::vector<uint8_t>(data.payload() + 1, data.payload() + 257), expected);
    }
    // CMU ids are the main controller's ids with 0x1000 added, as the CmuEnciphered start id
    // 0x1233 shows.
    const uint16_t base = c.cmu ? 0x1000 : 0;
    // The summary line counts every queued frame, start and end included, and gives the padded
    // length.
    EXPECT_TRUE(logs.contains("Total :" + std::to_string(frames.size()) + ",data Len: " + std::to_string(c.endLength)));
    EXPECT_TRUE(engine.isUpgrading());
    EXPECT_FALSE(engine.isIdle());
    EXPECT_EQ(frames.front().id, base | 0x0233);
}

// Exactly512 needs no padding, OneByteOver needs a third block, and Empty queues only start and
// end with length 0. The two CMU cases check that an .enc extension sets the flag whatever its
// letter case.
INSTANTIATE_TEST_SUITE_P(
    Files, PrepareBinary,
    ::testing::Values(BinaryCase{"Exactly512", "fw.bin", 512, false, {0x0233, 0x0235, 0x0235, 0x0240}, 512, 0},
                      BinaryCase{"OneByteOver", "fw.bin", 513, false, {0x0233, 0x0235, 0x0235, 0x0235, 0x0240}, 768, 0},
                      BinaryCase{"Empty", "fw.bin", 0, false, {0x0233, 0x0240}, 0, 0},
                      BinaryCase{"CmuEnciphered", "fw.enc", 300, true, {0x1233, 0x1235, 0x1235, 0x1240}, 512, 1},
                      BinaryCase{"UpperCaseEnc", "FW.ENC", 256, true, {0x1233, 0x1235, 0x1240}, 256, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------- record files

struct RecordCase {
    const char* name;
    // Pointer to the DevUpgrade start method under test, called as (engine.*op).
    void (DevUpgrade::*op)(const QString&);
    // Value ORed into every id for that axis.
    uint16_t base;
    const char* fileName;
    // Expected flag; only the .enc name gives 1.
    uint8_t flag;
};

TEST_F(Prepare, RecordFileQueuesOneDecodedPacketPerLineAndTheTrailingZeroPacket)
{
    const RecordCase cases[] = {{"PITCH", &DevUpgrade::upgradePitch, 0x2000, "p.hex", 0},
                                {"ROLL", &DevUpgrade::upgradeRoll, 0x3000, "r.enc", 1},
                                {"YAW", &DevUpgrade::upgradeYaw, 0x4000, "y.HEX", 0}};
    // 40 bytes in lines of 16: the address record, three data records, the end record.
    const std::string text = kt9test::toIntelHex(kt9test::makeImage(40), 0x08000000, 16);
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(kt9test::writeText(file(c.fileName), text));
        // Each pass clears the log and resets the engine first, so lines and packets from the
        // previous axis cannot satisfy this one's checks.
        logs.clear();
        engine.reset();
        (engine.*c.op)(file(c.fileName));

        const auto frames = queued(engine);
        // Start, five record packets, one trailing zero packet and end make eight ids.
        const std::vector<uint16_t> ids = {
            uint16_t(c.base | 0x0233), uint16_t(c.base | 0x0235), uint16_t(c.base | 0x0235), uint16_t(c.base | 0x0235),
            uint16_t(c.base | 0x0235), uint16_t(c.base | 0x0235), uint16_t(c.base | 0x0235), uint16_t(c.base | 0x0240)};
        ASSERT_EQ(idsOf(frames), ids);
        // For record files the start length is the text file's byte count, CR LF pairs included,
        // not the decoded data size.
        EXPECT_EQ(kel::readU32(frames.front().payload()), text.size()) << "start: the file size";
        EXPECT_EQ(kel::readU32(frames.back().payload()), 5u * 50) << "end: record lines x 50, not the zero packet";

        // Walks the text line by line: lineStart + 1 skips the colon and lineEnd excludes the CR
        // LF, so each line is bare hex digits. Each digit pair becomes one byte of the 50-byte
        // slot, which stays zero after the record ends.
        size_t lineStart = 0;
        for (int i = 1; i <= 5; ++i) {
            const size_t lineEnd = text.find("\r\n", lineStart);
            const std::string line = text.substr(lineStart + 1, lineEnd - lineStart - 1);
            lineStart = lineEnd + 2;
            const SentFrame& f = frames[static_cast<size_t>(i)];
            ASSERT_EQ(f.size(), 85);
            EXPECT_EQ(f.payload()[0], c.flag);
            std::vector<uint8_t> expected(50, 0);
            for (size_t k = 0; k < line.size() / 2; ++k)
                expected[k] = static_cast<uint8_t>(std::stoi(line.substr(2 * k, 2), nullptr, 16));
            EXPECT_EQ(std::vector<uint8_t>(f.payload() + 1, f.payload() + 51), expected) << "line " << i;
        }
        // Frame 6 is the zero packet queued after the end record, and it still carries the flag.
        const SentFrame& trailing = frames[6];
        EXPECT_EQ(trailing.payload()[0], c.flag);
        EXPECT_EQ(std::vector<uint8_t>(trailing.payload() + 1, trailing.payload() + 51), std::vector<uint8_t>(50, 0));
        EXPECT_TRUE(logs.contains("Read END !!"));
        EXPECT_TRUE(logs.contains("Total :8,data Len: 250"));
    }
}

TEST_F(Prepare, DamagedRecordFilesAreRefusedWithTheLine)
{
    const std::string good = kt9test::toIntelHex(kt9test::makeImage(20), 0, 16);
    const struct {
        const char* name;
        std::string text;
        const char* message;
    } cases[] = {
        {"record after a blank line", ":0400000001020304F2\r\n\r\n" + good, "after the end of the records on line 2"},
        {"record of 51 bytes", ":" + std::string(102, 'A') + "\r\n", "longer than 50 bytes"},
        {"no hexadecimal digit", ":04000000010G0304F2\r\n", "no hexadecimal digit in the record on line 1"},
        {"odd digit count", ":0400000001020304F\r\n", "odd number of digits in the record on line 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(kt9test::writeText(file("bad.hex"), c.text));
        logs.clear();
        engine.upgradePitch(file("bad.hex"));
        EXPECT_TRUE(logs.contains(c.message)) << logs.text();
        // A refused file leaves no partial queue behind and never starts the upgrade.
        EXPECT_TRUE(engine.queuedPackets().empty());
        EXPECT_FALSE(engine.isUpgrading()) << "nothing is sent";
    }
}

TEST_F(Prepare, LongestRecordAndALastLineWithoutLineEndAreKept)
{
    // 45 data bytes make a 50-byte record: the largest that fits its slot.
    const auto data = kt9test::makeImage(45);
    // The record is address 0x0100, type 0x00, holding all 45 data bytes.
    std::string text = kt9test::hexRecord(0x00, 0x0100, data.data(), data.size());
    text += ":00000001FF"; // no CR LF at the end of the file
    ASSERT_TRUE(kt9test::writeText(file("long.hex"), text));
    engine.upgradeYaw(file("long.hex"));
    const auto frames = queued(engine);
    // Start, the data record, the end-of-file record read without a line end, the trailing zero
    // packet and end make five frames.
    ASSERT_EQ(frames.size(), 5u);
    // Payload byte 0 is the flag, so the record's count byte sits at 1 and its data starts at 5,
    // after two address bytes and the type.
    EXPECT_EQ(frames[1].payload()[1], 45);
    EXPECT_EQ(std::vector<uint8_t>(frames[1].payload() + 5, frames[1].payload() + 50), data);
    EXPECT_EQ(frames[2].payload()[4], 0x01) << "end-of-file record, type byte";
    // Two record lines at 50 bytes each give 100.
    EXPECT_EQ(kel::readU32(frames.back().payload()), 100u);
}

TEST_F(Prepare, MissingFileAndEmptyPathSendNothingAndStayBusy)
{
    // A missing file is logged and queues nothing, yet the engine does not go back to idle.
    engine.upgradeMc(file("missing.bin"));
    EXPECT_TRUE(logs.contains("Open File Error !"));
    EXPECT_TRUE(engine.queuedPackets().empty());
    EXPECT_FALSE(engine.isUpgrading());
    EXPECT_FALSE(engine.isIdle()) << "the caller's stall time-out ends the wait";

    logs.clear();
    // An empty path logs no open error, and the shared model's work state stays idle.
    engine.upgradeCmu(QString());
    EXPECT_FALSE(logs.contains("Open File Error !"));
    EXPECT_FALSE(engine.isIdle());
    EXPECT_EQ(qAppModel::instance().workState(), qAppModel::kWorkIdle);

    // Neither counts as a running upgrade: the next file is taken.
    ASSERT_TRUE(kt9test::writeBytes(file("fw.bin"), kt9test::makeImage(10)));
    // A 10-byte image fills one block, so start, one data packet and end make three.
    engine.upgradeMc(file("fw.bin"));
    EXPECT_EQ(engine.queuedPackets().size(), 3u);
}

// ---------------------------------------------------------- buffers

TEST_F(Prepare, BufferDirectAndCanForms)
{
    const auto image = kt9test::makeImage(600);

    // Target (12, 0, 1) sends the buffer in the direct form with CMU ids; 600 bytes make three
    // blocks, so the end length is 768.
    engine.setTarget(12, 0, 1);
    engine.upgradeFromBuffer(image.data(), 600, 1);
    auto frames = queued(engine);
    EXPECT_EQ(idsOf(frames), (std::vector<uint16_t>{0x1233, 0x1235, 0x1235, 0x1235, 0x1240}));
    EXPECT_EQ(kel::readU32(frames[0].payload()), 600u);
    EXPECT_EQ(frames[3].payload()[0], 1) << "the caller's flag";
    EXPECT_EQ(kel::readU32(frames[4].payload()), 768u);
    // The buffer summary line uses its own spacing and wording, unlike the file form's "Total
    // :N,data Len: ".
    EXPECT_TRUE(logs.contains("Total :5 ,fw Len:600"));

    engine.reset();
    // Module 3 with second value 5 and last value 0 gives the CAN form. Start and end put the two
    // target bytes before the length and are 40 bytes; each data frame carries flag, both target
    // bytes and a 256-byte block, 293 bytes.
    engine.setTarget(3, 5, 0);
    engine.upgradeFromBuffer(image.data(), 600, 1);
    frames = queued(engine);
    ASSERT_EQ(idsOf(frames), (std::vector<uint16_t>{0x0FA2, 0x0FA4, 0x0FA4, 0x0FA4, 0x0FA6}));
    EXPECT_EQ(frames[0].size(), 40);
    EXPECT_EQ(frames[0].payload()[0], 3);
    EXPECT_EQ(frames[0].payload()[1], 5);
    EXPECT_EQ(kel::readU32(frames[0].payload() + 2), 600u);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(frames[i].size(), 293);
        EXPECT_EQ(frames[i].payload()[0], 1);
        EXPECT_EQ(frames[i].payload()[1], 3);
        EXPECT_EQ(frames[i].payload()[2], 5);
    }
    // The third block holds 600 - 512 = 88 image bytes, followed by padding.
    EXPECT_EQ(std::vector<uint8_t>(frames[3].payload() + 3, frames[3].payload() + 3 + 88),
              std::vector<uint8_t>(image.begin() + 512, image.end()));
    EXPECT_EQ(frames[3].payload()[3 + 88], 0) << "zero-padded last block";
    EXPECT_EQ(frames[4].size(), 40);
    EXPECT_EQ(kel::readU32(frames[4].payload() + 2), 768u);

    // A module without a direct form is not sent in it.
    engine.reset();
    logs.clear();
    // Only the last argument differs from the CAN case. Module 3 lacks a direct form, so nothing
    // is queued and the engine is idle again at once, unlike after a missing file.
    engine.setTarget(3, 0, 1);
    engine.upgradeFromBuffer(image.data(), 600, 1);
    EXPECT_TRUE(engine.queuedPackets().empty());
    EXPECT_TRUE(engine.isIdle());
    EXPECT_TRUE(logs.contains("module 3 has no direct form"));
}

TEST_F(Prepare, GimbalFormQueuesLengthThenChunksOf128)
{
    const auto image = kt9test::makeImage(300);
    // The gimbal form fills a queue of its own, so the ordinary queue must stay empty.
    engine.setTarget(2, 0, 1);
    engine.upgradeGimbal(image.data(), 300);
    EXPECT_TRUE(engine.queuedPackets().empty());
    std::vector<SentFrame> frames;
    for (const auto& bytes : engine.queuedGimbalPackets())
        frames.push_back(parseSent(bytes));
    // 300 bytes make three 128-byte chunks after the length packet; the last, in a 162-byte frame,
    // starts at image byte 256 with 44 image bytes and 84 zeros.
    ASSERT_EQ(idsOf(frames), (std::vector<uint16_t>{0x02B2, 0x02B7, 0x02B7, 0x02B7}));
    EXPECT_EQ(frames[0].size(), 38);
    EXPECT_EQ(kel::readU32(frames[0].payload()), 300u);
    EXPECT_EQ(frames[3].size(), 162);
    EXPECT_EQ(std::vector<uint8_t>(frames[3].payload(), frames[3].payload() + 44),
              std::vector<uint8_t>(image.begin() + 256, image.end()));
    EXPECT_EQ(std::vector<uint8_t>(frames[3].payload() + 44, frames[3].payload() + 128), std::vector<uint8_t>(84, 0));
    EXPECT_TRUE(logs.contains("Total :4 ,fw Len:300"));
    // Starting the gimbal form sets the shared model to upgrading, and reset() puts it back to
    // idle.
    EXPECT_EQ(qAppModel::instance().workState(), qAppModel::kWorkUpgrading);
    engine.reset();
    EXPECT_EQ(qAppModel::instance().workState(), qAppModel::kWorkIdle);
}

// ---------------------------------------------------------- refusal while running

TEST_F(Prepare, StartWhileAnUpgradeRunsIsRefusedWithALogLine)
{
    ASSERT_TRUE(kt9test::writeBytes(file("mc.bin"), kt9test::makeImage(300)));
    ASSERT_TRUE(kt9test::writeBytes(file("cmu.bin"), kt9test::makeImage(300)));
    engine.upgradeMc(file("mc.bin"));
    const auto before = engine.queuedPackets();
    // 300 bytes give start, two data blocks and end.
    ASSERT_EQ(before.size(), 4u);

    const auto image = kt9test::makeImage(100);
    // Every other start form is tried while the first runs; none may touch its queue or fill the
    // gimbal queue.
    logs.clear();
    engine.upgradeCmu(file("cmu.bin"));
    engine.upgradeFromBuffer(image.data(), 100, 1);
    engine.upgradeGimbal(image.data(), 100);
    EXPECT_EQ(engine.queuedPackets(), before) << "the running upgrade is untouched";
    EXPECT_TRUE(engine.queuedGimbalPackets().empty());
    EXPECT_TRUE(logs.contains("Upgrade refused: an upgrade of module 1 is under way")) << logs.text();
    EXPECT_TRUE(logs.contains("Gimbal upgrade refused"));

    // finish(false) ends the running upgrade as a failure, after which a new start is taken.
    engine.finish(false);
    engine.upgradeCmu(file("cmu.bin"));
    EXPECT_EQ(parseSent(engine.queuedPackets().front()).id, 0x1233) << "taken once the first one ended";
}

// ---------------------------------------------------------- progress

TEST(Progress, FigureFromRemainingPackets)
{
    // The cases pin the rounding. The figure is rounded up from the share sent, so 296 of 300 sent
    // (98.7) shows 99 and 1 of 300 sent shows 1. It is held at 99 while any packet remains, so 299
    // of 300 sent shows 99 and not 100. A total of zero counts as done.
    const struct {
        int remaining, total, figure;
    } cases[] = {
        {10, 10, 0},  {9, 10, 10},   {1, 10, 90},   {0, 10, 100},  {1, 300, 99}, {3, 300, 99},
        {4, 300, 99}, {299, 300, 1}, {300, 300, 0}, {0, 300, 100}, {0, 0, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.remaining) + " of " + std::to_string(c.total));
        EXPECT_EQ(DevUpgrade::progressFigure(c.remaining, c.total), c.figure);
    }
}

} // namespace
