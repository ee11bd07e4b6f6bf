// The simulated gimbal: the program as started by hand, and the in-process
// simulator's handlers and fault layer seen from a raw client.

#include "codec/framecodec.h"
#include "codec/framestream.h"
#include "support/childprocess.h"
#include "support/simfixture.h"
#include "support/waitfor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <sstream>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

using namespace kel;

namespace {

// The assistant's side of the sim's pty, without the channel: raw bytes in,
// frames out, checked with the given seed.
class Client {
public:
    // Opened non-blocking so reads in receive never stall, and put in raw mode so the terminal
    // layer neither echoes nor translates the frame bytes.
    explicit Client(const std::string& path)
    {
        m_fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        struct termios tio;
        if (m_fd >= 0 && ::tcgetattr(m_fd, &tio) == 0) {
            ::cfmakeraw(&tio);
            ::tcsetattr(m_fd, TCSANOW, &tio);
        }
    }
    ~Client()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool ok() const { return m_fd >= 0; }

    // Builds a frame for the id and payload and checksums it with the given seed. A seed other
    // than the simulator's makes the frame one it must reject.
    void send(uint16_t id, std::vector<uint8_t> payload = {}, uint16_t seed = kDefaultCrcSeed)
    {
        auto frame = makeFrame(id, payload.data(), static_cast<int>(payload.size()));
        fillChecksumWith(frame.data(), static_cast<int>(frame.size()), seed);
        // The whole frame must go out in one write; a short write fails the test instead of
        // sending half a frame.
        ASSERT_EQ(::write(m_fd, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
    }

    struct Frame {
        uint16_t id = 0;
        std::vector<uint8_t> bytes; // from the length field
        bool crcOk = false;
    };
    /// Complete frames received within timeoutMs (stops early at `want`).
    std::vector<Frame> receive(size_t want, int timeoutMs, uint16_t seed = kDefaultCrcSeed)
    {
        std::vector<Frame> frames;
        // One deadline covers the whole call. Each poll waits only for the time left, so a series
        // of partial reads still ends by timeoutMs.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        uint8_t chunk[4096];
        while (frames.size() < want) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                    .count();
            if (left <= 0)
                break;
            struct pollfd p = {m_fd, POLLIN, 0};
            // Stops on a timeout, on a poll error, or when the descriptor reports anything but
            // readable data, such as a hang-up.
            if (::poll(&p, 1, static_cast<int>(left)) <= 0 || !(p.revents & POLLIN))
                break;
            const ssize_t n = ::read(m_fd, chunk, sizeof chunk);
            if (n <= 0)
                break;
            // Bytes collect in m_raw across reads, so a frame split over two reads is completed by
            // a later call to take.
            m_raw.insert(m_raw.end(), chunk, chunk + n);
            take(frames, seed);
        }
        return frames;
    }

private:
    // Whole frames by their length field (the decoder's rule needs the next
    // lead-in; a client reading replies one by one does not).
    void take(std::vector<Frame>& frames, uint16_t seed)
    {
        size_t at = 0;
        // Six bytes are the least needed to see the four start bytes and the two-byte length after
        // them.
        while (m_raw.size() - at >= 6) {
            if (!(m_raw[at] == 0x55 && m_raw[at + 1] == 0xAA && m_raw[at + 2] == 0x55 && m_raw[at + 3] == 0xAA)) {
                // Not at a frame start, so one byte is skipped and the match tried again. This
                // finds the next frame after stray bytes.
                ++at;
                continue;
            }
            // The length counts from the length field itself, so a frame takes 4 + length bytes
            // from its start.
            const int length = readU16(&m_raw[at + 4]);
            // An incomplete frame stays in the buffer. For example, a length of 47 needs 51 bytes
            // from the start, so with 40 buffered it waits for more.
            if (m_raw.size() - at - 4 < static_cast<size_t>(length))
                break;
            Frame f;
            f.bytes.assign(m_raw.begin() + static_cast<long>(at + 4),
                           m_raw.begin() + static_cast<long>(at + 4 + length));
            // The id and the checksum are both read from the bytes that start at the length field.
            f.id = frameCommandId(f.bytes.data());
            f.crcOk = checksumMatches(f.bytes.data(), seed);
            frames.push_back(std::move(f));
            at += 4 + static_cast<size_t>(length);
        }
        // Only consumed bytes are erased. Skipped stray bytes go with them, and a partial frame
        // stays at the front.
        m_raw.erase(m_raw.begin(), m_raw.begin() + static_cast<long>(at));
    }

    int m_fd = -1;
    std::vector<uint8_t> m_raw;
};

// The program as a user starts it.
class Program : public kt9test::ChildProcess {
public:
    // KT9_SIM_PATH is the simulator program's path, supplied to the test build.
    bool start(const std::vector<std::string>& args) { return ChildProcess::start(KT9_SIM_PATH, args); }
};

TEST(SimProgram, PrintsItsPortAndAnswersABareLinkRequest)
{
    Program sim;
    ASSERT_TRUE(sim.start({}));
    // The first line the program prints must name its port as "PORT /dev/...".
    const std::string line = sim.readLine(5000);
    ASSERT_EQ(line.rfind("PORT /dev/", 0), 0u) << line;
    // Dropping the five characters "PORT " leaves the path.
    const std::string path = line.substr(5);

    Client client(path);
    ASSERT_TRUE(client.ok());
    // A request with no payload. The expected answer is 0x0102 with a zero result byte.
    client.send(0x0101);
    const auto frames = client.receive(1, 3000);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].id, 0x0102);
    EXPECT_TRUE(frames[0].crcOk);
    EXPECT_EQ(frames[0].bytes[kOffResult], 0);

    sim.terminate();
    // After terminate, the program must exit with status 0 within five seconds.
    EXPECT_EQ(sim.wait(5000), 0);
}

TEST(SimProgram, HelpAndBadOptions)
{
    Program help;
    ASSERT_TRUE(help.start({"--help"}));
    EXPECT_EQ(help.wait(5000), 0);
    // Every fault and behaviour option must appear in the help.
    for (const char* option : {"--link-result", "--crc-seed", "--drop", "--corrupt", "--delay", "--silent", "--seed",
                               "--unplug-after", "--unplug-for"})
        EXPECT_NE(help.out().find(option), std::string::npos) << option;

    Program bad;
    // A drop value of 1.5 is refused: the exit status is 2 and the option is named on standard
    // error.
    ASSERT_TRUE(bad.start({"--drop", "1.5"}));
    EXPECT_EQ(bad.wait(5000), 2);
    EXPECT_NE(bad.err().find("--drop"), std::string::npos);
}

// The help is read by people at a terminal: groups in a fixed order, every
// description at one column, nothing wider than the terminal.
TEST(SimProgram, HelpIsGroupedAndAligned)
{
    Program help;
    ASSERT_TRUE(help.start({"--help"}));
    EXPECT_EQ(help.wait(5000), 0);
    const std::string out = help.out();

    size_t at = 0;
    for (const char* heading : {"\nDevice: the link:\n", "\nFaults:\n", "\nFirmware upgrades:\n",
                                "\nCommands on standard input, one a line:\n"}) {
        // Each heading is searched for from where the previous one was found, so they must appear
        // in this order.
        const size_t found = out.find(heading, at);
        ASSERT_NE(found, std::string::npos) << heading;
        at = found;
    }

    std::set<size_t> columns;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        // Every line of the help, option or not, must fit in 80 columns.
        EXPECT_LE(line.size(), 80u) << line;
        // Only indented lines carry descriptions; headings and other text are skipped.
        if (line.rfind("  ", 0) != 0)
            continue;
        // An option line: "  --name ARG   text"; a continuation: spaces, then text.
        const size_t gap = line.find("  ", 2);
        // For an option line such as "  --drop P      text", the text starts at the first
        // non-space after the first double space past column 2. A continuation line, whose third
        // character is a space, starts its text at the first non-space from column 2.
        const size_t text = line.find_first_not_of(' ', line[2] == ' ' ? 2 : gap);
        ASSERT_NE(text, std::string::npos) << line;
        columns.insert(text);
    }
    // All description columns must be the same, so the set holds one value.
    EXPECT_EQ(columns.size(), 1u) << out;
}

struct FaultCase {
    const char* name;
    kt9sim::Options options;
    uint16_t request;
    std::vector<uint8_t> payload;
    size_t replies; // expected within the wait
    uint16_t replyId;
    bool crcOk;
    std::vector<uint8_t> replyStart; // result byte and first data bytes
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const FaultCase& c, std::ostream* os)
{
    *os << c.name;
}

class SimFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(SimFaults, Replies)
{
    const FaultCase& c = GetParam();
    kt9test::SimGimbal sim(c.options);
    ASSERT_TRUE(sim.started());
    Client client(sim.path());
    ASSERT_TRUE(client.ok());
    client.send(c.request, c.payload);
    // A case that expects a reply waits up to two seconds. A case that expects silence waits 150
    // ms and must get nothing.
    const auto frames = client.receive(1, c.replies ? 2000 : 150);
    ASSERT_EQ(frames.size(), c.replies);
    // Dropped, silenced and unknown requests are still read and counted by the simulator.
    EXPECT_EQ(sim->requestCount(c.request), 1u) << "the request was read either way";
    if (!c.replies)
        return;
    EXPECT_EQ(frames[0].id, c.replyId);
    EXPECT_EQ(frames[0].crcOk, c.crcOk);
    // Makes sure the reply is long enough before comparing its bytes from the result offset.
    ASSERT_GE(frames[0].bytes.size(), kOffResult + c.replyStart.size());
    EXPECT_EQ(std::vector<uint8_t>(frames[0].bytes.begin() + kOffResult,
                                   frames[0].bytes.begin() + kOffResult + static_cast<long>(c.replyStart.size())),
              c.replyStart);
}

// Starts from the default options and applies one change. The table passes captureless lambdas,
// which convert to this function pointer.
kt9sim::Options with(void (*change)(kt9sim::Options&))
{
    kt9sim::Options o;
    change(o);
    return o;
}

// Each row gives the request and payload, the number of replies within the wait, the reply id,
// whether its checksum holds, and the first bytes from the result byte on.
INSTANTIATE_TEST_SUITE_P(
    Table, SimFaults,
    ::testing::Values(
        FaultCase{"link", {}, 0x0101, {}, 1, 0x0102, true, {0}},
        FaultCase{
            "link_result", with([](kt9sim::Options& o) { o.linkResult = 0xFE; }), 0x0101, {}, 1, 0x0102, true, {0xFE}},
        FaultCase{"module_info", {}, 0x0FB1, {2, 0}, 1, 0x0FB2, true, {0, 2, 0}},
        FaultCase{
            "corrupt", with([](kt9sim::Options& o) { o.corruptFraction = 1; }), 0x0101, {}, 1, 0x0102, false, {0}},
        FaultCase{"delay", with([](kt9sim::Options& o) { o.delayMs = 100; }), 0x0101, {}, 1, 0x0102, true, {0}},
        FaultCase{"drop", with([](kt9sim::Options& o) { o.dropFraction = 1; }), 0x0101, {}, 0, 0, false, {}},
        FaultCase{"silent", with([](kt9sim::Options& o) { o.silent = true; }), 0x0101, {}, 0, 0, false, {}},
        FaultCase{"unknown_command", {}, 0x7777, {}, 0, 0, false, {}}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

TEST(Sim, RequestsWithAnotherSeedAreIgnored)
{
    kt9test::SimGimbal sim;
    Client client(sim.path());
    // Checksummed with seed 0x1234 instead of the default, so the simulator counts a bad frame and
    // no request.
    client.send(0x0101, {}, 0x1234);
    EXPECT_TRUE(client.receive(1, 150).empty());
    EXPECT_EQ(sim->badFrames(), 1u);
    EXPECT_EQ(sim->requestCount(0x0101), 0u);
}

TEST(Sim, DelayedRepliesArriveLate)
{
    kt9sim::Options options;
    options.delayMs = 200;
    kt9test::SimGimbal sim(options);
    Client client(sim.path());
    client.send(0x0101);
    // 50 ms is shorter than the 200 ms delay, so nothing has arrived yet; the second, longer wait
    // gets the reply.
    EXPECT_TRUE(client.receive(1, 50).empty());
    EXPECT_EQ(client.receive(1, 2000).size(), 1u);
}

// The same seed drops the same replies; another seed others.
TEST(Sim, SeededDropsRepeat)
{
    auto answered = [](uint64_t seed) {
        kt9sim::Options options;
        options.dropFraction = 0.5;
        options.randomSeed = seed;
        kt9test::SimGimbal sim(options);
        Client client(sim.path());
        // Each request names a different module, and the replies are told apart by the byte at
        // kOffReplyData.
        for (uint8_t module = 1; module <= 24; ++module)
            client.send(0x0FB1, {module, 0});
        std::set<int> modules;
        // 300 ms is the wait for all replies. With about half dropped, fewer than 24 come, and the
        // loop ends at the deadline.
        for (const auto& f : client.receive(24, 300))
            modules.insert(f.bytes[kOffReplyData]);
        return modules;
    };
    const auto first = answered(42);
    EXPECT_EQ(answered(42), first);
    EXPECT_GT(first.size(), 0u);
    EXPECT_LT(first.size(), 24u);
    // Another seed must drop a different set of replies.
    EXPECT_NE(answered(43), first);
}

TEST(Sim, UnplugClosesThePortAndComesBackOnANewOne)
{
    kt9test::SimGimbal sim;
    const std::string oldPath = sim.path();
    std::mutex lock;
    std::string newPath;
    // The callback may run on the simulator's thread, so newPath is guarded by the mutex.
    sim->setPortCallback([&](const std::string& p) {
        std::lock_guard<std::mutex> guard(lock);
        newPath = p;
    });
    {
        // This client is closed at the end of its block, before the new port is opened.
        Client client(oldPath);
        sim->unplug(100);
        // The unplug shows either as the old pty vanishing or as the simulator having no path.
        EXPECT_TRUE(kt9test::waitFor([&] { return ::access(oldPath.c_str(), F_OK) != 0 || sim.path().empty(); }));
    }
    ASSERT_TRUE(kt9test::waitFor([&] {
        std::lock_guard<std::mutex> guard(lock);
        return !newPath.empty();
    }));
    // The simulator's path follows the new port that the callback reported.
    EXPECT_EQ(sim.path(), newPath);
    Client client(newPath);
    client.send(0x0101);
    EXPECT_EQ(client.receive(1, 2000).size(), 1u);
}

// Adding a command is a handler in the table; it may keep state.
TEST(Sim, HandlersAreATableAndKeepState)
{
    kt9test::SimGimbal sim;
    int polls = 0;
    // polls is captured by value into a mutable lambda, so the count lives in the handler and the
    // test's own polls stays 0.
    sim->on(0x02A3, [polls](const kt9sim::Request&, kt9sim::Replier& out) mutable {
        ++polls;
        std::vector<uint8_t> channels(16, 0);
        // The first data byte carries the call number, so two requests give replies 1 and 2.
        channels[0] = static_cast<uint8_t>(polls);
        out.reply(0x02A4, 0, channels);
    });
    Client client(sim.path());
    client.send(0x02A3);
    client.send(0x02A3);
    const auto frames = client.receive(2, 2000);
    ASSERT_EQ(frames.size(), 2u);
    // 16 data bytes give a frame length of 47.
    EXPECT_EQ(frameLength(frames[1].bytes.data()), 47);
    EXPECT_EQ(frames[0].bytes[kOffReplyData], 1);
    EXPECT_EQ(frames[1].bytes[kOffReplyData], 2);
}

TEST(Sim, StreamsFramesBackToBack)
{
    kt9test::SimGimbal sim;
    Client client(sim.path());
    // Asks for 500 frames of id 0x02A4, each with 16 data bytes, sent without waiting for
    // requests.
    sim->stream(0x02A4, 16, 500);
    const auto frames = client.receive(500, 5000);
    // Back-to-back frames arrive many to a read, which makes take split one chunk into several
    // frames.
    ASSERT_EQ(frames.size(), 500u);
    for (const auto& f : frames) {
        ASSERT_EQ(f.id, 0x02A4);
        ASSERT_EQ(f.bytes.size(), 47u);
        ASSERT_TRUE(f.crcOk);
    }
}

} // namespace
