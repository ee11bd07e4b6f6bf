// The device I/O channel against a raw pseudo-terminal peer and the
// simulated gimbal.

#include "link/simpledevio.h"
#include "linktestutil.h"
#include "support/logcapture.h"
#include "support/ptypair.h"
#include "support/simfixture.h"
#include "support/temphome.h"
#include "support/waitfor.h"

#include <gtest/gtest.h>

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kel;
using kt9test::concat;
using kt9test::EventRecorder;
using kt9test::PtyPair;
using kt9test::replyFrame;
using kt9test::waitFor;

namespace {

using Ids = std::vector<uint16_t>;

// Each test opens a fresh SimpleDevIo on the slave side of a pseudo-terminal, and the test plays
// the device by writing to and reading from the master side.
class ChannelOnPty : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Registering the recorder before onPortArrived is what lets it see the connected event;
        // the other way round, the recorder would start with no events.
        ASSERT_TRUE(pty.valid());
        channel.addListener(&recorder);
        channel.onPortArrived(pty.slavePath());
        ASSERT_TRUE(channel.isOpen());
    }

    // Members are destroyed in reverse order, so the channel goes first while the recorder, the
    // pty it holds open and the log capture are all still alive.
    kt9test::LogCapture logs;
    PtyPair pty;
    EventRecorder recorder; // outlives the channel that calls it
    SimpleDevIo channel;
};

TEST_F(ChannelOnPty, ConnectAnnouncesKindTwo)
{
    // SetUp produced exactly one event, and it is the connect.
    ASSERT_EQ(recorder.count(), 1u);
    EXPECT_EQ(recorder.events()[0].kind, kDevEventConnected);
    EXPECT_TRUE(logs.contains("Device Connected : " + pty.slavePath()));
    EXPECT_TRUE(logs.contains("connect success"));
    EXPECT_FALSE(channel.linkFault());
    EXPECT_EQ(channel.portPath(), pty.slavePath());
}

TEST_F(ChannelOnPty, TwoFramesInOneReadGiveTwoEventsInOrder)
{
    // Both frames go out in a single write, so the channel must split one read into two frames and
    // keep their order.
    ASSERT_TRUE(pty.write(concat({replyFrame(0x0102), replyFrame(0x0FB2, {1, 0, 1, 0, 0, 1})})));
    ASSERT_TRUE(waitFor([&] { return recorder.frameIds().size() == 2; }));
    EXPECT_EQ(recorder.frameIds(), (Ids{0x0102, 0x0FB2}));
    // Index 0 is the connected event from SetUp, so index 2 is the 0x0FB2 frame. Its result byte
    // is 0, so the 1 found at kOffReplyData comes from the first data byte.
    const auto events = recorder.events();
    EXPECT_EQ(events[2].frame.size(), 37u) << "frame handed over from its length field";
    EXPECT_EQ(events[2].frame[kOffReplyData], 1);
}

TEST_F(ChannelOnPty, FrameSplitOverTwoReadsIsDeliveredAfterTheSecond)
{
    const auto frame = replyFrame(0x02A4, std::vector<uint8_t>(16, 3));
    // Twenty bytes are less than this frame, which has a 17-byte data part. The channel must
    // buffer them and emit no event.
    ASSERT_TRUE(pty.write(std::vector<uint8_t>(frame.begin(), frame.begin() + 20)));
    // Read and held: the rest then comes in a read of its own.
    ASSERT_TRUE(waitFor([&] { return channel.rxBufferBytes() == 20; }));
    EXPECT_TRUE(recorder.frameIds().empty());
    ASSERT_TRUE(pty.write(std::vector<uint8_t>(frame.begin() + 20, frame.end())));
    ASSERT_TRUE(waitFor([&] { return recorder.frameIds().size() == 1; }));
    EXPECT_EQ(recorder.frameIds(), (Ids{0x02A4}));
}

// A damaged segment does not end the batch: the frames behind it in the same
// read are delivered without waiting for another byte, and the drop is
// counted (a checksum error is also logged).
TEST_F(ChannelOnPty, DecodingGoesOnPastDropsInOneRead)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> middle;
        const char* logLine;
    };
    auto badCrc = replyFrame(0x0FB2);
    badCrc.back() ^= 0xFF;
    // The segment is the four sync bytes, a length field of 0x10 and 9 more bytes: 4 + 2 + 9 = 15
    // bytes. That is the count the "Dropped 15 bytes" line expects.
    const std::vector<uint8_t> shortSegment = {0x55, 0xAA, 0x55, 0xAA, 0x10, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    const Case cases[] = {{"segment of the wrong length", shortSegment, "Dropped 15 bytes"},
                          {"checksum error", badCrc, "Checksum error fb2"},
                          {"two damaged segments", concat({shortSegment, badCrc}), "Dropped 15 bytes"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Events and logs are cleared for each case. rxDrops keeps counting across cases, so each
        // case compares it with its own starting value.
        recorder.clear();
        logs.clear();
        const uint64_t dropsBefore = channel.rxDrops();
        ASSERT_TRUE(pty.write(concat({replyFrame(0x0102), c.middle, replyFrame(0x02C1)})));
        // Waiting for at least two frames, not exactly two, lets a stray extra frame end the wait;
        // the exact ID list below then catches it.
        ASSERT_TRUE(waitFor([&] { return recorder.frameIds().size() >= 2; }))
            << testing::PrintToString(recorder.frameIds());
        EXPECT_EQ(recorder.frameIds(), (Ids{0x0102, 0x02C1}));
        EXPECT_GT(channel.rxDrops(), dropsBefore);
        EXPECT_TRUE(logs.contains(c.logLine)) << logs.text();
    }
}

// A peer that sends several damaged frames in every read: the receive
// buffer holds no more than the read in hand, and a good frame at the end
// comes through at once.
TEST_F(ChannelOnPty, DamagedFramesInEveryReadKeepTheBufferBounded)
{
    // Flipping bits in the last byte breaks the checksum, so each copy of this frame is a drop and
    // not an event.
    auto bad = replyFrame(0x02A4, std::vector<uint8_t>(32, 7));
    bad.back() ^= 0x5A;
    const auto burst = concat({bad, bad, bad, bad});
    constexpr int kBursts = 800; // well over the buffer's compaction threshold
    for (int i = 0; i < kBursts; ++i)
        ASSERT_TRUE(pty.write(burst));
    ASSERT_TRUE(pty.write(replyFrame(0x0102)));
    ASSERT_TRUE(waitFor([&] { return recorder.frameIds().size() == 1; }, 10000));
    EXPECT_EQ(recorder.frameIds(), (Ids{0x0102}));
    // Four bad frames per burst times 800 bursts gives 3200. Each damaged frame must be counted
    // exactly once.
    EXPECT_EQ(channel.rxDrops(), 4u * kBursts);
    // Once the good frame is delivered, the buffer may hold at most one frame's worth of bytes,
    // even after 3200 drops.
    EXPECT_LE(channel.rxBufferBytes(), replyFrame(0x0102).size());
}

TEST_F(ChannelOnPty, WriteFillsTheChecksumAndSendCommandSendsTheBareFrame)
{
    // 55 AA 55 AA 1E 00 01 00 00 01 01 00 80, 19 zero bytes, E4 48.
    std::vector<uint8_t> expected = {0x55, 0xAA, 0x55, 0xAA, 0x1E, 0x00, 0x01, 0x00, 0x00, 0x01, 0x01, 0x00, 0x80};
    // The 13 header bytes are padded with 19 zeros to 32 bytes. The two checksum bytes then make
    // the 34-byte bare frame.
    expected.resize(32, 0);
    expected.push_back(0xE4);
    expected.push_back(0x48);

    auto frame = makeFrame(0x0101);
    // makeFrame leaves the checksum to write(). The bytes read back from the master prove that
    // write() filled it in.
    EXPECT_TRUE(channel.write(frame.data(), static_cast<int>(frame.size())));
    EXPECT_EQ(pty.read(34), expected);
    // sendCommand builds the same bare frame from the ID alone, so the same 34 bytes must arrive.
    channel.sendCommand(0x0101);
    EXPECT_EQ(pty.read(34), expected);

    auto wrongSize = makeFrame(0x0101);
    // A length one short of the frame is refused, and the one-byte read below confirms that
    // nothing partial went out.
    EXPECT_FALSE(channel.write(wrongSize.data(), 33));
    EXPECT_TRUE(pty.read(1, 50).empty()) << "a refused frame sends nothing";
}

TEST_F(ChannelOnPty, WriteTimeoutRefusesEveryWriteUntilANewArrival)
{
    // Nobody reads the master: the pty fills and a write times out.
    auto frame = makeFrame(0x0FA0, nullptr, kMaxFrameSize - kBareFrameSize);
    // The largest frame fills the unread pty fastest. The loop caps the attempts at 2000, so a pty
    // that never fills fails the assert and does not hang.
    bool timedOut = false;
    for (int i = 0; i < 2000 && !timedOut; ++i)
        timedOut = !channel.write(frame.data(), static_cast<int>(frame.size()));
    ASSERT_TRUE(timedOut);
    EXPECT_TRUE(logs.contains("Write Timeout !"));
    EXPECT_TRUE(channel.linkFault());
    // A write timeout faults the link but leaves the port open.
    EXPECT_TRUE(channel.isOpen());

    // Even with the pty emptied, the fault keeps refusing writes and commands.
    pty.drain();
    EXPECT_FALSE(channel.write(frame.data(), static_cast<int>(frame.size())));
    channel.sendCommand(0x0101);
    EXPECT_TRUE(pty.read(1, 50).empty()) << "nothing reaches the port while the link is faulted";

    // reopen() succeeds but keeps the fault. Only a new onPortArrived clears it, after which a
    // command reaches the port again.
    EXPECT_TRUE(channel.reopen());
    EXPECT_FALSE(channel.write(frame.data(), static_cast<int>(frame.size()))) << "reopen does not lift it";

    channel.onPortArrived(pty.slavePath());
    EXPECT_FALSE(channel.linkFault());
    channel.sendCommand(0x0101);
    EXPECT_EQ(pty.read(34).size(), 34u);
}

TEST_F(ChannelOnPty, RemovalOfAnyPortClosesTheOpenPort)
{
    // The removed path is not the open port, yet the open port is closed. The log line names the
    // removed path.
    channel.onPortRemoved("/dev/ttyACM7");
    EXPECT_FALSE(channel.isOpen());
    EXPECT_FALSE(channel.isListening());
    EXPECT_TRUE(channel.linkFault());
    EXPECT_EQ(recorder.countKind(kDevEventDisconnected), 1u);
    EXPECT_TRUE(logs.contains("Device Remove Completed : /dev/ttyACM7"));
    EXPECT_TRUE(logs.contains("disconnect"));
    EXPECT_EQ(channel.portPath(), pty.slavePath()) << "kept for reopen";
}

TEST_F(ChannelOnPty, CloseAndReopen)
{
    // close() announces a disconnect. reopen() reuses the stored path, announces a second connect,
    // and frames flow again.
    channel.close();
    EXPECT_FALSE(channel.isOpen());
    EXPECT_EQ(recorder.countKind(kDevEventDisconnected), 1u);
    EXPECT_TRUE(channel.reopen());
    EXPECT_TRUE(channel.isOpen());
    EXPECT_EQ(recorder.countKind(kDevEventConnected), 2u);
    ASSERT_TRUE(pty.write(replyFrame(0x0102)));
    EXPECT_TRUE(waitFor([&] { return recorder.frameIds().size() == 1; }));
}

TEST_F(ChannelOnPty, APortHeldByAnotherChannelIsRefusedAsBusyUntilReleased)
{
    // The exclusive tty flag does not stop a privileged process; the lock on
    // the node does, whoever runs the second program.
    SimpleDevIo second;
    // The second channel is refused as busy while the first holds the node.
    second.onPortArrived(pty.slavePath());
    EXPECT_FALSE(second.isOpen());
    EXPECT_EQ(second.openError(), kSerialBusy);
    EXPECT_TRUE(logs.contains("another program holds it")) << logs.text();
    channel.close();
    // Once the first channel closes, the second can take the port. The first then meets the same
    // refusal.
    EXPECT_TRUE(second.reopen());
    EXPECT_EQ(second.openError(), kSerialSuccess);
    EXPECT_FALSE(channel.reopen()) << "now the first one is the second";
}

TEST_F(ChannelOnPty, HangUpEndsTheListenerAndFaultsTheLink)
{
    // Closing the master side hangs up the slave. The listener thread notices this on its own, so
    // the test waits instead of checking at once.
    pty.closeMaster();
    EXPECT_TRUE(waitFor([&] { return !channel.isListening() && channel.linkFault(); }));
    EXPECT_TRUE(logs.contains("hung up"));
    // After the hang-up, even a well-formed bare frame is refused.
    EXPECT_FALSE(channel.write(makeFrame(0x0101).data(), kBareFrameSize));
}

// Only a character device that is a terminal is opened, symbolic links
// followed; anything else is refused with one line naming the path and why,
// and nothing is written into it.
TEST(Channel, OnlyATerminalIsOpened)
{
    char dirTemplate[] = "/tmp/kt9-port-XXXXXX";
    ASSERT_NE(::mkdtemp(dirTemplate), nullptr);
    const std::string dir = dirTemplate;
    // The directory holds a regular file with known content, a FIFO and a symbolic link to a pty.
    // Each is offered as a port below.
    const std::string file = dir + "/file", fifo = dir + "/fifo", link = dir + "/by-id";
    const QByteArray content("precious bytes that must stay");
    {
        QFile f(QString::fromStdString(file));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    PtyPair pty;
    ASSERT_TRUE(pty.valid());
    ASSERT_EQ(::symlink(pty.slavePath().c_str(), link.c_str()), 0);

    struct Case {
        const char* name;
        std::string path;
        std::string why; // empty: accepted
    };
    const Case cases[] = {
        {"regular file", file, "refusing " + file + ": not a character device (regular file)"},
        {"directory", dir, ": not a character device (directory)"},
        {"character device that is no terminal", "/dev/null",
         "refusing /dev/null: a character device but not a terminal"},
        {"FIFO", fifo, "refusing " + fifo + ": not a character device (FIFO)"},
        {"symbolic link to a pty", link, ""},
        {"pty", pty.slavePath(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kt9test::LogCapture logs;
        EventRecorder recorder;
        SimpleDevIo channel;
        channel.addListener(&recorder);
        channel.onPortArrived(c.path);
        // The two accepted cases both lead to the same pty, so each must deliver a full 34-byte
        // frame to its master.
        if (c.why.empty()) {
            EXPECT_TRUE(channel.isOpen());
            EXPECT_FALSE(channel.linkFault());
            EXPECT_EQ(recorder.countKind(kDevEventConnected), 1u);
            channel.sendCommand(0x0101);
            EXPECT_EQ(pty.read(34).size(), 34u) << "frames reach the device";
            continue;
        }
        EXPECT_FALSE(channel.isOpen());
        EXPECT_TRUE(channel.linkFault());
        EXPECT_EQ(recorder.count(), 0u);
        EXPECT_FALSE(logs.contains("connect success"));
        const std::string text = logs.text();
        EXPECT_NE(text.find(c.why), std::string::npos) << text;
        // The path followed by a colon is found at the same place from both ends, so the refusal
        // names it on exactly one line.
        EXPECT_EQ(text.find(c.path + ":"), text.rfind(c.path + ":")) << "one line: " << text;
        // A command on a refused channel must not write into the file or FIFO. The content check
        // after the loop confirms the file is unchanged.
        channel.sendCommand(0x0101);
    }
    QFile f(QString::fromStdString(file));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), content);
    ::unlink(link.c_str());
    ::unlink(fifo.c_str());
    ::unlink(file.c_str());
    ::rmdir(dir.c_str());
}

TEST(Channel, ReopenBeforeAnyConnectFailsWithoutEvent)
{
    EventRecorder recorder;
    SimpleDevIo channel;
    channel.addListener(&recorder);
    // With no port ever offered, reopen has no path to open. It fails without emitting any event.
    EXPECT_FALSE(channel.reopen());
    EXPECT_EQ(recorder.count(), 0u);
}

TEST(Channel, FailedOpenFaultsTheLinkWithoutEvent)
{
    kt9test::LogCapture logs;
    EventRecorder recorder;
    SimpleDevIo channel;
    channel.addListener(&recorder);
    channel.onPortArrived("/dev/kt9-missing");
    EXPECT_FALSE(channel.isOpen());
    EXPECT_TRUE(channel.linkFault());
    EXPECT_EQ(recorder.count(), 0u);
    // The path is stored even when the open fails.
    EXPECT_EQ(channel.portPath(), "/dev/kt9-missing");
    EXPECT_TRUE(logs.contains("Cannot open /dev/kt9-missing"));
}

TEST(Channel, PermissionErrorNamesTheFix)
{
    // A read-only sysfs attribute refuses a read-write open even to root.
    const char* path = "/sys/kernel/uevent_seqnum";
    const int fd = ::open(path, O_RDWR | O_NOCTTY);
    // errno is saved before the close, because a successful close may change it.
    const int err = errno;
    if (fd >= 0)
        ::close(fd);
    // The test runs only where this path really refuses a read-write open with EACCES. Otherwise,
    // the permission branch could not be reached.
    if (fd >= 0 || err != EACCES)
        GTEST_SKIP() << "no path here that refuses access";
    kt9test::LogCapture logs;
    SimpleDevIo channel;
    channel.onPortArrived(path);
    EXPECT_TRUE(logs.contains("No permission to open /sys/kernel/uevent_seqnum"));
    EXPECT_TRUE(logs.contains("usermod -aG"));
    EXPECT_TRUE(logs.contains("70-kt9-gimbal.rules"));
}

TEST(Channel, DumpWritesLinesOnlyInDebugMode)
{
    kt9test::TempHome home;
    kt9test::LogCapture logs;
    PtyPair pty;
    {
        // Without debug mode, toggleDump has no effect. The scope ends the channel before the file
        // is looked for.
        SimpleDevIo channel;
        channel.onPortArrived(pty.slavePath());
        channel.toggleDump();
        channel.sendCommand(0x0101);
    }
    EXPECT_FALSE(QFile::exists(home.file("iodump.txt"))) << "no dump outside debug mode";

    EventRecorder recorder;
    SimpleDevIo channel;
    channel.setDebugMode(true);
    channel.addListener(&recorder);
    channel.onPortArrived(pty.slavePath());
    channel.toggleDump();
    channel.sendCommand(0x0101);
    ASSERT_TRUE(pty.write(replyFrame(0x0102)));
    ASSERT_TRUE(waitFor([&] { return recorder.frameIds().size() == 1; }));
    // Dumping stops here, so the command after this point adds no line.
    channel.toggleDump(); // off: nothing more is written
    channel.sendCommand(0x0101);

    QFile file(home.file("iodump.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    // One written frame and one read frame give two lines. Splitting on the final newline leaves a
    // third, empty part.
    ASSERT_EQ(lines.size(), 3); // two lines and the empty rest
    EXPECT_TRUE(lines[0].startsWith("W:    55 AA 55 AA 1E 00 01 00 00 01 01 00 80 00")) << lines[0].toStdString();
    // Each dump line ends in a carriage return before the newline.
    EXPECT_TRUE(lines[0].endsWith("E4 48 \r"));
    EXPECT_TRUE(lines[1].startsWith("R:    1F 00 01 00 00 02 01 00 80")) << lines[1].toStdString();
}

// A listener answering from inside its callback re-enters the channel's lock
// on the same thread; another removing itself mid-delivery stops hearing.
TEST(Channel, ListenersMayWriteAndUnregisterFromTheirCallbacks)
{
    kt9test::LogCapture logs;
    kt9test::SimGimbal sim;
    ASSERT_TRUE(sim.started());

    // On connect, Linker sends 0x0101. On the 0x0102 reply, it writes a 0x0FB1 frame from inside
    // the callback. The expected 0x0FB2 frame and the request count below show that this write
    // reached the simulator.
    struct Linker : DevListener {
        void onDevEvent(const DevEvent* event) override
        {
            if (event->kind == kDevEventConnected) {
                devIo()->sendCommand(0x0101);
            } else if (event->kind == kDevEventFrame && frameCommandId(event->data) == 0x0102) {
                const uint8_t payload[2] = {1, 0};
                auto frame = makeFrame(0x0FB1, payload, 2);
                sent = devIo()->write(frame.data(), static_cast<int>(frame.size()));
            }
        }
        std::atomic<bool> sent{false};
    };
    // OneShot unregisters itself during its first frame event. Its count of 1 shows it heard no
    // later frame.
    struct OneShot : DevListener {
        void onDevEvent(const DevEvent* event) override
        {
            if (event->kind != kDevEventFrame)
                return;
            ++frames;
            devIo()->removeListener(this);
        }
        std::atomic<int> frames{0};
    };

    Linker linker;
    OneShot oneShot;
    EventRecorder recorder;
    SimpleDevIo channel;
    channel.addListener(&linker);
    channel.addListener(&oneShot);
    channel.addListener(&recorder);
    channel.addListener(&recorder); // registering twice changes nothing
    channel.onPortArrived(sim.path());
    ASSERT_TRUE(waitFor([&] { return recorder.frameIds().size() == 2; }));
    // The recorder was added twice but sees each frame only once.
    EXPECT_EQ(recorder.frameIds(), (Ids{0x0102, 0x0FB2}));
    EXPECT_TRUE(linker.sent.load());
    EXPECT_EQ(oneShot.frames.load(), 1);
    EXPECT_EQ(sim->requestCount(0x0FB1), 1u);
}

TEST(Channel, CurrentChannelPointerAndNullChannel)
{
    // The default channel is never null, but it refuses writes and reopen.
    DevIo* initial = currentDevIo();
    ASSERT_NE(initial, nullptr);
    uint8_t frame[kBareFrameSize] = {};
    EXPECT_FALSE(initial->write(frame, kBareFrameSize));
    EXPECT_FALSE(initial->reopen());

    SimpleDevIo channel;
    setCurrentDevIo(&channel);
    // An EventRecorder binds to whatever channel is current when it is constructed.
    EventRecorder built; // takes the channel current at construction
    EXPECT_EQ(built.devIo(), &channel);
    setCurrentDevIo(nullptr);
    // Setting a null channel restores the default rather than leaving nothing current.
    EXPECT_EQ(currentDevIo(), initial);
    EventRecorder later;
    EXPECT_EQ(later.devIo(), initial);
    // addListener rebinds a listener that was built against the default channel.
    channel.addListener(&later);
    EXPECT_EQ(later.devIo(), &channel) << "registration binds the listener";
}

} // namespace
