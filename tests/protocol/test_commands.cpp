/*
 * Checks the byte layout of command frames and what the acknowledgement logger prints. The first
 * test builds every command record type from a table of factories and checks each frame's total
 * size, lead-in byte, header and payload offsets, version, flags and zero-filled payload. It then
 * spot-checks parameter writes, the sequence field, the gimbal write frames and derived direct
 * identifiers. The second test hands frames built by makeFrame to one DevAckID, with echo on or
 * off, and compares the captured log text.
 */
#include "codec/commandids.h"
#include "codec/commands.h"
#include "protocol/devackid.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

using namespace kel;

TEST(Commands, SizesLengthsAndPayloadOffsets)
{
    // One row per command type: a factory so each case gets a fresh frame, and the expected total
    // frame size in bytes.
    struct Case {
        const char* name;
        std::function<std::unique_ptr<cmd_base_t>()> make;
        int size;
    };
    const Case cases[] = {
        {"tagNoneParm", [] { return std::make_unique<cmd_t<vex::tagNoneParm>>(cmd::ReadVersions); }, 35},
        {"cmd_load_start", [] { return std::make_unique<cmd_t<cmd_load_start>>(0x0233); }, 38},
        {"cmd_load_end", [] { return std::make_unique<cmd_t<cmd_load_end>>(0x0240); }, 38},
        {"cmd_load_start_can", [] { return std::make_unique<cmd_t<cmd_load_start_can>>(0x0FA2); }, 40},
        {"cmd_load_end_can", [] { return std::make_unique<cmd_t<cmd_load_end_can>>(0x0FA6); }, 40},
        {"cmd_load_new_data", [] { return std::make_unique<cmd_t<cmd_load_new_data>>(0x2235); }, 85},
        {"cmd_load_data", [] { return std::make_unique<cmd_t<cmd_load_data>>(0x0235); }, 291},
        {"cmd_load_data_can", [] { return std::make_unique<cmd_t<cmd_load_data_can>>(0x0FA4); }, 293},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto command = c.make();
        // The size counts the whole frame, including the four bytes before the header.
        EXPECT_EQ(command->size(), c.size);
        EXPECT_EQ(command->header(), command->frame() + 4);
        EXPECT_EQ(command->payload(), command->frame() + 30);
        // The length field excludes those four bytes, so the tagNoneParm row gives 35 - 4 = 31.
        EXPECT_EQ(frameLength(command->header()), c.size - 4);
        EXPECT_EQ(command->frame()[0], 0x55);
        EXPECT_EQ(command->header()[kOffVersion], 1);
        EXPECT_EQ(readU16(command->header() + kOffFlags), 0x8000);
        // Every byte from the payload offset to the frame's end must start at zero, so a new
        // command carries no stale parameter bytes.
        for (int i = kOffPayload; i < c.size - 4; ++i)
            ASSERT_EQ(command->header()[i], 0) << i;
    }

    // Built directly rather than through a factory, to check the command identifier that
    // ReadVersions puts into the header.
    cmd_t<vex::tagNoneParm> read(cmd::ReadVersions);
    EXPECT_EQ(read.size(), 35);
    EXPECT_EQ(frameLength(read.header()), 31);
    EXPECT_EQ(read.commandId(), 0x02C0);
    EXPECT_EQ(read.payload()[0], 0);

    // Records land little-endian at the payload.
    cmd_t<cmd_load_start_can> start(cmd::CanStart);
    // moduleId takes two bytes and imageSize four, both little-endian: 3 becomes 3,0 and
    // 0x01020304 becomes 4,3,2,1.
    start.param()->moduleId = 3;
    start.param()->imageSize = 0x01020304;
    const uint8_t expected[] = {3, 0, 4, 3, 2, 1};
    EXPECT_EQ(std::memcmp(start.payload(), expected, sizeof expected), 0);
    // The sequence is written after the parameters and lands in the header, not the payload.
    start.setSequence(0x1234);
    EXPECT_EQ(readU16(start.header() + kOffSequence), 0x1234);

    // The write wrapper keeps the same framing: the length and identifier are read from the header
    // four bytes into the frame, and 162 - 4 = 158.
    DevCmdWriteT<cmd_gimbal_length> length(cmd::GimbalLength);
    DevCmdWriteT<cmd_gimbal_data> data(cmd::GimbalDataEnciphered);
    EXPECT_EQ(length.size(), 38);
    EXPECT_EQ(data.size(), 162);
    EXPECT_EQ(frameLength(data.frame() + 4), 158);
    EXPECT_EQ(frameCommandId(data.frame() + 4), 0x02B7);

    // The derived identifier depends on both arguments, so two combinations are pinned.
    EXPECT_EQ(cmd::direct(cmd::DirectData, 1), 0x1235);
    EXPECT_EQ(cmd::direct(cmd::DirectEndAck, 4), 0x4241);
}

TEST(DevAckIDLogger, EchoesResultsExceptSilentIds)
{
    // id is the frame identifier, payload becomes the frame body, echo is the logger setting for
    // this row, and line is the text the log must contain.
    struct Case {
        uint16_t id;
        std::vector<uint8_t> payload; // result byte first
        bool echo;
        const char* line; // nullptr: nothing logged
    };
    // The first two rows match the start and the end of the same log line separately; whatever
    // lies between them is not checked.
    const Case cases[] = {
        {cmd::LinkReply, {0x00}, true, "[RECV     @"},
        {cmd::LinkReply, {0x00}, true, "] ID : 0x0102  result 0x00\n"},
        {cmd::VersionsReply, {0xFE, 1, 2}, true, "] ID : 0x02C1  result 0xFE\n"},
        {cmd::LinkReply, {}, true, "] ID : 0x0102  result 0x00\n"}, // no payload, no result
        {cmd::LinkReply, {0x00}, false, nullptr},
        {cmd::DeviceStatus, {0x05}, true, nullptr},
        {cmd::DeviceReport21D, {0}, true, nullptr},
        {cmd::DeviceReport245, {0}, true, nullptr},
        {cmd::DeviceReport281, {0}, true, nullptr},
        {cmd::DeviceReport284, {0}, true, nullptr},
        {cmd::DeviceRecord602, {0}, true, nullptr},
        {cmd::CanDataAck, {0}, true, nullptr},
    };
    DevAckID logger;
    // Constructing the logger makes it the one DevAckID::instance returns, and echo starts on.
    EXPECT_EQ(DevAckID::instance(), &logger);
    EXPECT_TRUE(logger.echo());
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.id << " echo " << c.echo);
        // A new capture for each row, so each row's expectation sees only its own output.
        kt9test::LogCapture capture;
        logger.setEcho(c.echo);
        auto frame = makeFrame(c.id, c.payload.data(), static_cast<int>(c.payload.size()));
        DevEvent event;
        event.kind = kDevEventFrame;
        // The logger is given the frame from its header onward, past the lead-in, the same way a
        // received frame reaches it.
        event.data = frame.data() + kLeadInSize;
        logger.onDevEvent(&event);
        if (c.line)
            EXPECT_TRUE(capture.contains(c.line)) << capture.text();
        else
            EXPECT_EQ(capture.text(), "");
    }
    // Link events are not frames.
    kt9test::LogCapture capture;
    logger.setEcho(true);
    DevEvent connected;
    // A connection event carries no frame, and the logger must print nothing for it even with echo
    // on.
    connected.kind = kDevEventConnected;
    logger.onDevEvent(&connected);
    EXPECT_EQ(capture.text(), "");
}
