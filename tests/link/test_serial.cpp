// The serial port wrapper against real pseudo-terminals.

#include "link/cserialex.h"
#include "support/ptypair.h"
#include "support/waitfor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

using namespace kel;
using kt9test::PtyPair;

namespace {

// Gives onCommEvent an empty body, so these tests can create a port whose events go nowhere.
struct QuietPort : CSerialEx {
    void onCommEvent(uint32_t, uint32_t) override {}
};

TEST(Serial, OpenMissingPathReturnsTwoAndStaysClosed)
{
    QuietPort port;
    // A missing path gives 2, both as the return value and as lastError.
    EXPECT_EQ(port.open("/dev/kt9-no-such-port"), 2u);
    EXPECT_EQ(port.lastError(), 2u);
    EXPECT_FALSE(port.isOpen());
}

TEST(Serial, SecondOpenReturns1247AndKeepsThePort)
{
    PtyPair pty;
    ASSERT_TRUE(pty.valid());
    QuietPort port;
    ASSERT_EQ(port.open(pty.slavePath()), kSerialSuccess);
    // A second open on an open port fails with kSerialAlreadyOpen but leaves the first open in
    // place.
    EXPECT_EQ(port.open(pty.slavePath()), kSerialAlreadyOpen);
    EXPECT_EQ(port.lastError(), kSerialAlreadyOpen);
    EXPECT_TRUE(port.isOpen());
    EXPECT_EQ(port.close(), kSerialSuccess);
    EXPECT_FALSE(port.isOpen());
    // Close can be repeated: a closed port closes again with success.
    EXPECT_EQ(port.close(), kSerialSuccess) << "closing a closed port";
}

TEST(Serial, OperationsOnAClosedPortReturnSix)
{
    QuietPort port;
    uint8_t buffer[4] = {};
    EXPECT_EQ(port.write(buffer, sizeof buffer, nullptr, 100), kSerialNotOpen);
    EXPECT_EQ(port.read(buffer, sizeof buffer, nullptr, 100), kSerialNotOpen);
    EXPECT_EQ(port.waitCommEvent(100), kSerialNotOpen);
    EXPECT_EQ(port.setEventMask(kEvRxChar), kSerialNotOpen);
    EXPECT_EQ(port.setReadMode(0), kSerialNotOpen);
    // Getters on a closed port return -1 or 0 instead of an error code. They still set lastError,
    // which the checks after baudRate and eventMask read.
    EXPECT_EQ(port.baudRate(), -1);
    EXPECT_EQ(port.lastError(), kSerialNotOpen);
    EXPECT_EQ(port.eventMask(), 0u);
    EXPECT_EQ(port.lastError(), kSerialNotOpen);
}

TEST(Serial, UnknownModesAreInvalidArgumentsAndChangeNothing)
{
    PtyPair pty;
    QuietPort port;
    ASSERT_EQ(port.open(pty.slavePath()), kSerialSuccess);
    // Flow-control modes 0 to 2 are accepted. Mode 3 must be rejected before anything is changed.
    ASSERT_EQ(port.setFlowControl(2), kSerialSuccess);
    EXPECT_EQ(port.flowControl(), 2);
    EXPECT_EQ(port.setFlowControl(3), kSerialInvalidArgument);
    EXPECT_EQ(port.lastError(), kSerialInvalidArgument);
    EXPECT_EQ(port.flowControl(), 2) << "mode 3 must leave the settings alone";
    // Only read modes 0 and 1 are used in these tests, and 2 is rejected.
    EXPECT_EQ(port.setReadMode(2), kSerialInvalidArgument);
    ASSERT_EQ(port.setFlowControl(0), kSerialSuccess);
    EXPECT_EQ(port.flowControl(), 0);
}

TEST(Serial, StopListenerWithoutThreadReturnsZero)
{
    QuietPort port;
    // Stopping a listener that never started succeeds, with an infinite timeout or with 0.
    EXPECT_EQ(port.stopListener(kSerialInfinite), kSerialSuccess);
    EXPECT_EQ(port.stopListener(0), kSerialSuccess);
    EXPECT_FALSE(port.isListening());
}

TEST(Serial, WriteThatCannotCompleteTimesOutWith1460AndStaysOpen)
{
    PtyPair pty; // nobody reads the master
    QuietPort port;
    ASSERT_EQ(port.open(pty.slavePath()), kSerialSuccess);
    // 256 KiB is more than the pty buffers while nobody reads the master, so the write cannot
    // finish within 500 ms.
    std::vector<uint8_t> big(256 * 1024, 0x42);
    uint32_t written = 0;
    EXPECT_EQ(port.write(big.data(), big.size(), &written, 500), kSerialTimeout);
    // A timed-out write still reports the part that went out.
    EXPECT_LT(written, big.size());
    EXPECT_TRUE(port.isOpen());
    // The port still works once the other side reads again.
    pty.drain();
    uint8_t one = 7;
    EXPECT_EQ(port.write(&one, 1, nullptr, 500), kSerialSuccess);
}

TEST(Serial, TimedWaitsNeedAnOverlappedPort)
{
    PtyPair pty;
    CSerial port;
    // The last argument, false, opens the port without overlapped operation; then only
    // kSerialInfinite waits are allowed.
    ASSERT_EQ(port.open(pty.slavePath(), 0, 0, false), kSerialSuccess);
    uint8_t byte = 1;
    EXPECT_EQ(port.write(&byte, 1, nullptr, 500), kSerialNotOverlapped);
    EXPECT_EQ(port.write(&byte, 1, nullptr, kSerialInfinite), kSerialSuccess);
}

TEST(Serial, ReadModesAndEventTypes)
{
    PtyPair pty;
    QuietPort port;
    ASSERT_EQ(port.open(pty.slavePath()), kSerialSuccess);
    uint8_t buffer[8] = {};
    // Preset to 99 so that the check below shows the read wrote 0 instead of leaving the count
    // alone.
    uint32_t count = 99;
    // Mode 0: back at once with what is there (nothing).
    EXPECT_EQ(port.read(buffer, sizeof buffer, &count, 1000), kSerialSuccess);
    EXPECT_EQ(count, 0u);

    ASSERT_TRUE(pty.write({1, 2, 3}));
    ASSERT_EQ(port.waitCommEvent(1000), kSerialSuccess);
    EXPECT_EQ(port.takeEventType(), kEvRxChar);
    EXPECT_EQ(port.takeEventType(), 0u) << "taking clears the stored events";
    // Waiting for the event does not consume the bytes; all three are still queued.
    EXPECT_EQ(port.queuedBytes(), 3u);

    // Mode 1: waits for the whole request, and times out when it never comes.
    ASSERT_EQ(port.setReadMode(1), kSerialSuccess);
    // Five bytes wanted and three available: mode 1 waits the full 200 ms, then returns
    // kSerialTimeout with the three it got already copied.
    EXPECT_EQ(port.read(buffer, 5, &count, 200), kSerialTimeout);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(buffer[2], 3);
}

// Events reach onCommEvent on the listener thread; a vanished device ends
// the listener instead of waking it forever.
struct Recording : CSerialEx {
    // Runs on the listener thread while the test thread reads the counters, which is why they are
    // atomics.
    void onCommEvent(uint32_t events, uint32_t) override
    {
        ++calls;
        if (events & kEvRxChar) {
            uint8_t buffer[64];
            uint32_t n = 0;
            // The event only says that characters arrived; the handler reads them itself, up to 64
            // at a time.
            read(buffer, sizeof buffer, &n, 1000);
            received += n;
        }
        if (events & kEvErr)
            ++lineErrors;
    }
    std::atomic<int> calls{0};
    std::atomic<int> received{0};
    std::atomic<int> lineErrors{0};
};

TEST(SerialListener, DeliversCharactersAndEndsOnHangUp)
{
    PtyPair pty(false);
    Recording port;
    ASSERT_EQ(port.open(pty.slavePath(), 0, 0, true), kSerialSuccess);
    EXPECT_TRUE(port.isListening());
    ASSERT_TRUE(pty.write({1, 2, 3, 4, 5}));
    EXPECT_TRUE(kt9test::waitFor([&] { return port.received.load() == 5; }));

    // Closing the master hangs up the slave. The listener must count one line error and stop.
    pty.closeMaster();
    EXPECT_TRUE(kt9test::waitFor([&] { return !port.isListening(); }));
    EXPECT_EQ(port.lineErrors.load(), 1);
    EXPECT_TRUE(port.hungUp());
    // Taken before joining, so any call made by the ended thread would show up as a difference.
    const int calls = port.calls.load();
    // Joins the ended thread: a wake-up it made would be counted by now.
    EXPECT_EQ(port.stopListener(kSerialInfinite), kSerialSuccess);
    EXPECT_EQ(port.calls.load(), calls) << "no wake-ups after the hang-up";
}

TEST(SerialListener, StopAndRestart)
{
    PtyPair pty;
    Recording port;
    ASSERT_EQ(port.open(pty.slavePath(), 0, 0, true), kSerialSuccess);
    EXPECT_EQ(port.stopListener(kSerialInfinite), kSerialSuccess);
    EXPECT_FALSE(port.isListening());
    ASSERT_TRUE(pty.write({9}));
    // The byte has arrived and waits in the port, taken by no one.
    ASSERT_TRUE(kt9test::waitFor([&] { return port.queuedBytes() == 1; }));
    EXPECT_EQ(port.calls.load(), 0);
    EXPECT_EQ(port.startListener(), kSerialSuccess);
    // A restarted listener picks up the byte that arrived while it was stopped.
    EXPECT_TRUE(kt9test::waitFor([&] { return port.received.load() == 1; }));
    EXPECT_EQ(port.close(), kSerialSuccess);
    // close also ends the listener.
    EXPECT_FALSE(port.isListening());
}

} // namespace
