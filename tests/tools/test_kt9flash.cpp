// kt9-flash as a user runs it: a process against kt9-sim over its pty. The
// firmware the stand-in server offers goes through it into the simulator and
// comes back byte for byte; every fault of the device ends in its own exit
// code with one line of reason.

#include "config/instancelock.h"
#include "config/version.h"
#include "support/childprocess.h"
#include "support/temphome.h"
#include "update-server/updateserver.h"

#include <gtest/gtest.h>

#include <httplib.h>

#include <QCryptographicHash>
#include <QFile>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Exit codes of kt9-flash (its --help lists them).
enum {
    kOk = 0,
    kUsage = 2,
    kBadFile = 3,
    kNoDevice = 4,
    kPortRefused = 5,
    kRefused = 6,
    kStalled = 7,
    kVerifyFailed = 8,
    kDeviceLost = 9,
};

constexpr int kFlashTimeoutMs = 120000;

std::string md5Hex(const std::string& data)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(data), QCryptographicHash::Md5).toHex().toStdString();
}

std::string readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("<missing>");
}

bool writeFile(const QString& path, const std::string& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) &&
           f.write(bytes.data(), static_cast<qint64>(bytes.size())) == qint64(bytes.size());
}

std::string filler(size_t size, uint32_t seed)
{
    std::string out(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        seed = seed * 1664525u + 1013904223u;
        out[i] = static_cast<char>(seed >> 24);
    }
    return out;
}

class FlashTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::unsetenv("KT9_PORT");
        ::unsetenv("KT9_FLASH_STALL_TICK_MS");
        ::unsetenv("KT9_FLASH_STALL_TICKS");
    }
    void TearDown() override
    {
        ::unsetenv("KT9_FLASH_STALL_TICK_MS");
        ::unsetenv("KT9_FLASH_STALL_TICKS");
        ::unsetenv("KT9_FLASH_DEVICE_WAIT_MS");
    }

    /// Starts kt9-sim with its images written below the temporary tree.
    std::string startSim(const std::vector<std::string>& extra = {})
    {
        std::vector<std::string> args = {"--image-dir", home.path().toStdString()};
        args.insert(args.end(), extra.begin(), extra.end());
        if (!sim.start(KT9_SIM_BIN, args))
            return std::string();
        const std::string line = sim.readLine(10000);
        return line.rfind("PORT ", 0) == 0 ? line.substr(5) : std::string();
    }

    int flash(kt9test::ChildProcess& tool, const std::vector<std::string>& args)
    {
        if (!tool.start(KT9_FLASH_BIN, args))
            return -100;
        return tool.wait(kFlashTimeoutMs);
    }

    QString image(int module) const { return home.file(QStringLiteral("module%1.bin").arg(module)); }

    kt9test::TempHome home;
    kt9test::ChildProcess sim;
};

// ------------------------------------------------- the catalogue, end to end

TEST_F(FlashTool, EverySeriesTheServerOffersFlashesIntoTheSimulatorByteForByte)
{
    kt9upd::Options options;
    options.fixtureDir = KT9_UPDATE_FIXTURE_DIR;
    kt9upd::UpdateServer server(options);
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    httplib::Client client("127.0.0.1", server.port());
    const auto login =
        client.Post("/login", httplib::Params{{"email", "demo@example.com"}, {"password", md5Hex("kt9demo")}});
    ASSERT_TRUE(login);
    const size_t at = login->body.find("<code>") + 6;
    const std::string ssid = login->body.substr(at, login->body.find("</code>") - at);

    const std::string port = startSim();
    ASSERT_FALSE(port.empty());
    int offered = 0;
    for (const kt9upd::FirmwareSeries& series : kt9upd::firmwareCatalogue()) {
        if (!series.image)
            continue;
        SCOPED_TRACE(series.series);
        ++offered;
        const auto check = client.Post("/firmware", httplib::Params{{"series", series.series}, {"ssid", ssid}});
        ASSERT_TRUE(check);
        const std::string& xml = check->body;
        auto attribute = [&](const std::string& name) {
            const size_t from = xml.find(name + "=\"") + name.size() + 2;
            return xml.substr(from, xml.find('"', from) - from);
        };
        const size_t f0 = xml.find("\">", xml.find("<f0")) + 2;
        const std::string file = xml.substr(f0, xml.find("</f0>") - f0);
        const auto download = client.Post("/download", httplib::Params{{"ssid", ssid}, {"id", file}});
        ASSERT_TRUE(download);
        ASSERT_EQ(download->status, 200);
        EXPECT_EQ(attribute("size"), std::to_string(download->body.size()));
        EXPECT_EQ(attribute("checksum"), md5Hex(download->body));

        const QString path = home.file(QString::fromStdString(file));
        ASSERT_TRUE(writeFile(path, download->body));
        kt9test::ChildProcess tool;
        // The form follows the module: MC and CMU direct, IMU gimbal, GPS CAN with its verify.
        const int code = flash(tool, {"--port", port, "--module", std::to_string(series.moduleId), path.toStdString()});
        ASSERT_EQ(code, kOk) << tool.err();
        EXPECT_NE(tool.out().find("Upgrade success!"), std::string::npos) << tool.out();
        EXPECT_EQ(readAll(image(series.moduleId)), download->body);
        if (series.moduleId == 3) {
            EXPECT_NE(tool.out().find("Verifying"), std::string::npos) << tool.out();
        }
    }
    EXPECT_GE(offered, 4) << "MC, IMU, a CAN module and the CMU have firmware";
}

TEST_F(FlashTool, AMainControllerInItsLoaderIsRecoveredAndTheOutputIsPlainPercentages)
{
    const std::string port = startSim({"--loader", "mc"});
    ASSERT_FALSE(port.empty());
    const std::string bytes = filler(40000, 7);
    const QString path = home.file("mc.enc");
    ASSERT_TRUE(writeFile(path, bytes));
    ::setenv("KT9_PORT", port.c_str(), 1); // found as the assistant finds it
    kt9test::ChildProcess tool;
    const int code = flash(tool, {path.toStdString()});
    ::unsetenv("KT9_PORT");
    ASSERT_EQ(code, kOk) << tool.err();
    EXPECT_EQ(readAll(image(1)), bytes);
    // Not a terminal: one figure a line, never a carriage return.
    EXPECT_EQ(tool.out().find('\r'), std::string::npos);
    EXPECT_NE(tool.out().find("100%\n"), std::string::npos) << tool.out();
}

// ------------------------------------------------------- faults of the device

struct DeviceFault {
    const char* name;
    std::vector<std::string> simArgs;
    int module;
    int code;
    const char* reason;
};

void PrintTo(const DeviceFault& c, std::ostream* os)
{
    *os << c.name;
}

class FlashFaults : public FlashTool, public ::testing::WithParamInterface<DeviceFault> {};

TEST_P(FlashFaults, EndInTheirOwnExitCodeWithOneLineOfReason)
{
    const DeviceFault& c = GetParam();
    // The updater's stall rule, shortened to 100 ticks of 50 ms: still longer
    // than the way into the loader, where the figure rests at 0.
    ::setenv("KT9_FLASH_STALL_TICK_MS", "50", 1);
    ::setenv("KT9_FLASH_STALL_TICKS", "100", 1);
    const std::string port = startSim(c.simArgs);
    ASSERT_FALSE(port.empty());
    const QString path = home.file("image.bin");
    ASSERT_TRUE(writeFile(path, filler(20000, 3)));
    kt9test::ChildProcess tool;
    EXPECT_EQ(flash(tool, {"--port", port, "--module", std::to_string(c.module), path.toStdString()}), c.code)
        << tool.err();
    EXPECT_NE(tool.err().find(c.reason), std::string::npos) << tool.err();
    EXPECT_EQ(std::count(tool.err().begin(), tool.err().end(), '\n'), 1) << tool.err();
    // A failed verify comes after the device kept the image; the others end before.
    if (c.code != kVerifyFailed) {
        EXPECT_FALSE(QFile::exists(image(c.module))) << "nothing completed at the device";
    }
}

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
    const QString good = home.file("good.bin");
    ASSERT_TRUE(writeFile(good, filler(1000, 1)));
    const QString empty = home.file("empty.bin");
    ASSERT_TRUE(writeFile(empty, ""));
    const QString badRecords = home.file("pitch.hex");
    ASSERT_TRUE(writeFile(badRecords, ":0400000001020G0304\r\n"));
    const QString notAPort = home.file("plain-file");
    ASSERT_TRUE(writeFile(notAPort, "x"));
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
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kt9test::ChildProcess tool;
        EXPECT_EQ(flash(tool, c.args), c.code) << tool.err();
        EXPECT_NE(tool.err().find(c.reason), std::string::npos) << tool.err();
        EXPECT_EQ(std::count(tool.err().begin(), tool.err().end(), '\n'), 1) << tool.err();
    }
    kt9test::ChildProcess help;
    EXPECT_EQ(flash(help, {"--help"}), kOk);
    EXPECT_NE(help.out().find("Exit codes:"), std::string::npos);
    kt9test::ChildProcess version;
    EXPECT_EQ(flash(version, {"--version"}), kOk);
    EXPECT_EQ(version.out(), "kt9-flash " KT9_VERSION "\n");
}

// --------------------------------------------------------------- the locks

TEST_F(FlashTool, ASecondFlasherAndARunningAssistantAreRefused)
{
    const std::string port = startSim({"--stall-after-packet", "3"});
    ASSERT_FALSE(port.empty());
    const QString path = home.file("image.bin");
    ASSERT_TRUE(writeFile(path, filler(20000, 5)));

    // The first one hangs on the silent device, holding the port.
    kt9test::ChildProcess first;
    ASSERT_TRUE(first.start(KT9_FLASH_BIN, {"--port", port, path.toStdString()}));
    ASSERT_EQ(first.readLine(20000), "0%") << "the first flasher opened the port and started";

    kt9test::ChildProcess second;
    EXPECT_EQ(flash(second, {"--port", port, path.toStdString()}), kPortRefused) << second.err();
    EXPECT_NE(second.err().find("in use by another program"), std::string::npos) << second.err();
    first.terminate();

    // The assistant's single-instance lock keeps the flasher away altogether.
    kel::SingleInstanceLock assistant;
    ASSERT_TRUE(assistant.acquire(kel::runtimeDirectory()));
    kt9test::ChildProcess third;
    EXPECT_EQ(flash(third, {"--port", port, path.toStdString()}), kPortRefused) << third.err();
    EXPECT_NE(third.err().find("KT9 Assistant is running"), std::string::npos) << third.err();
}

} // namespace
