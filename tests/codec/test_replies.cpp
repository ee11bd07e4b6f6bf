// The reply check and the typed reply decoders built on it.

#include "codec/commandids.h"
#include "codec/framecodec.h"
#include "codec/replies/calistatus.h"
#include "codec/replies/camerastate.h"
#include "codec/replies/channels.h"
#include "codec/replies/gimbalsets.h"
#include "codec/replies/versions.h"
#include "codec/replycheck.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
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

namespace {

// A reply as the channel delivers it (from its length field): result byte 0,
// then `data`. Its length field always agrees with its size, as after a
// good checksum; only the data size makes it right or wrong.
std::vector<uint8_t> reply(uint16_t id, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> payload{0};
    payload.insert(payload.end(), data.begin(), data.end());
    std::vector<uint8_t> frame = makeFrame(id, payload.data(), static_cast<int>(payload.size()));
    frame.erase(frame.begin(), frame.begin() + kLeadInSize);
    return frame;
}

template <size_t N>
std::vector<uint8_t> bytes(const std::array<uint8_t, N>& data)
{
    return {data.begin(), data.end()};
}

} // namespace

// Values written out by hand from the layout: little-endian, signed, in
// channel order; the extremes and no-signal travel unchanged.
TEST(Replies, ChannelsAreSignedLittleEndian)
{
    const std::vector<uint8_t> data = {0x00, 0x00, 0xE8, 0x03, 0x18, 0xFC, 0xE9, 0x03,
                                       0xFF, 0xFF, 0x01, 0x80, 0xFF, 0x7F, 0x34, 0x12};
    const std::array<int16_t, 8> values{{0, 1000, -1000, Channels::kNoSignal, -1, -32767, 32767, 0x1234}};

    const auto frame = reply(cmd::ChannelsReply, data);
    const auto channels = decodeChannels(frame.data());
    ASSERT_TRUE(channels);
    EXPECT_EQ(channels->values, values);
    EXPECT_EQ(bytes(encodeChannels(Channels{values})), data);
}

TEST(Replies, VersionsAreUnsignedLittleEndian)
{
    const std::vector<uint8_t> data = {0x05, 0x00, 0x00, 0x01, 0xE9, 0x03, 0x00, 0x00,
                                       0x03, 0x02, 0x01, 0xFF, 0x12, 0x34, 0x56, 0x78};
    const auto frame = reply(cmd::VersionsReply, data);
    const auto v = decodeVersions(frame.data());
    ASSERT_TRUE(v);
    EXPECT_EQ(v->mcVersion, 0x01000005u);
    EXPECT_EQ(v->imuHardwareId, 1001u);
    EXPECT_EQ(v->imuFirmware, 0xFF010203u);
    EXPECT_EQ(v->imuLoader, 0x78563412u);
    EXPECT_EQ(bytes(encodeVersions(*v)), data);

    const std::vector<uint8_t> cmuData = {0x02, 0x00, 0x00, 0x01, 0x01, 0x00, 0x80, 0xFE};
    const auto cmuFrame = reply(cmd::CmuVersionsReply, cmuData);
    const auto cmu = decodeCmuVersions(cmuFrame.data());
    ASSERT_TRUE(cmu);
    EXPECT_EQ(cmu->firmware, 0x01000002u);
    EXPECT_EQ(cmu->loader, 0xFE800001u);
    EXPECT_EQ(bytes(encodeCmuVersions(*cmu)), cmuData);
}

TEST(Replies, GimbalSetsCameraStateAndCalibrationReports)
{
    const std::vector<uint8_t> set = {0, 150, 100, 100, 150, 80, 50, 255};
    const auto set1Frame = reply(cmd::GimbalSet1Reply, set);
    const auto set2Frame = reply(cmd::GimbalSet2Reply, set);
    const auto set1 = decodeGimbalSet1(set1Frame.data());
    const auto set2 = decodeGimbalSet2(set2Frame.data());
    ASSERT_TRUE(set1);
    ASSERT_TRUE(set2);
    EXPECT_EQ(bytes(set1->bytes), set);
    EXPECT_EQ(bytes(set2->bytes), set);
    EXPECT_EQ(bytes(encodeGimbalSet(*set1)), set);

    // 32 bits, unsigned: a top bit set is not a negative state.
    const std::vector<uint8_t> camera = {0x01, 0x00, 0x00, 0x80};
    const auto cameraFrame = reply(cmd::CameraStateReply, camera);
    const auto state = decodeCameraState(cameraFrame.data());
    ASSERT_TRUE(state);
    EXPECT_EQ(state->state, 0x80000001u);
    EXPECT_EQ(bytes(encodeCameraState(*state)), camera);

    const std::vector<uint8_t> report = {cali::kTypeRange, cali::kRangeStarted, 1, 2, 3, 4, 5, 6};
    const auto reportFrame = reply(cmd::CaliStatus, report);
    const auto cali = decodeCaliReport(reportFrame.data());
    ASSERT_TRUE(cali);
    EXPECT_EQ(cali->type, 0x10);
    EXPECT_EQ(cali->code, 0x63);
    EXPECT_EQ(cali->rest, (std::array<uint8_t, 6>{{1, 2, 3, 4, 5, 6}}));
    EXPECT_EQ(bytes(encodeCaliReport(*cali)), report);
}

// Every decoder goes through the one reply check: another identifier is
// passed over silently, even when its length would fit (a sibling reply of
// the same size); a length one short or one long is logged and rejected.
TEST(Replies, WrongIdentifierOrLengthDecodesToNothing)
{
    struct Case {
        const char* name;
        uint16_t id;
        int dataSize;
        uint16_t sameSizeId; // another reply whose data has the same size
        std::function<bool(const uint8_t*)> decodes;
    };
    const Case cases[] = {
        {"channels", cmd::ChannelsReply, kChannelsDataSize, cmd::VersionsReply,
         [](const uint8_t* f) { return decodeChannels(f).has_value(); }},
        {"versions", cmd::VersionsReply, kVersionsDataSize, cmd::ChannelsReply,
         [](const uint8_t* f) { return decodeVersions(f).has_value(); }},
        {"cmu_versions", cmd::CmuVersionsReply, kCmuVersionsDataSize, cmd::CaliStatus,
         [](const uint8_t* f) { return decodeCmuVersions(f).has_value(); }},
        {"gimbal_set1", cmd::GimbalSet1Reply, kGimbalSetDataSize, cmd::GimbalSet2Reply,
         [](const uint8_t* f) { return decodeGimbalSet1(f).has_value(); }},
        {"gimbal_set2", cmd::GimbalSet2Reply, kGimbalSetDataSize, cmd::GimbalSet1Reply,
         [](const uint8_t* f) { return decodeGimbalSet2(f).has_value(); }},
        {"camera_state", cmd::CameraStateReply, kCameraStateDataSize, cmd::ReadCameraState,
         [](const uint8_t* f) { return decodeCameraState(f).has_value(); }},
        {"cali_report", cmd::CaliStatus, kCaliReportDataSize, cmd::CmuVersionsReply,
         [](const uint8_t* f) { return decodeCaliReport(f).has_value(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kt9test::LogCapture capture;
        const std::vector<uint8_t> data(static_cast<size_t>(c.dataSize), 0x11);
        EXPECT_TRUE(c.decodes(reply(c.id, data).data()));
        EXPECT_FALSE(c.decodes(reply(c.sameSizeId, data).data()));
        EXPECT_FALSE(c.decodes(nullptr));
        EXPECT_EQ(capture.text(), "");

        for (int delta : {-1, +1}) {
            capture.clear();
            const std::vector<uint8_t> wrong(static_cast<size_t>(c.dataSize + delta), 0x11);
            EXPECT_FALSE(c.decodes(reply(c.id, wrong).data())) << delta;
            char line[80];
            std::snprintf(line, sizeof line, "Ack Len:%d,desire Len:%d ,ID = 0x%.4x\n", c.dataSize + delta + 31,
                          c.dataSize + 31, c.id);
            EXPECT_TRUE(capture.contains(line)) << capture.text();
        }
    }
}
