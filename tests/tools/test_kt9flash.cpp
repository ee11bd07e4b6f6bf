// kt9-flash as a user runs it: a process against kt9-sim over its pty. The
// firmware the stand-in server offers goes through it into the simulator and
// comes back byte for byte; every fault of the device ends in its own exit
// code with one line of reason. A bench of simulators flashes at once, each
// gimbal on its own, and an interruption ends every flash as such.

#include "codec/commandids.h"
#include "codec/framecodec.h"
#include "codec/replies/versions.h"
#include "config/instancelock.h"
#include "config/version.h"
#include "support/childprocess.h"
#include "support/temphome.h"
#include "support/waitfor.h"
#include "update-server/updateserver.h"
#include "upgrade/firmwarestore.h"

#include <gtest/gtest.h>

#include <httplib.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <csignal>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Exit codes of kt9-flash (its --help lists them).
enum {
    // Each case below names the code it expects; kNoDevice is for a port path that does not exist,
    // kPortRefused for one that exists but cannot be used (a plain file, a port in use, a running
    // assistant).
    kOk = 0,
    kUsage = 2,
    kBadFile = 3,
    kNoDevice = 4,
    kPortRefused = 5,
    kRefused = 6,
    kStalled = 7,
    kVerifyFailed = 8,
    kDeviceLost = 9,
    kInterrupted = 10,
};

// Two minutes: the longest flash() and the signal test wait for one kt9-flash process to exit.
constexpr int kFlashTimeoutMs = 120000;

// Lower-case hex of the MD5 digest; used both for the demo login's password field and to compare a
// download with the checksum attribute the server advertises.
std::string md5Hex(const std::string& data)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(data), QCryptographicHash::Md5).toHex().toStdString();
}

// Returns "<missing>" when the file cannot be opened, so an image that was never written fails a
// comparison with visible text, and an empty file (read as "") still differs from a missing one.
std::string readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("<missing>");
}

// True only when the file opens and the whole string goes out in one write; an empty string writes
// 0 of 0 bytes and still counts as success, which is how empty.bin is made.
bool writeFile(const QString& path, const std::string& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) &&
           f.write(bytes.data(), static_cast<qint64>(bytes.size())) == qint64(bytes.size());
}

// Deterministic pseudo-random bytes: the same size and seed always give the same string, so a test
// can compare an image with the bytes it wrote, and different seeds keep the tests' images apart.
std::string filler(size_t size, uint32_t seed)
{
    std::string out(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        // Unsigned arithmetic wraps modulo 2^32; the top byte of the state is kept. Example with
        // seed 1: the state becomes 1015568748, and 1015568748 >> 24 is 60.
        seed = seed * 1664525u + 1013904223u;
        out[i] = static_cast<char>(seed >> 24);
    }
    return out;
}

// Sends one request to the simulated gimbal on `port` as the assistant would
// and returns the frame (from its length field) that answers it, or nothing
// when none comes within a few seconds.
std::vector<uint8_t> ask(const std::string& port, uint16_t request, uint16_t replyId)
{
    // O_NOCTTY keeps the pty from becoming the test's controlling terminal; O_CLOEXEC keeps the
    // descriptor out of the kt9-flash and kt9-sim processes started later.
    const int fd = ::open(port.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    // A port that cannot be opened looks the same as one that never answers: an empty reply, so
    // linkResult reports -1.
    if (fd < 0)
        return {};
    // Raw mode turns off echo, line buffering and newline translation, any of which would alter
    // binary frames; the zeroed struct is used if tcgetattr fails.
    termios raw{};
    ::tcgetattr(fd, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(fd, TCSANOW, &raw);
    // A request with no payload; the checksum is filled last, once every other byte of the frame
    // is in place.
    std::vector<uint8_t> frame = kel::makeFrame(request);
    kel::fillChecksum(frame.data(), static_cast<int>(frame.size()));
    std::vector<uint8_t> answer;
    // A short write skips the reading altogether and the function returns no answer.
    if (::write(fd, frame.data(), frame.size()) == static_cast<ssize_t>(frame.size())) {
        std::vector<uint8_t> buffer;
        // A steady clock, so changes to the wall clock neither shorten nor stretch the five
        // seconds.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (answer.empty() && std::chrono::steady_clock::now() < deadline) {
            struct pollfd p = {fd, POLLIN, 0};
            // The 100 ms poll lets the deadline be checked at least ten times a second while the
            // line is quiet.
            if (::poll(&p, 1, 100) <= 0)
                continue;
            uint8_t chunk[512];
            // End of file or a read error ends the wait at once instead of at the deadline.
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n <= 0)
                break;
            // Bytes accumulate because one frame can arrive split over several reads, or several
            // frames in one.
            buffer.insert(buffer.end(), chunk, chunk + n);
            for (;;) {
                uint8_t out[kel::kMaxFrameLength];
                bool produced = false;
                // decodeFrame reports how many bytes it consumed and sets produced when a whole
                // frame landed in out; a non-positive count stops the draining until more bytes
                // arrive.
                const int used = kel::decodeFrame(buffer.data(), static_cast<int>(buffer.size()), out, produced);
                if (used <= 0)
                    break;
                // Consumed bytes are dropped from the front so the next call starts at the next
                // undecoded byte.
                buffer.erase(buffer.begin(), buffer.begin() + used);
                // Frames with any other command id are discarded; a later matching frame in the
                // same buffer replaces the earlier one, and the outer loop stops once an answer is
                // held.
                if (produced && kel::frameCommandId(out) == replyId)
                    answer.assign(out, out + kel::frameLength(out));
            }
        }
    }
    ::close(fd);
    return answer;
}

/// The link result the device on `port` answers with (0xFE: the main
/// controller's loader), or -1 without an answer.
/// The stand-in server's demo login: its session id, or "" when refused.
std::string demoSession(httplib::Client& client)
{
    // Form fields go as POST parameters; the server's page carries the session id between <code>
    // and </code>.
    const auto login =
        client.Post("/login", httplib::Params{{"email", "demo@example.com"}, {"password", md5Hex("kt9demo")}});
    // No response at all (the server is unreachable) gives the same empty id as a refused login.
    if (!login)
        return std::string();
    const size_t at = login->body.find("<code>");
    const size_t end = login->body.find("</code>");
    // Either marker missing, or the end before the id could start, gives an empty id. Example:
    // "<code>abc</code>" has at 0 and end 9, so substr(6, 3) is "abc".
    if (at == std::string::npos || end == std::string::npos || end < at + 6)
        return std::string();
    return login->body.substr(at + 6, end - at - 6);
}

int linkResult(const std::string& port)
{
    // A reply too short to hold the result byte counts as no answer. The tests read 0xFE as the
    // main controller's loader and 0 as its running application.
    const std::vector<uint8_t> reply = ask(port, kel::cmd::LinkRequest, kel::cmd::LinkReply);
    return reply.size() > static_cast<size_t>(kel::kOffResult) ? reply[kel::kOffResult] : -1;
}

// Each test gets a fresh TempHome, so HOME, the XDG folders and the working directory point into a
// temporary tree, plus one ChildProcess for the default simulator.
class FlashTool : public ::testing::Test {
protected:
    // Clears the variables these tests use to steer kt9-flash, so a value left in the shell
    // running the tests cannot change a run; tests that set KT9_PORT unset it themselves.
    void SetUp() override
    {
        ::unsetenv("KT9_PORT");
        ::unsetenv("KT9_FLASH_STALL_TICK_MS");
        ::unsetenv("KT9_FLASH_STALL_TICKS");
    }
    // setenv changes the environment of the whole test process, so a variable one test sets would
    // otherwise still be set in every later test.
    void TearDown() override
    {
        ::unsetenv("KT9_FLASH_STALL_TICK_MS");
        ::unsetenv("KT9_FLASH_STALL_TICKS");
        ::unsetenv("KT9_FLASH_DEVICE_WAIT_MS");
    }

    /// Starts kt9-sim with its images written below the temporary tree; its
    /// standard input takes commands.
    std::string startSim(const std::vector<std::string>& extra = {}) { return startSim(sim, extra); }
    // The simulator writes its images into the temporary tree (see image()), and its first output
    // line is expected to be "PORT <path>"; a time-out or any other first line gives "", which
    // every caller asserts against.
    std::string startSim(kt9test::ChildProcess& process, const std::vector<std::string>& extra)
    {
        std::vector<std::string> args = {"--image-dir", home.path().toStdString()};
        args.insert(args.end(), extra.begin(), extra.end());
        if (!process.start(KT9_SIM_BIN, args, true))
            return std::string();
        const std::string line = process.readLine(10000);
        // rfind with position 0 is a prefix test; "PORT /dev/pts/7" becomes "/dev/pts/7" once the
        // five characters of "PORT " are dropped.
        return line.rfind("PORT ", 0) == 0 ? line.substr(5) : std::string();
    }

    // Returns -100 when the tool does not start, a value no exit code of kt9-flash uses, so the
    // assertion shows it as its own case.
    int flash(kt9test::ChildProcess& tool, const std::vector<std::string>& args)
    {
        if (!tool.start(KT9_FLASH_BIN, args))
            return -100;
        return tool.wait(kFlashTimeoutMs);
    }

    // Where the simulator writes module N's image, for example <home>/module1.bin for the main
    // controller.
    QString image(int module) const { return home.file(QStringLiteral("module%1.bin").arg(module)); }

    // Members are destroyed in reverse order, so sim goes before home and its temporary tree.
    kt9test::TempHome home;
    kt9test::ChildProcess sim;
};

// ------------------------------------------------- the catalogue, end to end

TEST_F(FlashTool, EverySeriesTheServerOffersFlashesIntoTheSimulatorByteForByte)
{
    // The server serves the firmware fixtures of the source tree instead of a real catalogue.
    kt9upd::Options options;
    options.fixtureDir = KT9_UPDATE_FIXTURE_DIR;
    kt9upd::UpdateServer server(options);
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    // Talks plain HTTP to the server on loopback at whatever port it bound.
    httplib::Client client("127.0.0.1", server.port());
    const std::string ssid = demoSession(client);
    ASSERT_FALSE(ssid.empty());

    const std::string port = startSim();
    ASSERT_FALSE(port.empty());
    int offered = 0;
    // Series without an image are skipped; offered counts only the ones actually downloaded and
    // flashed.
    for (const kt9upd::FirmwareSeries& series : kt9upd::firmwareCatalogue()) {
        if (!series.image)
            continue;
        SCOPED_TRACE(series.series);
        ++offered;
        const auto check = client.Post("/firmware", httplib::Params{{"series", series.series}, {"ssid", ssid}});
        ASSERT_TRUE(check);
        const std::string& xml = check->body;
        // Reads an attribute of the reply's XML by text search: for size="1234" it starts just
        // after the opening quote and stops at the next quote, giving "1234".
        auto attribute = [&](const std::string& name) {
            const size_t from = xml.find(name + "=\"") + name.size() + 2;
            return xml.substr(from, xml.find('"', from) - from);
        };
        // The file id is the text content of the f0 element, from just after its opening tag's
        // closing "> up to </f0>.
        const size_t f0 = xml.find("\">", xml.find("<f0")) + 2;
        const std::string file = xml.substr(f0, xml.find("</f0>") - f0);
        const auto download = client.Post("/download", httplib::Params{{"ssid", ssid}, {"id", file}});
        ASSERT_TRUE(download);
        ASSERT_EQ(download->status, 200);
        // The size and checksum the server advertises must match the bytes it then delivers.
        EXPECT_EQ(attribute("size"), std::to_string(download->body.size()));
        EXPECT_EQ(attribute("checksum"), md5Hex(download->body));

        // Saved under the name the server gave it, inside the temporary tree.
        const QString path = home.file(QString::fromStdString(file));
        ASSERT_TRUE(writeFile(path, download->body));
        kt9test::ChildProcess tool;
        // The form follows the module: MC and CMU direct, IMU gimbal, GPS CAN with its verify.
        const int code = flash(tool, {"--port", port, "--module", std::to_string(series.moduleId), path.toStdString()});
        ASSERT_EQ(code, kOk) << tool.err();
        EXPECT_NE(tool.out().find("Upgrade success!"), std::string::npos) << tool.out();
        // The simulator writes the image it received for the module, so byte equality proves the
        // whole transfer.
        EXPECT_EQ(readAll(image(series.moduleId)), download->body);
        if (series.moduleId == 3) {
            EXPECT_NE(tool.out().find("Verifying"), std::string::npos) << tool.out();
        }
    }
    // At least four series must have been flashed, or the loop could pass having tested nothing.
    EXPECT_GE(offered, 4) << "MC, IMU, a CAN module and the CMU have firmware";
}

TEST_F(FlashTool, AMainControllerInItsLoaderIsRecoveredAndTheOutputIsPlainPercentages)
{
    // The simulator starts with its main controller in the loader instead of the application.
    const std::string port = startSim({"--loader", "mc"});
    ASSERT_FALSE(port.empty());
    const std::string bytes = filler(40000, 7);
    const QString path = home.file("mc.enc");
    ASSERT_TRUE(writeFile(path, bytes));
    ::setenv("KT9_PORT", port.c_str(), 1); // found as the assistant finds it
    kt9test::ChildProcess tool;
    // Neither --port nor --module: the port comes from KT9_PORT, and the image is then expected in
    // module1.bin.
    const int code = flash(tool, {path.toStdString()});
    ::unsetenv("KT9_PORT");
    ASSERT_EQ(code, kOk) << tool.err();
    EXPECT_EQ(readAll(image(1)), bytes);
    // Not a terminal: one figure a line, never a carriage return.
    EXPECT_EQ(tool.out().find('\r'), std::string::npos);
    // The final figure ends its own line.
    EXPECT_NE(tool.out().find("100%\n"), std::string::npos) << tool.out();
}

// ------------------------------------------- kept firmware and the recovery

// What the updater does with a download: online once, the server offers a
// newer main-controller firmware; the image is kept. Then, with the server
// gone, kt9-flash puts the kept image into a main controller stuck in its
// loader, and after a power cycle (the simulator's command, or its cable
// pulled and back) the module runs it and reports its version.
TEST_F(FlashTool, AKeptImageRecoversAMainControllerWithoutAServerAndTheModuleBootsIt)
{
    // Kept outside the block so the bytes outlive the server.
    std::string served;
    {
        // Block scope: the server is stopped and destroyed at the closing brace, so everything
        // after runs with no server at all.
        kt9upd::Options options;
        options.fixtureDir = KT9_UPDATE_FIXTURE_DIR;
        // Makes the server offer version 1.6 for the KT9_mc series.
        options.firmwareVersions["KT9_mc"] = "1.6";
        kt9upd::UpdateServer server(options);
        std::string error;
        ASSERT_TRUE(server.start(error)) << error;
        httplib::Client client("127.0.0.1", server.port());
        const std::string ssid = demoSession(client);
        ASSERT_FALSE(ssid.empty());
        const auto download =
            client.Post("/download", httplib::Params{{"ssid", ssid}, {"id", "KT9_mc-1.6.bin"}});
        ASSERT_TRUE(download);
        ASSERT_EQ(download->status, 200);
        served = download->body;
        server.stop();
    }
    ASSERT_FALSE(served.empty());
    kel::FirmwareStore store(home.keptFirmware());
    ASSERT_TRUE(store.keep("KT9_mc", 1, "1.6", QByteArray::fromStdString(served), "127.0.0.1"));

    kt9test::ChildProcess list;
    // --kept alone only lists the kept images and exits with kOk.
    ASSERT_EQ(flash(list, {"--kept"}), kOk) << list.err();
    EXPECT_NE(list.out().find("KT9_mc"), std::string::npos) << list.out();
    EXPECT_NE(list.out().find("1.6"), std::string::npos) << list.out();
    EXPECT_NE(list.out().find("127.0.0.1"), std::string::npos) << list.out();

    // The two ways of power cycling are run in turn, each against a fresh simulator.
    const struct {
        const char* how;
        const char* command;
    } cycles[] = {{"power-cycle command", "power-cycle\n"}, {"unplugged and back", "unplug 200\n"}};
    for (const auto& cycle : cycles) {
        SCOPED_TRACE(cycle.how);
        kt9test::ChildProcess gimbal;
        // A simulator local to this pass, started in the loader; it ends with the pass.
        std::string port = startSim(gimbal, {"--loader", "mc"});
        ASSERT_FALSE(port.empty());
        ASSERT_EQ(linkResult(port), 0xFE) << "the main controller starts in its loader";

        kt9test::ChildProcess tool;
        // --kept without a version takes the kept image, here the only one, 1.6.
        ASSERT_EQ(flash(tool, {"--port", port, "--module", "1", "--kept"}), kOk) << tool.err();
        EXPECT_NE(tool.out().find("Kept firmware 1.6 of "), std::string::npos) << tool.out();
        EXPECT_EQ(readAll(image(1)), served);
        // Flashing alone does not leave the loader; only the power cycle below does.
        EXPECT_EQ(linkResult(port), 0xFE) << "still the loader until the power cycle";

        // Written to the simulator's standard input, where it takes commands.
        ASSERT_TRUE(gimbal.write(cycle.command));
        // After an unplug the simulator announces a new PORT line, and the test follows that path
        // instead of the old one.
        if (std::string(cycle.command).rfind("unplug", 0) == 0) {
            const std::string line = gimbal.readLine(10000);
            ASSERT_EQ(line.rfind("PORT ", 0), 0u) << line;
            port = line.substr(5);
        }
        // The command is taken on the simulator's own time: ask until the
        // application answers.
        ASSERT_TRUE(kt9test::waitFor([&] { return linkResult(port) == 0; }, 30000))
            << "the main controller left its loader";
        // The application must answer a versions request, not only the link request.
        const std::vector<uint8_t> reply = ask(port, kel::cmd::ReadVersions, kel::cmd::VersionsReply);
        ASSERT_FALSE(reply.empty()) << "the application answers its requests";
        const auto versions = kel::decodeVersions(reply.data());
        ASSERT_TRUE(versions.has_value());
        EXPECT_EQ(versions->mcVersion, 0x01000006u) << "1.6, the version of the image flashed";
    }

    // A version not kept, and a kept file damaged since, are refused before
    // any packet; the damaged one is removed.
    kt9test::ChildProcess older;
    // A port that does not exist, yet the answer is kBadFile and not kNoDevice: the kept image is
    // checked before any port is opened.
    EXPECT_EQ(flash(older, {"--port", "/nonexistent", "--module", "1", "--kept", "1.4"}), kBadFile);
    EXPECT_NE(older.err().find("no kept firmware 1.4 for module 1"), std::string::npos) << older.err();
    // The kept file is named after the series and version, as kept above.
    const QString kept = home.keptFirmware() + "/KT9_mc-1.6.bin";
    {
        QFile file(kept);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // ReadWrite does not truncate, so the size stays the same and only the byte at offset 1000
        // changes.
        file.seek(1000);
        file.write("!");
    }
    kt9test::ChildProcess damaged;
    EXPECT_EQ(flash(damaged, {"--port", "/nonexistent", "--module", "1", "--kept"}), kBadFile);
    EXPECT_NE(damaged.err().find("damaged"), std::string::npos) << damaged.err();
    // The reason is exactly one line of standard error.
    EXPECT_EQ(std::count(damaged.err().begin(), damaged.err().end(), '\n'), 1) << damaged.err();
    // The damaged kept file is deleted by the run that refused it.
    EXPECT_FALSE(QFile::exists(kept));
}

// ------------------------------------------------------- faults of the device

struct DeviceFault {
    // The case name, used by PrintTo and as the test name suffix.
    const char* name;
    // Extra kt9-sim arguments that provoke the fault.
    std::vector<std::string> simArgs;
    // Module passed to --module and whose image must not appear.
    int module;
    // Exit code kt9-flash must end with.
    int code;
    // Text that must appear in its one line of standard error.
    const char* reason;
};

// Google Test finds this overload by argument-dependent lookup and prints a failing case by its
// name instead of its raw bytes.
void PrintTo(const DeviceFault& c, std::ostream* os)
{
    *os << c.name;
}

// Each parameter runs with a fresh FlashTool fixture of its own.
class FlashFaults : public FlashTool, public ::testing::WithParamInterface<DeviceFault> {};

TEST_P(FlashFaults, EndInTheirOwnExitCodeWithOneLineOfReason)
{
    const DeviceFault& c = GetParam();
    // The updater's stall rule, shortened to 100 ticks of 50 ms: still longer
    // than the way into the loader, where the figure rests at 0.
    ::setenv("KT9_FLASH_STALL_TICK_MS", "50", 1);
    ::setenv("KT9_FLASH_STALL_TICKS", "100", 1);
    // The fault comes from the simulator's arguments, with the fixture's own image folder.
    const std::string port = startSim(c.simArgs);
    ASSERT_FALSE(port.empty());
    const QString path = home.file("image.bin");
    // 20000 bytes, enough for the fault after packet 5 to come mid-transfer.
    ASSERT_TRUE(writeFile(path, filler(20000, 3)));
    kt9test::ChildProcess tool;
    // The module chooses the transfer form, so the same fault is checked on module 1 and on module
    // 2.
    EXPECT_EQ(flash(tool, {"--port", port, "--module", std::to_string(c.module), path.toStdString()}), c.code)
        << tool.err();
    EXPECT_NE(tool.err().find(c.reason), std::string::npos) << tool.err();
    // One newline in all of standard error: one line of reason, no trace of progress.
    EXPECT_EQ(std::count(tool.err().begin(), tool.err().end(), '\n'), 1) << tool.err();
    // A failed verify comes after the device kept the image; the others end before.
    if (c.code != kVerifyFailed) {
        EXPECT_FALSE(QFile::exists(image(c.module))) << "nothing completed at the device";
    }
}

// The name generator gives each case its own test name, such as
// Device/FlashFaults.EndInTheirOwnExitCodeWithOneLineOfReason/Stall.
INSTANTIATE_TEST_SUITE_P(
    Device, FlashFaults,
    ::testing::Values(DeviceFault{"RefusedPacket", {"--refuse-packet", "5"}, 1, kRefused, "refused a packet"},
                      DeviceFault{"Stall", {"--stall-after-packet", "5"}, 1, kStalled, "stopped answering"},
                      DeviceFault{"GimbalStall", {"--stall-after-packet", "5"}, 2, kStalled, "stopped answering"},
                      DeviceFault{"Unplugged", {"--unplug-after-packet", "5"}, 1, kDeviceLost, "lost"},
                      DeviceFault{"CanVerify", {"--fail-verify"}, 3, kVerifyFailed, "verify failed"}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------ the command line and files

TEST_F(FlashTool, BadFilesUsageErrorsAndMissingDevicesAreRefusedBeforeAnyPacket)
{
    ::setenv("KT9_FLASH_DEVICE_WAIT_MS", "300", 1);
    // A valid 1000-byte image for the cases whose fault lies in the arguments.
    const QString good = home.file("good.bin");
    ASSERT_TRUE(writeFile(good, filler(1000, 1)));
    // Exists but holds no bytes.
    const QString empty = home.file("empty.bin");
    ASSERT_TRUE(writeFile(empty, ""));
    // A record line holding a character that is not a hex digit, so the file cannot be read as
    // records.
    const QString badRecords = home.file("pitch.hex");
    ASSERT_TRUE(writeFile(badRecords, ":0400000001020G0304\r\n"));
    // A regular file passed as --port, which exists but is not a serial port.
    const QString notAPort = home.file("plain-file");
    ASSERT_TRUE(writeFile(notAPort, "x"));
    // A path nothing creates, used both as a missing port and as a missing firmware file.
    const std::string none = home.file("nothing-here").toStdString();
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int code;
        const char* reason;
    } const cases[] = {
        {"missing file", {"--port", none, none}, kBadFile, "no such file"},
        {"empty file", {"--port", none, empty.toStdString()}, kBadFile, "empty"},
        {"a directory", {"--port", none, home.path().toStdString()}, kBadFile, "not a regular file"},
        {"damaged records",
         {"--port", none, "--module", "13", badRecords.toStdString()},
         kBadFile,
         "not a record file"},
        {"no file", {"--module", "1"}, kUsage, "no firmware file"},
        {"unknown option", {"--fast", good.toStdString()}, kUsage, "unknown option --fast"},
        {"module out of range", {"--module", "0", good.toStdString()}, kUsage, "--module needs"},
        {"IMU in the CAN form", {"--module", "2", "--form", "can", good.toStdString()}, kUsage, "gimbal form only"},
        {"gimbal form elsewhere", {"--form", "gimbal", good.toStdString()}, kUsage, "module 2"},
        {"bad form", {"--form", "usb", good.toStdString()}, kUsage, "--form needs"},
        {"no device", {"--port", none, good.toStdString()}, kNoDevice, "no such port"},
        {"not a serial port",
         {"--port", notAPort.toStdString(), good.toStdString()},
         kPortRefused,
         "not a serial port"},
    };
    // The file cases all pass the missing port too and still expect kBadFile, so the file is
    // checked before the port.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kt9test::ChildProcess tool;
        EXPECT_EQ(flash(tool, c.args), c.code) << tool.err();
        EXPECT_NE(tool.err().find(c.reason), std::string::npos) << tool.err();
        // Every refusal, usage errors included, is one line of standard error.
        EXPECT_EQ(std::count(tool.err().begin(), tool.err().end(), '\n'), 1) << tool.err();
    }
    kt9test::ChildProcess help;
    EXPECT_EQ(flash(help, {"--help"}), kOk);
    EXPECT_NE(help.out().find("Exit codes:"), std::string::npos);
    kt9test::ChildProcess version;
    EXPECT_EQ(flash(version, {"--version"}), kOk);
    // KT9_VERSION is a string literal joined to its neighbours at compile time, so the whole
    // output is compared exactly.
    EXPECT_EQ(version.out(), "kt9-flash " KT9_VERSION "\n");
}

// --------------------------------------------------------------- the locks

TEST_F(FlashTool, ASecondFlasherAndARunningAssistantAreRefused)
{
    // The device stops answering after packet 3, so the first flasher keeps the port open while
    // the others try.
    const std::string port = startSim({"--stall-after-packet", "3"});
    ASSERT_FALSE(port.empty());
    const QString path = home.file("image.bin");
    ASSERT_TRUE(writeFile(path, filler(20000, 5)));

    // The first one hangs on the silent device, holding the port.
    kt9test::ChildProcess first;
    // Started directly, not through flash(), so the test carries on while it runs.
    ASSERT_TRUE(first.start(KT9_FLASH_BIN, {"--port", port, path.toStdString()}));
    // The first progress line shows the port was opened and the transfer begun.
    ASSERT_EQ(first.readLine(20000), "0%") << "the first flasher opened the port and started";

    kt9test::ChildProcess second;
    // The second flasher on the same port is refused as in use.
    EXPECT_EQ(flash(second, {"--port", port, path.toStdString()}), kPortRefused) << second.err();
    EXPECT_NE(second.err().find("in use by another program"), std::string::npos) << second.err();
    // The first flasher is ended before the assistant's lock is taken, so the third refusal can
    // come from the lock alone.
    first.terminate();

    // The assistant's single-instance lock keeps the flasher away altogether.
    kel::SingleInstanceLock assistant;
    ASSERT_TRUE(assistant.acquire(kel::runtimeDirectory()));
    kt9test::ChildProcess third;
    // Refused although the port is now free.
    EXPECT_EQ(flash(third, {"--port", port, path.toStdString()}), kPortRefused) << third.err();
    EXPECT_NE(third.err().find("KT9 Assistant is running"), std::string::npos) << third.err();
}

// ------------------------------------------------------- a bench of gimbals

// Each gimbal of the bench is a kt9-sim of its own, with its own image folder.
class FlashBench : public FlashTool {
protected:
    /// Starts `count` simulators, the i-th with `faults(i)`; their ports, or
    /// fewer when one did not start.
    std::vector<std::string> startBench(int count, const std::function<std::vector<std::string>(int)>& faults = nullptr)
    {
        // Destroys the previous pass's simulator objects before new ones start.
        benchSims.clear();
        std::vector<std::string> ports;
        for (int i = 0; i < count; ++i) {
            const QString dir = home.file(QStringLiteral("gimbal%1").arg(i));
            // Removes images of an earlier pass, so an old module1.bin cannot satisfy a check of
            // this one.
            QDir(dir).removeRecursively();
            // A failure returns the ports found so far; callers assert the count, so a short list
            // fails the test.
            if (!QDir().mkpath(dir))
                return ports;
            std::vector<std::string> args = {"--image-dir", dir.toStdString()};
            if (faults) {
                const std::vector<std::string> more = faults(i);
                args.insert(args.end(), more.begin(), more.end());
            }
            // Held by pointer, so each process object keeps its address as the vector grows.
            benchSims.push_back(std::make_unique<kt9test::ChildProcess>());
            if (!benchSims.back()->start(KT9_SIM_BIN, args))
                return ports;
            // The first line of each simulator is expected to be "PORT <path>".
            const std::string line = benchSims.back()->readLine(10000);
            if (line.rfind("PORT ", 0) != 0)
                return ports;
            ports.push_back(line.substr(5));
        }
        return ports;
    }

    // Where the i-th bench simulator writes the main controller's image.
    QString benchImage(int gimbal) const { return home.file(QStringLiteral("gimbal%1/module1.bin").arg(gimbal)); }

    // One --port pair for each port, then the rest: ports {a, b} and rest {file} give --port a
    // --port b file.
    static std::vector<std::string> withPorts(const std::vector<std::string>& ports, std::vector<std::string> rest)
    {
        std::vector<std::string> args;
        for (const std::string& port : ports) {
            args.push_back("--port");
            args.push_back(port);
        }
        args.insert(args.end(), rest.begin(), rest.end());
        return args;
    }

    std::vector<std::unique_ptr<kt9test::ChildProcess>> benchSims;
};

/// The summary's row for `port` ("" when there is none).
std::string summaryRow(const std::string& out, const std::string& port)
{
    // Searches only from the summary's "Port" header line; without one, the substring is empty and
    // no row is found.
    std::istringstream lines(out.substr(std::min(out.find("\nPort "), out.size())));
    std::string line;
    while (std::getline(lines, line)) {
        // The two spaces keep one port from matching a longer one: "/dev/pts/1  " is not a prefix
        // of "/dev/pts/10  ...".
        if (line.rfind(port + "  ", 0) == 0)
            return line;
    }
    return std::string();
}

// One parsed --json line; -1 marks a number the line did not carry.
struct Event {
    std::string event;
    std::string port;
    int module = -1;
    int percent = -1;
    int code = -1;
    std::string reason;
};

/// One line of --json output; false (with the line in `error`) when it is
/// not an object with the fields its event must have.
bool parseEvent(const std::string& line, Event& e, std::string& error)
{
    // The fields are filled before validity is checked, so on failure e may hold partial values.
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(line), &parse);
    const QJsonObject o = doc.object();
    e.event = o.value("event").toString().toStdString();
    e.port = o.value("port").toString().toStdString();
    e.module = o.value("module").toInt(-1);
    e.percent = o.value("percent").toInt(-1);
    e.code = o.value("code").toInt(-1);
    e.reason = o.value("reason").toString().toStdString();
    // A start needs only its port; a progress needs a percent of 0 to 100 (a missing one reads as
    // -1 and fails); a result needs a numeric code and a string reason; any other event name
    // fails.
    const bool fields = e.event == "start" || (e.event == "progress" && e.percent >= 0 && e.percent <= 100) ||
                        (e.event == "result" && o.value("code").isDouble() && o.value("reason").isString());
    // Broken JSON, a non-object, missing fields or a port that is not a string all fail with the
    // line in error.
    if (parse.error != QJsonParseError::NoError || !doc.isObject() || !fields || !o.value("port").isString()) {
        error = "not a whole event: " + line;
        return false;
    }
    return true;
}

// getline drops each newline; text after the last newline still counts as a line, and empty text
// gives no lines.
std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

TEST_F(FlashBench, EightGimbalsFlashAtOnceEachByteForByte)
{
    // Eight simulators, each with its own image folder.
    const std::vector<std::string> ports = startBench(8);
    ASSERT_EQ(ports.size(), 8u);
    const std::string bytes = filler(60000, 11);
    const QString path = home.file("mc.bin");
    ASSERT_TRUE(writeFile(path, bytes));
    kt9test::ChildProcess tool;
    ASSERT_EQ(flash(tool, withPorts(ports, {path.toStdString()})), kOk) << tool.err() << tool.out();
    // A run where every port succeeds writes nothing to standard error.
    EXPECT_EQ(tool.err(), "");
    for (size_t i = 0; i < ports.size(); ++i) {
        SCOPED_TRACE(ports[i]);
        EXPECT_EQ(readAll(benchImage(static_cast<int>(i))), bytes);
        // Each port's row of the summary must report success.
        const std::string row = summaryRow(tool.out(), ports[i]);
        EXPECT_NE(row.find("success"), std::string::npos) << tool.out();
    }
    // Side by side, not one after another: every gimbal started before the
    // first one was through.
    const size_t firstDone = tool.out().find(": success\n");
    ASSERT_NE(firstDone, std::string::npos) << tool.out();
    for (const std::string& port : ports) {
        // Every port's start line must come before that point.
        EXPECT_LT(tool.out().find(port + ": started\n"), firstDone) << tool.out();
    }
}

TEST_F(FlashBench, TheMiddleGimbalRefusingAPacketStopsNeitherOfTheOthers)
{
    // Only the second simulator refuses packet 5; the other two run without fault.
    const std::vector<std::string> ports = startBench(3, [](int i) {
        return i == 1 ? std::vector<std::string>{"--refuse-packet", "5"} : std::vector<std::string>{};
    });
    ASSERT_EQ(ports.size(), 3u);
    const std::string bytes = filler(40000, 13);
    const QString path = home.file("mc.bin");
    ASSERT_TRUE(writeFile(path, bytes));
    kt9test::ChildProcess tool;
    // The run ends with kRefused even though two gimbals succeeded.
    EXPECT_EQ(flash(tool, withPorts(ports, {path.toStdString()})), kRefused) << tool.err() << tool.out();
    for (int i : {0, 2}) {
        SCOPED_TRACE(ports[i]);
        EXPECT_EQ(readAll(benchImage(i)), bytes);
        EXPECT_NE(summaryRow(tool.out(), ports[i]).find("success"), std::string::npos) << tool.out();
    }
    const std::string refused = summaryRow(tool.out(), ports[1]);
    EXPECT_NE(refused.find("refused"), std::string::npos) << tool.out();
    // The row carries the refused exit code, 6, set off by spaces.
    EXPECT_NE(refused.find(" 6 "), std::string::npos) << tool.out();
    // The refusing simulator never wrote an image.
    EXPECT_FALSE(QFile::exists(benchImage(1)));
    // One line of reason, for the one port that failed.
    EXPECT_EQ(std::count(tool.err().begin(), tool.err().end(), '\n'), 1) << tool.err();
    // That line names the failing port.
    EXPECT_NE(tool.err().find(ports[1] + ": the device refused a packet"), std::string::npos) << tool.err();
}

TEST_F(FlashBench, JsonLinesParseAndEachPortEndsWithOneResult)
{
    const std::vector<std::string> sims = startBench(2);
    ASSERT_EQ(sims.size(), 2u);
    // A port that never appears, between the two: it fails alone, and its
    // code is the run's as the first failure in port order.
    const std::string missing = home.file("no-gimbal-here").toStdString();
    const std::vector<std::string> ports = {sims[0], missing, sims[1]};
    ::setenv("KT9_FLASH_DEVICE_WAIT_MS", "2000", 1);
    const std::string bytes = filler(30000, 17);
    const QString path = home.file("mc.bin");
    ASSERT_TRUE(writeFile(path, bytes));
    kt9test::ChildProcess tool;
    // The missing port decides the run's code although both simulators succeed.
    EXPECT_EQ(flash(tool, withPorts(ports, {"--json", path.toStdString()})), kNoDevice) << tool.err();

    const std::vector<std::string> lines = splitLines(tool.out());
    ASSERT_FALSE(lines.empty());
    std::map<std::string, std::vector<Event>> byPort;
    for (const std::string& line : lines) {
        Event e;
        std::string error;
        // Every line of stdout must parse as an event.
        ASSERT_TRUE(parseEvent(line, e, error)) << error;
        EXPECT_EQ(e.module, 1);
        ASSERT_NE(std::find(ports.begin(), ports.end(), e.port), ports.end()) << line;
        // operator[] creates an empty list for a first-seen port; a port whose last event was its
        // result may print nothing more.
        ASSERT_TRUE(byPort[e.port].empty() || byPort[e.port].back().event != "result") << "after the result: " << line;
        byPort[e.port].push_back(e);
    }
    Event last;
    std::string error;
    // The output ends with a result event.
    ASSERT_TRUE(parseEvent(lines.back(), last, error));
    EXPECT_EQ(last.event, "result");
    for (size_t i = 0; i < ports.size(); ++i) {
        SCOPED_TRACE(ports[i]);
        const std::vector<Event>& events = byPort[ports[i]];
        ASSERT_FALSE(events.empty());
        // Each port has exactly one result.
        EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const Event& e) { return e.event == "result"; }), 1);
        const Event& result = events.back();
        if (ports[i] == missing) {
            // The missing port has only its result, with no start or progress.
            EXPECT_EQ(events.size(), 1u) << "a port never seen never starts";
            EXPECT_EQ(result.code, kNoDevice);
            EXPECT_NE(result.reason.find("no such port"), std::string::npos) << result.reason;
        } else {
            EXPECT_EQ(events.front().event, "start");
            EXPECT_EQ(result.code, kOk);
            // A successful result reports 100 percent and an empty reason.
            EXPECT_EQ(result.percent, 100);
            EXPECT_EQ(result.reason, "");
        }
    }
    EXPECT_EQ(readAll(benchImage(0)), bytes);
    EXPECT_EQ(readAll(benchImage(1)), bytes);
}

TEST_F(FlashBench, AStopSignalMidFlashEndsEveryPortInterruptedAndNoneDone)
{
    const QString path = home.file("mc.bin");
    ASSERT_TRUE(writeFile(path, filler(40000, 19)));
    // The same scenario runs once per signal, each with a freshly started bench.
    for (const int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(sig));
        // Every reply late: packets flow, and the 160 of them would take most
        // of a minute, so no flash ends on its own before the signal.
        const std::vector<std::string> ports = startBench(3, [](int) {
            return std::vector<std::string>{"--delay", "300"};
        });
        ASSERT_EQ(ports.size(), 3u);
        kt9test::ChildProcess tool;
        ASSERT_TRUE(tool.start(KT9_FLASH_BIN, withPorts(ports, {"--json", path.toStdString()})));
        std::vector<std::string> lines;
        std::set<std::string> moving;
        // Lines are read until every port has reported progress above 0, so the signal arrives
        // while every transfer is moving.
        while (moving.size() < ports.size()) {
            const std::string line = tool.readLine(20000);
            // An empty line means no line within 20 seconds.
            ASSERT_FALSE(line.empty()) << "every port's packets flowing";
            lines.push_back(line);
            Event e;
            std::string error;
            ASSERT_TRUE(parseEvent(line, e, error)) << error;
            if (e.event == "progress" && e.percent > 0)
                moving.insert(e.port);
        }
        // The signal goes to kt9-flash, not to the simulators.
        tool.signal(sig);
        // Every port's flash is ended and the run reports kInterrupted.
        EXPECT_EQ(tool.wait(kFlashTimeoutMs), kInterrupted) << tool.err();
        // The rest of the output after the signal is parsed together with the lines read earlier.
        for (const std::string& line : splitLines(tool.out()))
            lines.push_back(line);
        std::map<std::string, int> results;
        for (const std::string& line : lines) {
            Event e;
            std::string error;
            ASSERT_TRUE(parseEvent(line, e, error)) << error;
            if (e.event == "result") {
                // No port may report a second result.
                EXPECT_EQ(results.count(e.port), 0u) << line;
                results[e.port] = e.code;
            }
        }
        for (size_t i = 0; i < ports.size(); ++i) {
            SCOPED_TRACE(ports[i]);
            ASSERT_EQ(results.count(ports[i]), 1u);
            EXPECT_EQ(results[ports[i]], kInterrupted);
            // No simulator received a complete image.
            EXPECT_FALSE(QFile::exists(benchImage(static_cast<int>(i))));
        }
        // One line of reason per interrupted port.
        EXPECT_EQ(std::count(tool.err().begin(), tool.err().end(), '\n'), 3) << tool.err();
    }
}

TEST_F(FlashBench, AllTakesThePortsDiscoveryShowsAndClashingPortsAreUsageErrors)
{
    const std::vector<std::string> ports = startBench(1);
    ASSERT_EQ(ports.size(), 1u);
    const std::string bytes = filler(20000, 23);
    const QString path = home.file("mc.bin");
    ASSERT_TRUE(writeFile(path, bytes));
    ::setenv("KT9_PORT", ports[0].c_str(), 1); // what discovery shows here
    kt9test::ChildProcess all;
    // --all takes its ports from discovery, here the one in KT9_PORT.
    const int code = flash(all, {"--all", "--json", path.toStdString()});
    ::unsetenv("KT9_PORT");
    EXPECT_EQ(code, kOk) << all.err();
    // The result line begins with its event and then this port, in that order.
    EXPECT_NE(all.out().find("{\"event\":\"result\",\"port\":\"" + ports[0] + "\""), std::string::npos) << all.out();
    EXPECT_EQ(readAll(benchImage(0)), bytes);

    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* reason;
    } const cases[] = {
        {"both", {"--all", "--port", ports[0], path.toStdString()}, "--all or --port"},
        {"one port twice", {"--port", ports[0], "--port", ports[0], path.toStdString()}, "given twice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kt9test::ChildProcess tool;
        EXPECT_EQ(flash(tool, c.args), kUsage) << tool.err();
        EXPECT_NE(tool.err().find(c.reason), std::string::npos) << tool.err();
    }
}

} // namespace
