// The packet builders on their own: for each form and the image sizes where
// blocks begin and end, the data packets must carry the image back exactly
// (zero-padded), the start and end the lengths the module checks, and every
// packet the reply that releases it. Firmware files: reading and refusals.

#include "support/logcapture.h"
#include "upgrade/upgradefile.h"
#include "upgrade/upgradepackets.h"
#include "upgradetestutil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <ostream>

using kel::UpgradeForm;
using kel::UpgradePacket;

namespace {

// The frame starts with kLeadInSize bytes of lead-in, and the payload starts kOffPayload bytes
// after that. The pointer refers into p.frame, so it is valid only while the packet lives.
const uint8_t* payloadOf(const UpgradePacket& p)
{
    return p.frame.data() + kel::kLeadInSize + kel::kOffPayload;
}

// Expected command and reply ids for start, data and end packets, their frame sizes, where the
// image bytes begin in a data payload, and the block length.
struct FormLayout {
    uint16_t start, startAck, data, dataAck, end, endAck;
    size_t startSize, dataSize;
    size_t dataOffset; // of the image bytes within a data payload
    size_t block;
};

// The identifiers as the module documents them, not as upgradeids computes them.
const FormLayout kMcDirect{0x0233, 0x0234, 0x0235, 0x0236, 0x0240, 0x0241, 38, 291, 1, 256};
// CAN frames are two bytes longer than direct ones (40 vs 38, 293 vs 291), and the image starts at
// payload byte 3 instead of 1, because the module and subId follow the flag (checked below).
const FormLayout kCan{0x0FA2, 0x0FA3, 0x0FA4, 0x0FA5, 0x0FA6, 0x0FA7, 40, 293, 3, 256};

// blocks is imageSize rounded up to whole 256-byte blocks. For 3 * 256 + 5 = 773 bytes that is 4
// blocks, the last holding 5 image bytes and 251 zeros.
struct SizeCase {
    const char* name;
    size_t imageSize;
    size_t blocks; // of 256 bytes
};

void PrintTo(const SizeCase& c, std::ostream* os)
{
    *os << c.name;
}

// The sizes sit on block edges: nothing, one byte, exactly one block, and one byte past it.
const SizeCase kSizes[] = {
    {"Empty", 0, 0}, {"OneByte", 1, 1}, {"OneBlock", 256, 1}, {"OneBlockAndOne", 257, 2}, {"Several", 3 * 256 + 5, 4},
};

class BlockForms : public ::testing::TestWithParam<SizeCase> {};

// Checks one direct or CAN packet list against the layout; `module` and
// `subId` are looked for only where the form carries them.
void expectBlockPackets(const std::vector<UpgradePacket>& packets, const FormLayout& f, const SizeCase& c,
                        const std::vector<uint8_t>& image, uint8_t flag, bool can)
{
    // There is one start packet, one data packet per block and one end packet, so an empty image
    // gives just the start and the end.
    ASSERT_EQ(packets.size(), c.blocks + 2);
    std::vector<uint8_t> carried;
    for (size_t i = 0; i < packets.size(); ++i) {
        SCOPED_TRACE(i);
        const UpgradePacket& p = packets[i];
        const bool first = i == 0, last = i + 1 == packets.size();
        EXPECT_EQ(p.commandId(), first ? f.start : last ? f.end : f.data);
        EXPECT_EQ(p.ackId, first ? f.startAck : last ? f.endAck : f.dataAck);
        ASSERT_EQ(p.frame.size(), first || last ? f.startSize : f.dataSize);
        // The first 16-bit field after the lead-in holds the frame length without the lead-in.
        EXPECT_EQ(kel::readU16(p.frame.data() + kel::kLeadInSize), p.frame.size() - kel::kLeadInSize);
        // The builders leave the sequence field at 0.
        EXPECT_EQ(kel::readU16(p.frame.data() + kel::kLeadInSize + kel::kOffSequence), 0) << "numbered when sent";
        const uint8_t* payload = payloadOf(p);
        if (first || last) {
            if (can) {
                // In CAN start and end packets the module (3) and subId (7) given at the call come
                // first, so the declared size is read at offset 2.
                EXPECT_EQ(payload[0], 3);
                EXPECT_EQ(payload[1], 7);
            }
            const uint32_t declared = kel::readU32(payload + (can ? 2 : 0));
            // The start declares the real image size, and the end declares the padded total. For
            // 257 bytes that is 257 at the start and 512 at the end.
            EXPECT_EQ(declared, first ? c.imageSize : c.blocks * 256) << "start: image size; end: blocks x 256";
        } else {
            EXPECT_EQ(payload[0], flag);
            if (can) {
                EXPECT_EQ(payload[1], 3);
                EXPECT_EQ(payload[2], 7);
            }
            // Collects exactly one block from each data payload, beginning at the form's data
            // offset, so any bytes after the block are not compared.
            carried.insert(carried.end(), payload + f.dataOffset, payload + f.dataOffset + f.block);
        }
    }
    // The expected bytes are the image zero-padded to whole blocks, which is what the data packets
    // must carry back.
    std::vector<uint8_t> padded = image;
    padded.resize(c.blocks * 256, 0);
    EXPECT_EQ(carried, padded);
}

TEST_P(BlockForms, DirectCarriesTheImageInZeroPaddedBlocks)
{
    const SizeCase& c = GetParam();
    const auto image = kt9test::makeImage(c.imageSize);
    // Both flag values are tried, and each must show up as the first byte of every data payload.
    for (const uint8_t flag : {0, 1}) {
        SCOPED_TRACE(int(flag));
        kel::UpgradeIds ids;
        // directUpgradeIds fills in the ids for the MC module, which kMcDirect then checks against
        // independently written values.
        ASSERT_TRUE(kel::directUpgradeIds(kel::kModuleMc, ids));
        expectBlockPackets(kel::directPackets(image.data(), image.size(), ids, flag), kMcDirect, c, image, flag, false);
    }
}

TEST_P(BlockForms, CanCarriesModuleAndSubIdInEveryPacket)
{
    const SizeCase& c = GetParam();
    const auto image = kt9test::makeImage(c.imageSize);
    expectBlockPackets(kel::canPackets(image.data(), image.size(), 3, 7, 1), kCan, c, image, 1, true);
}

TEST_P(BlockForms, VerifyBlockIsTheLastBlockZeroPadded)
{
    const SizeCase& c = GetParam();
    const auto image = kt9test::makeImage(c.imageSize);
    // An empty image has no blocks, so the expected block stays all zeros. For 257 bytes it holds
    // byte 256 followed by 255 zeros.
    std::vector<uint8_t> expected(256, 0);
    if (c.blocks > 0)
        std::copy(image.begin() + static_cast<long>((c.blocks - 1) * 256), image.end(), expected.begin());
    const auto block = kel::lastImageBlock(image.data(), image.size());
    EXPECT_EQ(std::vector<uint8_t>(block.begin(), block.end()), expected);
}

INSTANTIATE_TEST_SUITE_P(Sizes, BlockForms, ::testing::ValuesIn(kSizes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GimbalForm, LengthThenChunksEachReleasedByNextAndTheLastByDone)
{
    const struct {
        size_t size, chunks;
    } cases[] = {{0, 0}, {1, 1}, {128, 1}, {129, 2}, {3 * 128 + 5, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const auto image = kt9test::makeImage(c.size);
        const auto packets = kel::gimbalPackets(image.data(), image.size());
        // The length packet is followed by one packet per chunk, with no separate end packet.
        ASSERT_EQ(packets.size(), c.chunks + 1);
        EXPECT_EQ(packets[0].commandId(), 0x02B2);
        ASSERT_EQ(packets[0].frame.size(), 38u);
        EXPECT_EQ(kel::readU32(payloadOf(packets[0])), c.size);
        // The device answers "done" to the packet that completes the image,
        // which for an empty image is the length itself.
        EXPECT_EQ(packets[0].ackId, c.chunks == 0 ? 0x02B6 : 0x02B3);
        std::vector<uint8_t> carried;
        for (size_t i = 1; i < packets.size(); ++i) {
            EXPECT_EQ(packets[i].commandId(), 0x02B7);
            // Each chunk is released by a "next" reply, except the last one, which is released by
            // "done".
            EXPECT_EQ(packets[i].ackId, i + 1 == packets.size() ? 0x02B6 : 0x02B5);
            ASSERT_EQ(packets[i].frame.size(), 162u);
            carried.insert(carried.end(), payloadOf(packets[i]), payloadOf(packets[i]) + 128);
        }
        std::vector<uint8_t> padded = image;
        padded.resize(c.chunks * 128, 0);
        EXPECT_EQ(carried, padded);
    }
}

TEST(Records, EachRecordVerbatimThenTheZeroRecordAndTheEnd)
{
    kel::UpgradeIds ids;
    ASSERT_TRUE(kel::directUpgradeIds(kel::kModulePitch, ids));
    // Addresses are not looked at: a gap between records travels as it is.
    kel::RecordSlot low{}, high{};
    low = {0x02, 0x00, 0x10, 0x00, 0xAA, 0xBB, 0x99};
    high = {0x01, 0x80, 0x00, 0x00, 0xCC, 0xB3};
    for (const auto& records : {std::vector<kel::RecordSlot>{}, std::vector<kel::RecordSlot>{low, high}}) {
        SCOPED_TRACE(records.size());
        // The arguments are the records, the size of the text (1234), the ids and the flag 1.
        const auto packets = kel::recordPackets(records, 1234, ids, 1);
        // The packets are a start, one per record, an all-zero record and an end, which is three
        // more than the number of records.
        ASSERT_EQ(packets.size(), records.size() + 3);
        EXPECT_EQ(packets.front().commandId(), 0x2233);
        EXPECT_EQ(kel::readU32(payloadOf(packets.front())), 1234u) << "the size of the text";
        EXPECT_EQ(packets.back().commandId(), 0x2240);
        EXPECT_EQ(packets.back().ackId, 0x2241);
        // Each real record counts as 50 bytes, so two records declare 100.
        EXPECT_EQ(kel::readU32(payloadOf(packets.back())), records.size() * 50) << "the zero record not counted";
        for (size_t i = 1; i + 1 < packets.size(); ++i) {
            const UpgradePacket& p = packets[i];
            ASSERT_EQ(p.frame.size(), 85u);
            EXPECT_EQ(p.commandId(), 0x2235);
            EXPECT_EQ(p.ackId, 0x2236);
            EXPECT_EQ(payloadOf(p)[0], 1);
            // The packet after the last real record carries an all-zero slot.
            const kel::RecordSlot expected = i - 1 < records.size() ? records[i - 1] : kel::RecordSlot{};
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), payloadOf(p) + 1)) << "record " << i;
        }
    }
}

TEST(ImagePackets, TargetChoosesTheFormAndAModuleWithoutDirectFormGetsNothing)
{
    const auto image = kt9test::makeImage(300);
    std::vector<UpgradePacket> out;
    // The target lists the module, the subId, the form and the flag. The flag shows up as the
    // first byte of the first data packet.
    EXPECT_TRUE(kel::imagePackets(image.data(), image.size(), {12, 0, UpgradeForm::Direct, 1}, out));
    EXPECT_EQ(out.front().commandId(), 0x1233);
    EXPECT_EQ(payloadOf(out[1])[0], 1);
    EXPECT_TRUE(kel::imagePackets(image.data(), image.size(), {3, 4, UpgradeForm::Can, 0}, out));
    EXPECT_EQ(out.front().commandId(), 0x0FA2);
    EXPECT_EQ(payloadOf(out.front())[1], 4);
    EXPECT_TRUE(kel::imagePackets(image.data(), image.size(), {2, 0, UpgradeForm::Gimbal, 0}, out));
    // 300 bytes make chunks of 128, 128 and 44, plus the length packet, which is four packets.
    EXPECT_EQ(out.size(), 4u);
    // Module 3 has no direct form, so the call fails and leaves the list empty instead of keeping
    // the gimbal packets from the previous call.
    EXPECT_FALSE(kel::imagePackets(image.data(), image.size(), {3, 0, UpgradeForm::Direct, 0}, out));
    EXPECT_TRUE(out.empty());
}

// ---------------------------------------------------------- firmware files

TEST(FirmwareFiles, UnreadableOrOversizedFilesAreRefusedWithTheirLine)
{
    kt9test::LogCapture logs;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString good = dir.filePath("fw.bin");
    ASSERT_TRUE(kt9test::writeBytes(good, kt9test::makeImage(11)));
    // A limit equal to the file's 11 bytes is accepted, and one byte less is refused. A missing
    // path and a folder both fail to open.
    const struct {
        const char* name;
        QString path;
        qint64 limit;
        kel::FirmwareFile::Status status;
        std::string line; // empty: prepared
    } cases[] = {
        {"read", good, 11, kel::FirmwareFile::kRead, ""},
        {"one byte over the limit", good, 10, kel::FirmwareFile::kTooLarge,
         "Image " + good.toStdString() + " is larger than 10 bytes"},
        {"missing", dir.filePath("none.bin"), 100, kel::FirmwareFile::kOpenFailed, "Open File Error !"},
        {"a folder", dir.path(), 100, kel::FirmwareFile::kOpenFailed, "Open File Error !"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        logs.clear();
        const kel::FirmwareFile file = kel::readFirmwareFile(c.path, c.limit);
        EXPECT_EQ(file.status, c.status);
        std::vector<UpgradePacket> packets;
        // The packets are prepared only from a file that was read. On a refusal the file's own
        // line is logged. The 11-byte image makes one block, and so three packets.
        const bool prepared = kel::prepareFilePackets(file, c.path, kel::kModuleMc, false, c.limit, packets);
        EXPECT_EQ(prepared, c.line.empty());
        EXPECT_EQ(packets.size(), prepared ? 3u : 0u);
        if (!c.line.empty())
            EXPECT_TRUE(logs.contains(c.line)) << logs.text();
        else
            EXPECT_TRUE(logs.contains("Total :3,data Len: 256")) << logs.text();
    }
}

} // namespace
