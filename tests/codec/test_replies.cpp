// The reply check and the typed reply decoders built on it.

#include "codec/commandids.h"
#include "codec/framecodec.h"
#include "codec/replycheck.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace kel;

TEST(ReplyCheck, IdentifierAndLength)
{
    kt9test::LogCapture capture;
    const uint8_t data[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8}; // result byte + 8 data bytes
    auto reply = makeFrame(cmd::CmuVersionsReply, data, 9);
    const uint8_t* h = reply.data() + 4;
    ASSERT_EQ(frameLength(h), 39);

    uint8_t out[8] = {};
    EXPECT_TRUE(decodeReply(h, cmd::CmuVersionsReply, out, 8));
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[7], 8);
    EXPECT_EQ(capture.text(), "");

    // Another reply's identifier: silent.
    uint8_t untouched[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    EXPECT_FALSE(decodeReply(h, cmd::VersionsReply, untouched, 16));
    EXPECT_EQ(capture.text(), "");

    // The right identifier with a length of 40: rejected with the line, record unchanged.
    auto longer = makeFrame(cmd::CmuVersionsReply, data, 9);
    longer.push_back(0);
    writeU16(longer.data() + 4, 40);
    EXPECT_FALSE(decodeReply(longer.data() + 4, cmd::CmuVersionsReply, untouched, 8));
    EXPECT_EQ(untouched[0], 9);
    EXPECT_TRUE(capture.contains("[Protocol @")) << capture.text();
    EXPECT_TRUE(capture.contains("] Ack Len:40,desire Len:39 ,ID = 0x1245\n")) << capture.text();

    struct Versions {
        uint8_t bytes[8];
    } record{};
    EXPECT_TRUE(decodeReply(h, cmd::CmuVersionsReply, record));
    EXPECT_EQ(record.bytes[3], 4);
}
