// The command queue against a fake channel, with ticks driven by calling
// the tick slot directly.

#include "protocol/qcmdqueue.h"
#include "support/fakechannel.h"
#include "support/logcapture.h"
#include "support/waitfor.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <set>
#include <thread>

using namespace kel;
using kt9test::FakeChannel;
using Ids = std::vector<uint16_t>;

namespace {

std::atomic<int> g_destroyed{0};

// A parameter read that counts its destruction.
class CountedCmd : public cmd_t<vex::tagNoneParm> {
public:
    explicit CountedCmd(uint16_t id) : cmd_t<vex::tagNoneParm>(id) {}
    ~CountedCmd() override { g_destroyed.fetch_add(1); }
};

std::vector<int> positions(const QSignalSpy& spy)
{
    std::vector<int> out;
    for (const auto& args : spy)
        out.push_back(args.at(0).toInt());
    return out;
}

std::vector<bool> results(const QSignalSpy& spy)
{
    std::vector<bool> out;
    for (const auto& args : spy)
        out.push_back(args.at(0).toBool());
    return out;
}

class CmdQueueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_destroyed = 0;
        channel.addListener(&queue);
    }
    // Commands 0x0101.. acknowledged by 0x12A1..
    static uint16_t commandId(int i) { return static_cast<uint16_t>(0x0101 + i); }
    static uint16_t ackId(int i) { return static_cast<uint16_t>(0x12A1 + i); }
    void addCommands(int count)
    {
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE(queue.add(new CountedCmd(commandId(i)), ackId(i)));
    }

    kt9test::LogCapture logs;
    FakeChannel channel;
    qCmdQueue queue;
    QSignalSpy positionSpy{&queue, &qCmdQueue::posChanged};
    QSignalSpy finishedSpy{&queue, &qCmdQueue::queuefinished};
};

TEST_F(CmdQueueTest, FiveCommandsAckedAtOnce)
{
    addCommands(5);
    EXPECT_EQ(queue.lastCommand()->commandId(), commandId(4));
    queue.start();
    EXPECT_TRUE(queue.isRunning());
    EXPECT_TRUE(queue.timerActive());
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(channel.writtenIds().size(), static_cast<size_t>(i + 1));
        EXPECT_EQ(channel.writtenIds().back(), commandId(i));
        channel.reply(ackId(i));
    }
    EXPECT_EQ(positions(positionSpy), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(results(finishedSpy), std::vector<bool>{true});
    EXPECT_TRUE(logs.contains("All process success!\n"));
    EXPECT_FALSE(queue.timerActive());
    EXPECT_FALSE(queue.isRunning());
    EXPECT_EQ(queue.pending(), 0);
    EXPECT_EQ(queue.lastCommand(), nullptr);
    EXPECT_EQ(g_destroyed.load(), 5);
    // The frames went out whole, with the command's payload.
    const auto frames = channel.written();
    EXPECT_EQ(frames[0].size(), 35u);
    EXPECT_EQ(frameLength(frames[0].data() + kLeadInSize), 31);
}

// Each row: what the tick writes and whether it gives up. A command made front
// by start is written 4 times and given up on the 4th tick; the next one,
// made front by that give-up, starts its count at 1 and is given up on the
// 3rd; the emptied queue ends the run 3 ticks later.
TEST_F(CmdQueueTest, UnansweredCommandsAreResentThenGivenUp)
{
    addCommands(2);
    queue.start();
    EXPECT_EQ(channel.writtenIds(), (Ids{commandId(0)}));

    struct Tick {
        const char* what;
        Ids writes;
        std::vector<int> positionsAfter;
        bool finished;
    };
    const Ids a{commandId(0)}, b{commandId(1)}, none{};
    const Tick ticks[] = {
        {"A resend 1", a, {}, false},        {"A resend 2", a, {}, false},
        {"A resend 3", a, {}, false},        {"A given up, B written in the same tick", b, {1}, false},
        {"B resend 1", b, {1}, false},       {"B resend 2", b, {1}, false},
        {"B given up", none, {1, 2}, false}, {"empty 1", none, {1, 2}, false},
        {"empty 2", none, {1, 2}, false},    {"empty 3 ends the run", none, {1, 2}, true},
    };
    for (const Tick& tick : ticks) {
        SCOPED_TRACE(tick.what);
        const size_t before = channel.writtenIds().size();
        queue.handleTimeout();
        const Ids all = channel.writtenIds();
        EXPECT_EQ(Ids(all.begin() + static_cast<long>(before), all.end()), tick.writes);
        EXPECT_EQ(positions(positionSpy), tick.positionsAfter);
        EXPECT_EQ(finishedSpy.size(), tick.finished ? 1 : 0);
    }
    EXPECT_EQ(results(finishedSpy), std::vector<bool>{true});
    EXPECT_TRUE(logs.contains("try 3 times! failed. ID = 0x0101\n"));
    EXPECT_TRUE(logs.contains("try 3 times! failed. ID = 0x0102\n"));
    EXPECT_TRUE(logs.contains("] try 3 times! failed.\n"));
    EXPECT_TRUE(logs.contains("All process success!"));
    EXPECT_FALSE(queue.timerActive());
    EXPECT_EQ(g_destroyed.load(), 2);
    EXPECT_EQ(queue.givenUp(), 2) << "the run's receivers can tell a lossy run from a clean one";

    // A tick that was queued before the stop finds nothing to do.
    queue.handleTimeout();
    EXPECT_EQ(finishedSpy.size(), 1);
    EXPECT_EQ(channel.writtenIds().size(), 7u);

    // The count belongs to one run.
    addCommands(1);
    queue.start();
    EXPECT_EQ(queue.givenUp(), 0);
    queue.stop();
}

TEST_F(CmdQueueTest, OnlyTheDeclaredAcknowledgementAdvances)
{
    ASSERT_TRUE(queue.add(new CountedCmd(0x02C0), 0x02C1));
    ASSERT_TRUE(queue.add(new CountedCmd(0x1244), 0x1245));
    queue.start();
    channel.reply(0x02C0); // the command's own identifier
    channel.reply(0x1245); // the next command's acknowledgement
    EXPECT_EQ(positionSpy.size(), 0);
    EXPECT_EQ(queue.pending(), 2);
    channel.reply(0x02C1);
    EXPECT_EQ(positions(positionSpy), std::vector<int>{1});
    EXPECT_EQ(channel.writtenIds(), (Ids{0x02C0, 0x1244}));
}

TEST_F(CmdQueueTest, StartOnAnEmptyQueueDoesNothing)
{
    queue.start();
    EXPECT_FALSE(queue.isRunning());
    EXPECT_FALSE(queue.timerActive());
    EXPECT_EQ(finishedSpy.size(), 0);
    EXPECT_TRUE(channel.writtenIds().empty());
    EXPECT_EQ(logs.text(), "");
}

TEST_F(CmdQueueTest, DisconnectWithThreeLeftFailsAndEmptiesTheQueue)
{
    addCommands(5);
    queue.start();
    channel.reply(ackId(0));
    channel.reply(ackId(1));
    channel.deliver(kDevEventDisconnected);
    EXPECT_EQ(positions(positionSpy), (std::vector<int>{1, 2}));
    EXPECT_EQ(results(finishedSpy), std::vector<bool>{false});
    EXPECT_TRUE(logs.contains("cmd queue error! pos = 3,ACK_ID = 0x12A3\n")) << logs.text();
    EXPECT_EQ(queue.pending(), 0);
    EXPECT_EQ(g_destroyed.load(), 5);
    EXPECT_FALSE(queue.isRunning());
    EXPECT_FALSE(queue.timerActive());

    // Stopped with nothing queued: the other console line.
    logs.clear();
    queue.stop();
    EXPECT_EQ(results(finishedSpy), (std::vector<bool>{false, false}));
    EXPECT_TRUE(logs.contains("CmdQueue error finished!\n"));
}

TEST_F(CmdQueueTest, RefusalsAndTheDisabledQueue)
{
    EXPECT_FALSE(queue.add(nullptr, 0x02C1));
    addCommands(2);

    // Disabled: start fails at once and keeps the batch.
    queue.setEnabled(false);
    queue.start();
    EXPECT_EQ(results(finishedSpy), std::vector<bool>{false});
    EXPECT_TRUE(logs.contains("[CmdQueue @"));
    EXPECT_TRUE(logs.contains("Funcation Disabled !!!"));
    EXPECT_TRUE(channel.writtenIds().empty());
    EXPECT_EQ(queue.pending(), 2);

    queue.setEnabled(true);
    queue.start();
    ASSERT_TRUE(queue.isRunning());
    // While running: no second start, no add; the caller keeps its command.
    logs.clear();
    queue.start();
    EXPECT_TRUE(logs.contains("Cmmand Queue already started!\n"));
    CountedCmd refused(0x0999);
    EXPECT_FALSE(queue.add(&refused, 0x0998));
    EXPECT_TRUE(logs.contains("Cmmand Queue already started! not add\n"));
    EXPECT_EQ(queue.pending(), 2);

    // Frames are ignored while disabled; the next tick ends the run.
    queue.setEnabled(false);
    channel.reply(ackId(0));
    EXPECT_EQ(positionSpy.size(), 0);
    queue.handleTimeout();
    EXPECT_EQ(results(finishedSpy), (std::vector<bool>{false, false}));
    EXPECT_FALSE(queue.isRunning());
    EXPECT_FALSE(queue.timerActive());
    EXPECT_EQ(queue.pending(), 0);
}

// A run that ends on the listener thread stops the timer through a queued
// slot; a new run started before that slot runs keeps its timer.
TEST_F(CmdQueueTest, LateStopOfAnOldRunLeavesANewRunsTimerAlone)
{
    addCommands(1);
    queue.start();
    std::thread listener([&] { channel.reply(ackId(0)); });
    listener.join();
    ASSERT_EQ(results(finishedSpy), std::vector<bool>{true});
    EXPECT_TRUE(queue.timerActive()) << "the stop is still queued";

    addCommands(1);
    queue.start();
    // The old run's stop, queued before, has run.
    ASSERT_TRUE(kt9test::waitForQueued(queue));
    EXPECT_TRUE(queue.isRunning());
    EXPECT_TRUE(queue.timerActive());

    std::thread again([&] { channel.reply(ackId(0)); });
    again.join();
    EXPECT_TRUE(kt9test::waitFor([&] { return !queue.timerActive(); }, 2000));
}

// Acknowledgements arrive on a device thread (inside the channel's lock, which
// the queue's writes take too) while the test thread fires ticks as fast as it
// can. Every command is finished exactly once, by its acknowledgement or a
// give-up, and none is written after it was destroyed. Run under
// ThreadSanitizer this also checks the lock order.
TEST_F(CmdQueueTest, AcknowledgementsOnAnotherThreadWhileTicksFire)
{
    constexpr int kCommands = 300;
    std::atomic<int> finishedCount{0};
    std::atomic<bool> finishedOk{false};
    std::atomic<int> positionCount{0};
    std::atomic<int> lastPosition{0};
    QObject::connect(&queue, &qCmdQueue::posChanged, [&](int pos) {
        positionCount.fetch_add(1);
        int seen = lastPosition.load();
        while (pos > seen && !lastPosition.compare_exchange_weak(seen, pos)) {}
    });
    QObject::connect(&queue, &qCmdQueue::queuefinished, [&](bool ok) {
        finishedOk = ok;
        finishedCount.fetch_add(1);
    });

    // The device: answers each written command once, except every seventh,
    // from its own thread.
    std::mutex lock;
    std::condition_variable wake;
    std::condition_variable drained;
    std::vector<uint16_t> toAnswer;
    std::set<uint16_t> answered;
    bool done = false;
    channel.setOnWrite([&](uint16_t id) {
        std::lock_guard<std::mutex> guard(lock);
        toAnswer.push_back(id);
        wake.notify_one();
    });
    std::thread device([&] {
        for (;;) {
            std::vector<uint16_t> batch;
            {
                std::unique_lock<std::mutex> guard(lock);
                wake.wait(guard, [&] { return done || !toAnswer.empty(); });
                if (done)
                    return;
                batch.swap(toAnswer);
            }
            drained.notify_one();
            for (uint16_t id : batch) {
                const int index = id - 0x0101;
                if (index % 7 == 3 || !answered.insert(id).second)
                    continue;
                channel.reply(ackId(index));
            }
        }
    });

    addCommands(kCommands);
    queue.start();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (finishedCount.load() == 0 && std::chrono::steady_clock::now() < deadline) {
        queue.handleTimeout();
        {
            // Qt's posted-event queue locks with futexes ThreadSanitizer does
            // not see. The device posts only inside the channel's lock, so
            // holding it here makes the hand-over of the queued stop visible.
            std::lock_guard<std::recursive_mutex> io(channel.ioLock());
            QCoreApplication::processEvents();
        }
        // Let the device take what was written, so that on a busy machine
        // the ticks do not give everything up before it runs; it answers
        // while the next tick fires.
        std::unique_lock<std::mutex> guard(lock);
        drained.wait_for(guard, std::chrono::milliseconds(2), [&] { return toAnswer.empty(); });
    }
    {
        std::lock_guard<std::mutex> guard(lock);
        done = true;
        wake.notify_one();
    }
    device.join();
    QCoreApplication::processEvents();

    EXPECT_EQ(finishedCount.load(), 1);
    EXPECT_TRUE(finishedOk.load());
    EXPECT_EQ(positionCount.load(), kCommands);
    EXPECT_EQ(lastPosition.load(), kCommands);
    EXPECT_EQ(g_destroyed.load(), kCommands);
    EXPECT_FALSE(queue.isRunning());
    for (uint16_t id : channel.writtenIds())
        ASSERT_TRUE(id >= commandId(0) && id <= commandId(kCommands - 1)) << id;
    EXPECT_TRUE(kt9test::waitFor([&] { return !queue.timerActive(); }, 2000));
    const std::string text = logs.text();
    size_t gaveUp = 0;
    for (size_t at = text.find("try 3 times! failed. ID"); at != std::string::npos;
         at = text.find("try 3 times! failed. ID", at + 1))
        ++gaveUp;
    // Both paths took part: every unanswered command was given up by a tick,
    // and acknowledgements finished the others (or some of them).
    int unanswered = 0;
    for (int i = 0; i < kCommands; ++i)
        unanswered += i % 7 == 3 ? 1 : 0;
    EXPECT_GE(gaveUp, static_cast<size_t>(unanswered));
    EXPECT_LT(gaveUp, static_cast<size_t>(kCommands));
}

} // namespace
