// Every byte the engine writes for one small image in each form, recorded on
// a channel without a port and compared with a fingerprint taken from the
// engine as it stood before its packet building moved out of it: any change
// to a header, a payload, a sequence number or the order of frames shows.
// The same runs also show which side effects the engine announces, in order.

#include "support/fakechannel.h"
#include "support/logcapture.h"
#include "upgrade/devupgrade.h"
#include "upgrade/upgradeeffects.h"
#include "upgradetestutil.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <ostream>

using kel::DevUpgrade;

namespace {

constexpr uint16_t kStatusReply = 0x0102;

// FNV-1a over every frame, its size first, so a frame cut short or split in
// two changes the figure as well.
uint64_t fingerprint(const std::vector<std::vector<uint8_t>>& frames)
{
    uint64_t h = 14695981039346656037ull;
    auto mix = [&h](uint8_t b) {
        h ^= b;
        h *= 1099511628211ull;
    };
    for (const auto& frame : frames) {
        mix(static_cast<uint8_t>(frame.size()));
        mix(static_cast<uint8_t>(frame.size() >> 8));
        for (uint8_t b : frame)
            mix(b);
    }
    return h;
}

struct WireCase {
    const char* name;
    std::vector<uint16_t> ids;
    uint64_t fingerprint;
};

void PrintTo(const WireCase& c, std::ostream* os)
{
    *os << c.name;
}

class EngineOnFake : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        kt9test::wireEffects(engine, channel);
        channel.addListener(&engine);
        engine.setTickIntervalMs(600000);
    }
    void TearDown() override { channel.removeListener(&engine); }

    QString file(const char* name, const std::vector<uint8_t>& bytes)
    {
        const QString path = dir.filePath(QString::fromUtf8(name));
        EXPECT_TRUE(kt9test::writeBytes(path, bytes));
        return path;
    }

    uint16_t lastId() const { return channel.writtenIds().back(); }

    /// Answers the last frame with `ack(id)` until the engine ends.
    void answerUntilDone(const std::function<uint16_t(uint16_t)>& ack)
    {
        for (int i = 0; i < 100 && engine.isUpgrading(); ++i)
            channel.reply(ack(lastId()), 0);
        ASSERT_FALSE(engine.isUpgrading());
        EXPECT_EQ(engine.result(), 1);
    }

    /// Status reply in the application (an entry command), then in the
    /// loader, two ticks to the start packet.
    void enterAndStart(uint8_t applicationStatus, uint8_t loaderStatus)
    {
        channel.reply(kStatusReply, applicationStatus);
        channel.reply(kStatusReply, loaderStatus);
        ASSERT_TRUE(engine.isInLoader());
        engine.handleTimeout();
        engine.handleTimeout();
    }

    kt9test::LogCapture logs;
    QTemporaryDir dir;
    kt9test::FakeChannel channel;
    DevUpgrade engine;
};

uint16_t nextId(uint16_t id)
{
    return static_cast<uint16_t>(id + 1);
}

class Wire : public EngineOnFake, public ::testing::WithParamInterface<WireCase> {
protected:
    /// One whole upgrade in the named form, every frame answered.
    void run(const std::string& which);
};

void Wire::run(const std::string& which)
{
    const auto image = kt9test::makeImage(300);
    if (which == "McFile") {
        engine.upgradeMc(file("mc.bin", image));
        enterAndStart(0x00, 0xFE);
        channel.reply(0x0234, 0);
        // Two silent ticks resend the first data packet with its number.
        engine.handleTimeout();
        engine.handleTimeout();
        answerUntilDone(nextId);
    } else if (which == "YawRecords") {
        const std::string text = kt9test::toIntelHex(kt9test::makeImage(40), 0x08000000, 16);
        engine.upgradeYaw(file("yaw.enc", std::vector<uint8_t>(text.begin(), text.end())));
        enterAndStart(0x00, 0xFC);
        answerUntilDone(nextId);
    } else if (which == "CmuBuffer") {
        engine.setTarget(12, 0, 1);
        engine.upgradeFromBuffer(image.data(), static_cast<int>(image.size()), 1);
        enterAndStart(0x00, 0xFA);
        answerUntilDone(nextId);
    } else if (which == "CanBuffer") {
        engine.setTarget(3, 1, 0);
        engine.upgradeFromBuffer(image.data(), static_cast<int>(image.size()), 1);
        enterAndStart(0x0F, 0x30);
        answerUntilDone(nextId); // the verify request's answer is its id + 1 too
    } else if (which == "Gimbal") {
        engine.setTarget(2, 0, 1);
        engine.upgradeGimbal(image.data(), static_cast<int>(image.size()));
        int chunks = 0;
        answerUntilDone([&](uint16_t id) -> uint16_t {
            if (id == 0x02B0)
                return 0x02B1;
            if (id == 0x02B2)
                return 0x02B3;
            return ++chunks < 3 ? 0x02B5 : 0x02B6;
        });
    } else {
        FAIL() << "no such case";
    }
}

TEST_P(Wire, FramesMatchTheRecording)
{
    const WireCase& c = GetParam();
    run(c.name);
    const auto written = channel.written();
    EXPECT_EQ(channel.writtenIds(), c.ids);
    EXPECT_EQ(fingerprint(written), c.fingerprint) << std::hex << fingerprint(written);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, Wire,
    ::testing::Values(
        WireCase{"McFile", {0x0101, 0x0242, 0x0233, 0x0235, 0x0235, 0x0235, 0x0240}, 0x6d81cd2c38031cd1ull},
        WireCase{"YawRecords",
                 {0x0101, 0x4242, 0x4233, 0x4235, 0x4235, 0x4235, 0x4235, 0x4235, 0x4235, 0x4240},
                 0x2b345e6547592714ull},
        WireCase{"CmuBuffer", {0x0101, 0x1242, 0x1233, 0x1235, 0x1235, 0x1240}, 0xf0ccba0a30c5d943ull},
        WireCase{"CanBuffer", {0x0101, 0x0FA0, 0x0FA2, 0x0FA4, 0x0FA4, 0x0FA6, 0x0FA8}, 0x4f9ad32b180fce06ull},
        WireCase{"Gimbal", {0x02B0, 0x02B2, 0x02B7, 0x02B7, 0x02B7}, 0x206be3ee4035ef98ull}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

class RecordingEffects : public kel::UpgradeEffects {
public:
    explicit RecordingEffects(std::vector<std::string>& out) : m_out(out) {}
    void setWorkState(int state) override { m_out.push_back("work " + std::to_string(state)); }
    void setAckEcho(bool on) override { m_out.push_back(on ? "echo on" : "echo off"); }
    void closePort() override { m_out.push_back("close"); }

private:
    std::vector<std::string>& m_out;
};

class Effects : public Wire {};

TEST_P(Effects, AnnouncedInTheProgramsOrder)
{
    std::vector<std::string> effects;
    engine.setEffects(std::make_unique<RecordingEffects>(effects));
    const std::string which = GetParam().name;
    run(which);
    engine.handleTimeout();
    // Only the direct form's loader silences the acknowledgement logger; the
    // gimbal form does from its start.
    std::vector<std::string> expected;
    if (which == "Gimbal")
        expected = {"echo off", "work 1", "echo on", "work 0", "close"};
    else if (which == "CanBuffer")
        expected = {"echo on", "work 1", "echo on", "work 0", "close"};
    else
        expected = {"echo on", "work 1", "echo off", "echo on", "work 0", "close"};
    EXPECT_EQ(effects, expected);

    // An ended upgrade's ticks announce nothing more.
    effects.clear();
    engine.handleTimeout();
    EXPECT_TRUE(effects.empty());
}

INSTANTIATE_TEST_SUITE_P(Forms, Effects,
                         ::testing::Values(WireCase{"McFile", {}, 0}, WireCase{"YawRecords", {}, 0},
                                           WireCase{"CanBuffer", {}, 0}, WireCase{"Gimbal", {}, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
