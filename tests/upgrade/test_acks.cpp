// Which acknowledgement releases which packet, on a channel without a port:
// replies are delivered synchronously, so a script of duplicate, stale and
// refused acknowledgements leads to one outcome, whatever the machine's load.
// A device answers a resent packet twice; only the acknowledgement of the
// packet in flight may move the transfer on, and only the end packet's own
// acknowledgement may end it.

#include "support/fakechannel.h"
#include "support/logcapture.h"
#include "upgrade/devupgrade.h"
#include "upgradetestutil.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <algorithm>
#include <ostream>
#include <vector>

using kel::DevUpgrade;

namespace {

constexpr uint16_t kStatusReply = 0x0102;

enum class Form { Direct, Can };
enum class Ack { Start, Data, End, Verify };
enum class Outcome { Running, Success, Failure };

struct Reply {
    Ack ack;
    uint8_t result = 0;
    uint16_t sequence = 0; ///< 0: the reply does not carry one
};

struct AckCase {
    const char* name;
    Form form;
    std::vector<Reply> replies;
    Outcome outcome;
    int queued;       ///< packets still queued while running
    bool staleLogged; ///< one of the replies is ignored with a log line
};

void PrintTo(const AckCase& c, std::ostream* os)
{
    *os << c.name;
}

uint16_t ackId(Form form, Ack ack)
{
    switch (ack) {
    case Ack::Start: return form == Form::Direct ? 0x0234 : 0x0FA3;
    case Ack::Data: return form == Form::Direct ? 0x0236 : 0x0FA5;
    case Ack::End: return form == Form::Direct ? 0x0241 : 0x0FA7;
    case Ack::Verify: return 0x0FA9;
    }
    return 0;
}

class AckMatching : public ::testing::TestWithParam<AckCase> {
protected:
    void SetUp() override
    {
        kt9test::wireEffects(engine, channel);
        channel.addListener(&engine);
        engine.setTickIntervalMs(600000);
    }
    void TearDown() override { channel.removeListener(&engine); }

    void deliver(uint16_t id, uint8_t result, uint16_t sequence)
    {
        auto frame = kel::makeFrame(id, &result, 1);
        kel::writeU16(frame.data() + kel::kLeadInSize + kel::kOffSequence, sequence);
        channel.deliver(kel::kDevEventFrame, frame.data() + kel::kLeadInSize);
    }

    kt9test::LogCapture logs;
    kt9test::FakeChannel channel;
    DevUpgrade engine;
};

// 300 bytes: start (sequence 1), two data packets (2, 3), end (4).
TEST_P(AckMatching, OnlyTheAcknowledgementOfThePacketInFlightCounts)
{
    const AckCase& c = GetParam();
    QSignalSpy errors(&engine, &DevUpgrade::upgradeError);
    const auto image = kt9test::makeImage(300);
    if (c.form == Form::Direct)
        engine.setTarget(1, 0, 1);
    else
        engine.setTarget(3, 1, 0);
    engine.upgradeFromBuffer(image.data(), static_cast<int>(image.size()), 1);
    channel.reply(kStatusReply, c.form == Form::Direct ? 0xFE : 0x30);
    ASSERT_TRUE(engine.isInLoader());
    engine.handleTimeout();
    engine.handleTimeout();
    ASSERT_EQ(engine.queuedPackets().size(), 4u);

    for (const Reply& r : c.replies)
        deliver(ackId(c.form, r.ack), r.result, r.sequence);

    switch (c.outcome) {
    case Outcome::Running:
        EXPECT_TRUE(engine.isUpgrading());
        EXPECT_EQ(static_cast<int>(engine.queuedPackets().size()), c.queued);
        break;
    case Outcome::Success:
        EXPECT_FALSE(engine.isUpgrading());
        EXPECT_EQ(engine.result(), 1);
        EXPECT_EQ(errors.count(), 0);
        break;
    case Outcome::Failure:
        EXPECT_FALSE(engine.isUpgrading());
        EXPECT_EQ(engine.result(), 0);
        EXPECT_EQ(errors.count(), 1) << "the refusal is reported";
        break;
    }
    EXPECT_EQ(logs.contains("ignored"), c.staleLogged) << logs.text();

    // Every packet went out once (no timer ran), and the CAN form's verify
    // request follows only the end packet's own acknowledgement.
    const auto ids = channel.writtenIds();
    const int verifies = static_cast<int>(std::count(ids.begin(), ids.end(), 0x0FA8));
    const bool endAcknowledged = c.form == Form::Can && std::any_of(c.replies.begin(), c.replies.end(),
                                                                    [](auto& r) { return r.ack == Ack::End; });
    EXPECT_EQ(verifies, endAcknowledged ? 1 : 0);
}

const Reply S{Ack::Start};
const Reply D{Ack::Data};
const Reply E{Ack::End};

INSTANTIATE_TEST_SUITE_P(
    Forms, AckMatching,
    ::testing::Values(
        AckCase{"DirectDuplicateStartAck", Form::Direct, {S, S}, Outcome::Running, 3, true},
        AckCase{"CanDuplicateStartAck", Form::Can, {S, S}, Outcome::Running, 3, true},
        AckCase{"DirectDataAckWhileTheEndIsOut", Form::Direct, {S, D, D, D}, Outcome::Running, 1, true},
        AckCase{"CanDataAckWhileTheEndIsOut", Form::Can, {S, D, D, D}, Outcome::Running, 1, true},
        AckCase{"DirectEndAckWhileDataIsOut", Form::Direct, {S, E}, Outcome::Running, 3, true},
        AckCase{"DirectDataAckOfTheEarlierSequence",
                Form::Direct,
                {S, {Ack::Data, 0, 2}, {Ack::Data, 0, 2}},
                Outcome::Running,
                2,
                true},
        AckCase{"DirectDataAckOfItsOwnSequence",
                Form::Direct,
                {{Ack::Start, 0, 1}, {Ack::Data, 0, 2}, {Ack::Data, 0, 3}},
                Outcome::Running,
                1,
                false},
        AckCase{"DirectEndAckOk", Form::Direct, {S, D, D, E}, Outcome::Success, 0, false},
        AckCase{"DirectEndRefused", Form::Direct, {S, D, D, {Ack::End, 1}}, Outcome::Failure, 0, false},
        AckCase{
            "DirectEndRefusedAfterCrossedAcks", Form::Direct, {S, D, D, D, {Ack::End, 1}}, Outcome::Failure, 0, true},
        AckCase{"CanEndAckOkThenVerifyGood", Form::Can, {S, D, D, E, {Ack::Verify, 0}}, Outcome::Success, 0, false},
        AckCase{"CanEndRefusedAfterCrossedAcks", Form::Can, {S, D, D, D, {Ack::End, 1}}, Outcome::Failure, 0, true},
        AckCase{"CanDuplicateEndAckVerifiesOnce", Form::Can, {S, D, D, E, E}, Outcome::Running, 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
