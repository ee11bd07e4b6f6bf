// Port discovery with an injected enumerator, and the KT9_PORT watcher with
// the simulated gimbal.

#include "link/portdiscovery.h"
#include "link/simpledevio.h"
#include "linktestutil.h"
#include "support/logcapture.h"
#include "support/ptypair.h"
#include "support/simfixture.h"
#include "support/waitfor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

#include <stdlib.h>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>

using namespace kel;
using kt9test::waitFor;

namespace {

// Ports the test decides, announced through an eventfd like a udev monitor.
class FakeEnumerator : public PortEnumerator {
public:
    FakeEnumerator() : m_fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~FakeEnumerator() override { ::close(m_fd); }
    bool start() override
    {
        if (m_failStart) {
            errno = EPERM;
            return false;
        }
        return true;
    }
    int changeFd() const override { return m_fd; }
    bool takeChanges() override
    {
        uint64_t value;
        return ::read(m_fd, &value, sizeof value) > 0;
    }
    std::vector<PortDevice> enumerate() override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        ++m_scans;
        return m_devices;
    }
    /// Changes the present devices and announces the change.
    void plug(std::vector<PortDevice> devices)
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_devices = std::move(devices);
        }
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(m_fd, &one, sizeof one);
    }
    int scans()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_scans;
    }
    bool m_failStart = false;

private:
    int m_fd;
    std::mutex m_lock;
    std::vector<PortDevice> m_devices;
    int m_scans = 0;
};

// Another source, its scans counted (once each scan has returned).
class CountedEnumerator : public PortEnumerator {
public:
    explicit CountedEnumerator(std::unique_ptr<PortEnumerator> inner) : m_inner(std::move(inner)) {}
    bool start() override { return m_inner->start(); }
    void stop() override { m_inner->stop(); }
    int changeFd() const override { return m_inner->changeFd(); }
    bool takeChanges() override { return m_inner->takeChanges(); }
    int pollIntervalMs() const override { return m_inner->pollIntervalMs(); }
    std::vector<PortDevice> enumerate() override
    {
        std::vector<PortDevice> devices = m_inner->enumerate();
        m_scans.fetch_add(1);
        return devices;
    }
    int scans() const { return m_scans.load(); }

private:
    std::unique_ptr<PortEnumerator> m_inner;
    std::atomic<int> m_scans{0};
};

PortDevice device(const std::string& node, const std::string& description = "VEX USB Virtual COM",
                  uint64_t instance = 1)
{
    PortDevice d;
    d.description = description;
    d.entry.symbolicName = "/sys/devices/usb1/1-1/tty" + node;
    d.entry.portName = node;
    d.entry.instance = instance;
    return d;
}

struct Reports : CommDeviceChangeListener {
    void onPortArrived(const std::string& name) override { add("+" + name); }
    void onPortRemoved(const std::string& name) override { add("-" + name); }
    void add(const std::string& s)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_list.push_back(s);
    }
    std::vector<std::string> list()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_list;
    }
    std::mutex m_lock;
    std::vector<std::string> m_list;
};

using Strings = std::vector<std::string>;

class Discovery : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake = std::make_shared<FakeEnumerator>();
        setPortEnumerator(fake);
    }
    void TearDown() override
    {
        // The test's listeners are gone by now. Leave no port behind for the
        // next test's first scan to compare with.
        setPortListener(nullptr);
        fake->plug({});
        waitFor([] { return knownPorts().empty(); });
        stopDiscovery();
        setPortEnumerator(nullptr);
    }
    /// Starts with `devices` present and waits for the first scans: the
    /// thread's own at start, then the one the plug's notification asks for.
    /// A change() counted from the first alone could take that second scan
    /// for its own and look at the reports too early.
    void startWith(std::vector<PortDevice> devices, CommDeviceChangeListener* listener)
    {
        fake->plug(std::move(devices));
        setPortListener(listener);
        startDiscovery();
        ASSERT_TRUE(waitFor([&] { return fake->scans() >= 2; }));
    }
    /// Announces a change and waits until it has been scanned and reported:
    /// scans run one after the other on the discovery thread, so once a
    /// second, empty-handed notification is being scanned, the first one's
    /// reports are done.
    void change(const std::vector<PortDevice>& devices)
    {
        const int before = fake->scans();
        fake->plug(devices);
        ASSERT_TRUE(waitFor([&] { return fake->scans() > before; }));
        fake->plug(devices);
        ASSERT_TRUE(waitFor([&] { return fake->scans() > before + 1; }));
    }

    kt9test::LogCapture logs;
    std::shared_ptr<FakeEnumerator> fake;
};

TEST_F(Discovery, TwoPortsAtStartArriveInOrderAndTheChannelEndsOnTheSecond)
{
    kt9test::PtyPair first, second;
    kt9test::EventRecorder recorder;
    SimpleDevIo channel;
    channel.addListener(&recorder);
    startWith({device(first.slavePath()), device(second.slavePath(), "USB Virtual COM", 2)}, &channel);
    // The path is stored after the connected event goes out, so wait for both.
    ASSERT_TRUE(waitFor(
        [&] { return recorder.countKind(kDevEventConnected) == 2 && channel.portPath() == second.slavePath(); }));
    EXPECT_TRUE(channel.isOpen());
    const std::string text = logs.text();
    const size_t a = text.find("Comm device arrival :" + first.slavePath() + "\n");
    const size_t b = text.find("Comm device arrival :" + second.slavePath() + "\n");
    ASSERT_NE(a, std::string::npos);
    ASSERT_NE(b, std::string::npos);
    EXPECT_LT(a, b);
    // The second port is the live one: a frame written there arrives.
    ASSERT_TRUE(second.write(kt9test::replyFrame(0x0102)));
    EXPECT_TRUE(waitFor([&] { return recorder.frameIds().size() == 1; }));
    fake->plug({});
    ASSERT_TRUE(waitFor([&] { return recorder.countKind(kDevEventDisconnected) >= 1; }));
}

TEST_F(Discovery, DescriptionsMustMatchExactly)
{
    Reports reports;
    startWith({}, &reports);
    const char* refused[] = {"vex usb virtual com",  "USB VIRTUAL COM", "USB Virtual COM ",
                             "VEX USB Virtual COM2", "USB Serial",      ""};
    for (const char* description : refused) {
        SCOPED_TRACE(description);
        change({device("/dev/ttyACM0", description)});
        EXPECT_TRUE(reports.list().empty());
        EXPECT_TRUE(knownPorts().empty());
    }
    EXPECT_FALSE(logs.contains("Comm device"));
    EXPECT_TRUE(isAcceptedPortDescription("VEX USB Virtual COM"));
    EXPECT_TRUE(isAcceptedPortDescription("USB Virtual COM"));
}

TEST_F(Discovery, UnplugGivesOneRemovalLineAndOneCall)
{
    Reports reports;
    startWith({device("/dev/ttyACM0")}, &reports);
    ASSERT_TRUE(waitFor([&] { return reports.list().size() == 1; }));
    change({device("/dev/ttyUSB3", "FT232R USB UART")}); // an unrelated device: nothing
    change({});
    EXPECT_EQ(reports.list(), (Strings{"+/dev/ttyACM0", "-/dev/ttyACM0"}));
    const std::string text = logs.text();
    const std::string line = "Comm device remove complete :/dev/ttyACM0\n";
    ASSERT_NE(text.find(line), std::string::npos);
    EXPECT_EQ(text.find(line, text.find(line) + 1), std::string::npos) << "exactly one removal line";
}

// A removal and an arrival between two notifications leave the lists the
// same length; both are reported, the removal first so the new port stays open.
TEST_F(Discovery, RemovalPlusArrivalBetweenTwoEventsAreBothReported)
{
    kt9test::PtyPair oldPort, newPort;
    Reports reports;
    startWith({device(oldPort.slavePath())}, &reports);
    ASSERT_TRUE(waitFor([&] { return reports.list().size() == 1; }));
    change({device(newPort.slavePath())});
    EXPECT_EQ(reports.list(),
              (Strings{"+" + oldPort.slavePath(), "-" + oldPort.slavePath(), "+" + newPort.slavePath()}));

    // The same device node re-plugged between two events is a new instance.
    change({device(newPort.slavePath(), "VEX USB Virtual COM", 7)});
    EXPECT_EQ(reports.list().size(), 5u);
    EXPECT_EQ(reports.list().back(), "+" + newPort.slavePath());
}

TEST_F(Discovery, SwapLeavesTheChannelOnTheNewPort)
{
    kt9test::PtyPair oldPort, newPort;
    SimpleDevIo channel;
    startWith({device(oldPort.slavePath())}, &channel);
    ASSERT_TRUE(waitFor([&] { return channel.isOpen(); }));
    change({device(newPort.slavePath())});
    EXPECT_TRUE(channel.isOpen());
    EXPECT_EQ(channel.portPath(), newPort.slavePath());
    fake->plug({});
    ASSERT_TRUE(waitFor([&] { return !channel.isOpen(); }));
}

// Nothing announces another program letting go of the port (a flasher, a
// second assistant): the channel has discovery offer it again until it opens,
// saying the refusal once.
TEST_F(Discovery, APortHeldByAnotherProgramOpensOnceItIsLetGo)
{
    kt9test::PtyPair pty;
    SimpleDevIo holder;
    holder.onPortArrived(pty.slavePath());
    ASSERT_TRUE(holder.isOpen());

    kt9test::LogCapture coloured(true); // tells the error lines from the others
    kt9test::EventRecorder recorder;
    SimpleDevIo channel;
    channel.addListener(&recorder);
    startWith({device(pty.slavePath())}, &channel);
    ASSERT_TRUE(waitFor([&] { return channel.openError() == kSerialBusy; }));
    const int scansWhileHeld = fake->scans();
    auto count = [&](const std::string& needle) {
        const std::string text = coloured.text();
        size_t n = 0;
        for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
            ++n;
        return n;
    };
    const std::string refusal = "Cannot open " + pty.slavePath() + ": another program holds it";
    ASSERT_TRUE(waitFor([&] { return count(refusal) >= 3; }, 10000)) << "offered again while held";
    EXPECT_EQ(count("\033[91m[DevIo"), 1u) << "said once as an error:\n" << coloured.text();
    EXPECT_EQ(count("Device Connected"), 1u);
    EXPECT_FALSE(channel.isOpen());
    EXPECT_EQ(recorder.countKind(kDevEventConnected), 0u);
    EXPECT_EQ(fake->scans(), scansWhileHeld) << "a retry is not a rescan";

    holder.close();
    ASSERT_TRUE(waitFor([&] { return recorder.countKind(kDevEventConnected) == 1; }, 10000));
    EXPECT_TRUE(channel.isOpen());
    ASSERT_TRUE(pty.write(kt9test::replyFrame(0x0102)));
    EXPECT_TRUE(waitFor([&] { return recorder.frameIds().size() == 1; }));
}

TEST_F(Discovery, ARetryOffersOnlyPortsStillPresentAsTheSameDevice)
{
    Reports reports;
    startWith({device("/dev/ttyACM0"), device("/dev/ttyACM1", "VEX USB Virtual COM", 2)}, &reports);
    ASSERT_TRUE(waitFor([&] { return reports.list().size() == 2; }));
    retryPortLater("/dev/ttyACM0", 200);
    retryPortLater("/dev/ttyACM1", 200);
    retryPortLater("/dev/ttyACM9", 0); // never seen: nothing
    change({device("/dev/ttyACM1", "VEX USB Virtual COM", 2)});
    ASSERT_TRUE(waitFor([&] { return reports.list().size() == 4; }));
    EXPECT_EQ(reports.list(), (Strings{"+/dev/ttyACM0", "+/dev/ttyACM1", "-/dev/ttyACM0", "+/dev/ttyACM1"}));
    EXPECT_EQ(logs.text().find("Comm device arrival :/dev/ttyACM1\n", logs.text().find("arrival :/dev/ttyACM1") + 1),
              std::string::npos)
        << "a retry prints no second arrival line";
}

TEST_F(Discovery, NewListenerHearsOfKnownPorts)
{
    Reports first, second;
    startWith({device("/dev/ttyACM0"), device("/dev/ttyACM1", "USB Virtual COM", 2)}, &first);
    ASSERT_TRUE(waitFor([&] { return first.list().size() == 2; }));
    setPortListener(&second);
    EXPECT_EQ(second.list(), (Strings{"+/dev/ttyACM0", "+/dev/ttyACM1"}));
    change({});
    EXPECT_EQ(first.list().size(), 2u) << "the replaced listener hears nothing more";
    EXPECT_EQ(second.list().size(), 4u);
}

TEST_F(Discovery, FailureToWatchIsFatalWithItsText)
{
    std::mutex lock;
    std::string text, title;
    int code = -1;
    setDiscoveryFatalHandler([&](const std::string& t, const std::string& ti, int c) {
        std::lock_guard<std::mutex> guard(lock);
        text = t;
        title = ti;
        code = c;
    });
    fake->m_failStart = true;
    startDiscovery();
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard<std::mutex> guard(lock);
        return code != -1;
    }));
    setDiscoveryFatalHandler(nullptr);
    EXPECT_EQ(text, "Register device notification failed!");
    EXPECT_EQ(title, "Falt Errors!");
    EXPECT_EQ(code, EPERM);
    EXPECT_TRUE(logs.contains("Register device notification failed!"));
    fake->m_failStart = false;
}

// KT9_PORT: the simulated gimbal stands in for a plugged-in device; pulling
// its cable is seen as a removal, and its return on a new pty as an arrival.
TEST(DiscoveryEnv, PortFromEnvironmentFollowsTheSimulator)
{
    kt9test::LogCapture logs;
    kt9test::SimGimbal sim;
    ASSERT_TRUE(sim.started());
    const std::string path = sim.path();
    ::setenv("KT9_PORT", path.c_str(), 1);

    kt9test::EventRecorder recorder;
    struct Linker : DevListener {
        void onDevEvent(const DevEvent* event) override
        {
            if (event->kind == kDevEventConnected)
                devIo()->sendCommand(0x0101);
        }
    } linker;
    SimpleDevIo channel;
    channel.addListener(&linker);
    channel.addListener(&recorder);
    setPortListener(&channel);
    startDiscovery();
    EXPECT_TRUE(waitFor([&] { return recorder.frameIds().size() == 1; }));
    EXPECT_EQ(recorder.frameIds(), (std::vector<uint16_t>{0x0102}));

    // Holding a descriptor on each pty before it vanishes keeps its number
    // from being reused by a test running in parallel, whose pty this
    // watcher would otherwise report as the gimbal coming back.
    std::vector<int> holds;
    auto hold = [&](const std::string& p) { holds.push_back(::open(p.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)); };
    hold(path);

    std::mutex lock;
    std::string newPath;
    sim->setPortCallback([&](const std::string& p) {
        std::lock_guard<std::mutex> guard(lock);
        newPath = p;
    });
    sim->unplug(300);
    EXPECT_TRUE(waitFor([&] { return recorder.countKind(kDevEventDisconnected) == 1; }));
    EXPECT_TRUE(logs.contains("Comm device remove complete :" + path));
    EXPECT_FALSE(channel.isOpen());

    // The new pty: watched under its own path once KT9_PORT names it. A pty
    // number reused for it is a new node all the same.
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard<std::mutex> guard(lock);
        return !newPath.empty();
    }));
    stopDiscovery();
    {
        std::lock_guard<std::mutex> guard(lock);
        ::setenv("KT9_PORT", newPath.c_str(), 1);
    }
    startDiscovery();
    EXPECT_TRUE(waitFor([&] { return recorder.frameIds().size() == 2; }));

    hold(sim.path());
    sim->unplug(-1);
    EXPECT_TRUE(waitFor([&] { return knownPorts().empty(); }));
    stopDiscovery();
    setPortListener(nullptr);
    ::unsetenv("KT9_PORT");
    for (int fd : holds) {
        if (fd >= 0)
            ::close(fd);
    }
}

// A watched path that does not exist is reported once, then picked up as a
// port when it appears (here as a symbolic link to a pty, as under
// /dev/serial/by-id).
TEST(DiscoveryEnv, MissingPathIsReportedOnceAndPickedUpWhenItAppears)
{
    kt9test::LogCapture logs;
    char dirTemplate[] = "/tmp/kt9-watch-XXXXXX";
    ASSERT_NE(::mkdtemp(dirTemplate), nullptr);
    const std::string path = std::string(dirTemplate) + "/gimbal";
    kt9test::PtyPair pty;
    ASSERT_TRUE(pty.valid());

    kt9test::EventRecorder recorder;
    SimpleDevIo channel;
    channel.addListener(&recorder);
    auto counted = std::make_shared<CountedEnumerator>(makePathPortEnumerator(path));
    setPortEnumerator(counted);
    setPortListener(&channel);
    startDiscovery();
    const std::string waiting = "waiting for " + path + ": no such device";
    ASSERT_TRUE(waitFor([&] { return logs.contains(waiting); }));
    // Several more scans of the absent path (one a tenth of a second).
    const int scansSeen = counted->scans();
    ASSERT_TRUE(waitFor([&] { return counted->scans() >= scansSeen + 3; }));
    const std::string text = logs.text();
    EXPECT_EQ(text.find(waiting), text.rfind(waiting)) << text;
    EXPECT_EQ(recorder.count(), 0u);

    ASSERT_EQ(::symlink(pty.slavePath().c_str(), path.c_str()), 0);
    EXPECT_TRUE(waitFor([&] { return recorder.countKind(kDevEventConnected) == 1; }));
    EXPECT_TRUE(channel.isOpen());
    EXPECT_TRUE(logs.contains("Comm device arrival :" + path));

    ::unlink(path.c_str());
    EXPECT_TRUE(waitFor([&] { return knownPorts().empty(); }));
    stopDiscovery();
    setPortListener(nullptr);
    setPortEnumerator(nullptr);
    ::rmdir(dirTemplate);
}

} // namespace

namespace {

// The real source on this machine: whatever it finds must be a device node
// with a USB parent; no USB gimbal is expected here.
TEST(UdevSource, ScansTheSystemsTtys)
{
    auto source = makeUdevPortEnumerator();
    const bool watching = source->start();
    const int watchError = errno;
    const std::vector<PortDevice> found = source->enumerate();
    for (const PortDevice& d : found) {
        EXPECT_EQ(d.entry.portName.rfind("/dev/", 0), 0u) << d.entry.portName;
        EXPECT_EQ(d.entry.symbolicName.rfind("/sys/", 0), 0u) << d.entry.symbolicName;
    }
    if (watching) {
        EXPECT_GE(source->changeFd(), 0);
    }
    source->stop();
    // Passing on an empty scan would claim a check that never ran.
    if (!watching)
        GTEST_SKIP() << "no netlink uevent socket here: " << std::strerror(watchError);
    if (found.empty())
        GTEST_SKIP() << "no USB serial port on this machine: the scan found nothing to check";
}

} // namespace
