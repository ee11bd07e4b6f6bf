// The whole program as a process: kt9-assistant started offscreen with
// KT9_PORT on the simulated gimbal's pty, watched through what it prints and
// ended with SIGTERM as a desktop session would end it.

#include "codec/cmdparams.h"
#include "codec/commandids.h"
#include "config/version.h"
#include "sim/handlers_params.h"
#include "support/simfixture.h"
#include "support/temphome.h"
#include "support/zipentries.h"
#include "support/waitfor.h"
#include "update-server/updateserver.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <mutex>
#include <algorithm>
#include <set>
#include <vector>

using kt9test::TempHome;
using kt9test::waitFor;

namespace {

namespace cmd = kel::cmd;

const QString kAssistant = QStringLiteral(KT9_ASSISTANT);
const QByteArray kCode = "ac08127c78dd4c5df1a405e9fbc0a583";

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// One run of the program, its output collected as it comes.
class Assistant {
public:
    explicit Assistant(const QString& port, const QString& workDir)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("KT9_PORT", port);
        env.insert("KT9_LOG", "all");
        env.insert("LANG", "C.UTF-8");
        m_process.setProcessEnvironment(env);
        m_process.setWorkingDirectory(workDir);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&m_process, &QProcess::readyRead, [this] { m_output += m_process.readAll(); });
        m_process.start(kAssistant, {});
    }
    ~Assistant()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }
    bool started() { return m_process.waitForStarted(5000); }
    /// The most memory the program has held so far, in KiB; -1 when unknown.
    long peakMemoryKiB() const
    {
        QFile status(QStringLiteral("/proc/%1/status").arg(m_process.processId()));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').first().toLong();
        return -1;
    }
    bool waitForOutput(const char* text, int timeoutMs = 5000)
    {
        return waitFor([&] { return m_output.contains(text); }, timeoutMs);
    }
    const QByteArray& output() const { return m_output; }
    bool running() const { return m_process.state() == QProcess::Running; }
    /// SIGTERM, then the exit code (-1 when it did not end normally).
    int terminate()
    {
        m_process.terminate();
        return waitForExit();
    }
    int waitForExit(int timeoutMs = 5000)
    {
        waitFor([&] { return m_process.state() == QProcess::NotRunning; }, timeoutMs);
        m_output += m_process.readAll();
        if (m_process.state() != QProcess::NotRunning || m_process.exitStatus() != QProcess::NormalExit)
            return -1;
        return m_process.exitCode();
    }

private:
    QProcess m_process;
    QByteArray m_output;
};

// The simulated gimbal with the parameter reads noted in arrival order.
class RecordingGimbal {
public:
    explicit RecordingGimbal(const kt9sim::DeviceProfile& profile, kt9sim::Options options = kt9sim::Options())
        : m_gimbal(options)
    {
        kt9sim::Simulator& sim = m_gimbal.sim();
        kt9sim::installParamHandlers(sim, profile);
        ack_versions versions{profile.mcVersion, profile.imuHardwareId, profile.imuFirmware, profile.imuLoader};
        ack_cmu_versions cmu{profile.cmuFirmware, profile.cmuLoader};
        answer(cmd::ReadVersions, cmd::VersionsReply, bytes(&versions, sizeof versions));
        answer(cmd::ReadCmuVersions, cmd::CmuVersionsReply, bytes(&cmu, sizeof cmu));
        answer(cmd::ReadGimbalSet1, cmd::GimbalSet1Reply, {profile.set1.begin(), profile.set1.end()});
        answer(cmd::ReadGimbalSet2, cmd::GimbalSet2Reply, {profile.set2.begin(), profile.set2.end()});
        answer(cmd::ReadCameraState, cmd::CameraStateReply, bytes(&profile.cameraState, 4));
    }
    QString port() const { return QString::fromStdString(m_gimbal.path()); }
    /// Requests of this id read, answered or not.
    uint64_t requestCount(uint16_t id) { return m_gimbal.sim().requestCount(id); }
    std::vector<uint16_t> requests() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_requests;
    }

private:
    static std::vector<uint8_t> bytes(const void* data, size_t size)
    {
        const auto* p = static_cast<const uint8_t*>(data);
        return {p, p + size};
    }
    void answer(uint16_t request, uint16_t reply, std::vector<uint8_t> data)
    {
        m_gimbal.sim().on(request, [this, request, reply, data](const kt9sim::Request&, kt9sim::Replier& out) {
            {
                std::lock_guard<std::mutex> lock(m_lock);
                m_requests.push_back(request);
            }
            out.reply(reply, 0, data);
        });
    }

    kt9test::SimGimbal m_gimbal;
    mutable std::mutex m_lock;
    std::vector<uint16_t> m_requests;
};

std::map<QString, QString> readModel(const QString& path)
{
    std::map<QString, QString> values;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return values;
    QDomDocument doc;
    if (!doc.setContent(&file))
        return values;
    const QDomElement root = doc.documentElement();
    EXPECT_EQ(root.tagName(), "Assistant");
    for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        values[e.tagName()] = e.text();
    return values;
}

const QString kNoPort = QStringLiteral("/nonexistent/kt9-port");

} // namespace

TEST(EndToEnd, ConnectsAndLoadsTheSimulatedGimbal)
{
    TempHome home;
    kt9sim::DeviceProfile profile;
    RecordingGimbal gimbal(profile);
    Assistant app(gimbal.port(), home.path());
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.waitForOutput("parameter load finished: ok, work state 0")) << app.output().constData();
    ASSERT_TRUE(app.waitForOutput("splash closed: device connected")) << app.output().constData();

    const QByteArray& out = app.output();
    EXPECT_TRUE(out.contains("apploadingData -- status:0 ,isLoaderMode:0"));
    EXPECT_LT(out.indexOf("All process success!"), out.indexOf("parameter load finished"));
    EXPECT_EQ(gimbal.requests(), (std::vector<uint16_t>{cmd::ReadVersions, cmd::ReadCmuVersions, cmd::ReadGimbalSet1,
                                                        cmd::ReadGimbalSet2, cmd::ReadCameraState}));

    EXPECT_EQ(app.terminate(), 0) << app.output().constData();
    EXPECT_FALSE(QFile::exists(home.file("model.xml"))) << "only debug mode keeps the model";
}

TEST(EndToEnd, DebugModeKeepsTheVersionsInModelXml)
{
    TempHome home;
    writeFile(home.file("mode.txt"), kCode + "\n");
    kt9sim::DeviceProfile profile;
    profile.mcVersion = 0x01000006;
    profile.imuHardwareId = 777;
    profile.imuFirmware = 0x02000004;
    profile.imuLoader = 0x01000009;
    profile.cmuFirmware = 0x0300000B;
    RecordingGimbal gimbal(profile);
    Assistant app(gimbal.port(), home.path());
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.waitForOutput("parameter load finished: ok")) << app.output().constData();
    ASSERT_EQ(app.terminate(), 0) << app.output().constData();

    auto model = readModel(home.file("model.xml"));
    EXPECT_EQ(model["fw_mc"], "1.6");
    EXPECT_EQ(model["fw_imu"], "2.4");
    EXPECT_EQ(model["loader_imu"], "1.9");
    EXPECT_EQ(model["hwid_imu"], "777");
    EXPECT_EQ(model["fw_cmu"], "3.11");
    EXPECT_EQ(model["series"], "KT9");
    EXPECT_EQ(model["software"], "1.00");
}

TEST(EndToEnd, ModeFileDecidesDebugMode)
{
    const struct {
        const char* name;
        QByteArray content;
        bool debug;
    } cases[] = {
        {"exact code", kCode, true},
        {"trailing space", kCode + " \n", false},
        {"code on the second line", "hello\n" + kCode + "\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        writeFile(home.file("mode.txt"), c.content);
        Assistant app(kNoPort, home.path());
        ASSERT_TRUE(app.started());
        ASSERT_TRUE(app.waitForOutput("splash shown")) << app.output().constData();
        EXPECT_EQ(app.terminate(), 0);
        EXPECT_EQ(QFile::exists(home.file("model.xml")), c.debug);
    }
}

TEST(EndToEnd, SplashStaysWhileTheGimbalIsSilent)
{
    TempHome home;
    kt9sim::Options silent;
    silent.silent = true;
    RecordingGimbal gimbal(kt9sim::DeviceProfile(), silent);
    Assistant app(gimbal.port(), home.path());
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.waitForOutput("Device Connected")) << app.output().constData();
    // The program asks again every half second while it waits for the
    // answer; three more requests come well after the skip button's second.
    ASSERT_TRUE(waitFor([&] { return gimbal.requestCount(cmd::LinkRequest) >= 4; }, 15000)) << app.output().constData();
    EXPECT_TRUE(app.running());
    EXPECT_FALSE(app.output().contains("splash closed")) << "no 0x0102, no end of the wait";
    EXPECT_EQ(app.terminate(), 0);
    EXPECT_TRUE(app.output().contains("splash closed: quitting"));
}

TEST(EndToEnd, SecondInstanceExitsWithOne)
{
    TempHome home;
    Assistant first(kNoPort, home.path());
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(first.waitForOutput("splash shown"));

    Assistant second(kNoPort, home.path());
    ASSERT_TRUE(second.started());
    ASSERT_TRUE(second.waitForOutput("Assistant is already running!")) << second.output().constData();
    EXPECT_FALSE(second.output().contains("splash shown"));
    // Dismissing the box (here: a termination request closes it) ends it with 1.
    EXPECT_EQ(second.terminate(), 1);

    EXPECT_TRUE(first.running()) << "the first is unaffected";
    EXPECT_EQ(first.terminate(), 0);
}

TEST(EndToEnd, DisabledVersionExitsBeforeAnyWindow)
{
    TempHome home;
    QDir().mkpath(home.file("config/VEX"));
    writeFile(home.file("config/VEX/KT9.conf"), "[General]\n1.00=true\n");
    Assistant app(kNoPort, home.path());
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(
        app.waitForOutput("Current version of application has been disabled,Please download the latest version!"))
        << app.output().constData();
    EXPECT_EQ(app.terminate(), 0);
    EXPECT_FALSE(app.output().contains("splash shown"));
    EXPECT_FALSE(app.output().contains("Comm device arrival"));
}

// --help and --version answer without a display or a device; with no display
// at all the program says so in one line instead of Qt's abort.
TEST(EndToEnd, CommandLineAnswersWithoutAWindow)
{
    struct Case {
        const char* name;
        QStringList args;
        bool display;
        int exitCode;
        const char* out; // the start of standard output
        const char* err; // the start of standard error
    };
    const Case cases[] = {
        {"help", {"--help"}, false, 0, "Usage: kt9-assistant", ""},
        {"version", {"--version"}, false, 0, "kt9-assistant " KT9_VERSION "\n", ""},
        {"help wins over debug-mode arguments", {"--help", "script.txt"}, true, 0, "Usage: kt9-assistant", ""},
        {"no display", {}, false, 1, "", "kt9-assistant: no display"},
        {"unknown option", {"--bogus"}, true, 2, "", "kt9-assistant: unknown option --bogus\nUsage: kt9-assistant"},
        {"doctor needs no display", {"--doctor"}, false, 1, "Port /nonexistent/kt9-port (KT9_PORT)\n", ""},
        {"no gimbal is no failure", {"--support-report", "report.zip", "--seconds", "0"}, false, 0, "", ""},
        {"unwritable report", {"--support-report", "/nonexistent/dir/report.zip", "--seconds", "0"}, false, 1, "",
         "kt9-assistant: cannot write /nonexistent/dir/report.zip"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        if (c.display)
            env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("KT9_PORT", kNoPort);
        QProcess process;
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(home.path());
        process.start(kAssistant, c.args);
        ASSERT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), c.exitCode);
        const QByteArray out = process.readAllStandardOutput();
        const QByteArray err = process.readAllStandardError();
        EXPECT_TRUE(out.startsWith(c.out)) << out.constData();
        EXPECT_TRUE(err.startsWith(c.err)) << err.constData();
        if (c.exitCode == 1 && !err.isEmpty()) {
            EXPECT_EQ(err.count('\n'), 1) << "one line: " << err.constData();
        }
        if (c.args.startsWith("--support-report") && c.exitCode == 0) {
            const auto entries = kt9test::zipEntries(home.file(QStringLiteral("report.zip")));
            ASSERT_EQ(entries.count("report.txt"), 1u);
            EXPECT_TRUE(entries.at("report.txt").contains("no gimbal answered within 0 s"));
        }
    }
}

// The report of a connected gimbal: its versions read for the report, the
// traffic described, the doctor's verdict; the doctor alone says the port
// can be opened (exit 0) once the program has let it go.
TEST(EndToEnd, SupportReportAndDoctorWithTheGimbalConnected)
{
    kt9sim::DeviceProfile profile;
    profile.mcVersion = 0x01000006;
    profile.imuFirmware = 0x02000003;
    RecordingGimbal gimbal(profile);
    TempHome home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.insert("KT9_PORT", gimbal.port());
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(home.path());
    process.start(kAssistant, {"--support-report", "field.zip", "--seconds", "20"});
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
    const auto entries = kt9test::zipEntries(home.file(QStringLiteral("field.zip")));
    ASSERT_EQ(entries.size(), 4u);
    const QByteArray report = entries.at("report.txt");
    EXPECT_TRUE(report.contains("state          : connected")) << report.constData();
    EXPECT_TRUE(report.contains("Main Controller (module 1): firmware 1.6")) << report.constData();
    EXPECT_TRUE(report.contains("IMU (module 2): firmware 2.3")) << report.constData();
    EXPECT_TRUE(report.contains("link form      : USB")) << report.constData();
    EXPECT_TRUE(entries.at("frames.txt").contains(" W 0x02C0 30 ok\n")) << entries.at("frames.txt").constData();
    EXPECT_TRUE(entries.at("frames.txt").contains(" R 0x02C1 ")) << entries.at("frames.txt").constData();
    EXPECT_TRUE(entries.at("doctor.txt").contains("Port " + gimbal.port().toUtf8() + " (KT9_PORT)"));

    QProcess doctor;
    doctor.setProcessEnvironment(env);
    doctor.start(kAssistant, {"--doctor"});
    ASSERT_TRUE(doctor.waitForFinished(30000));
    const QByteArray out = doctor.readAllStandardOutput();
    EXPECT_EQ(doctor.exitCode(), 0) << out.constData();
    EXPECT_TRUE(out.contains("Advice: The gimbal's port " + gimbal.port().toUtf8() + " can be opened")) << out.constData();
}

// Against the stand-in update server with an account remembered at an
// earlier start: the configuration is fetched, the account logs in by
// itself, and the firmware news of the connected modules, held back until
// then, is asked for in the order of their flags.
TEST(EndToEnd, RememberedAccountLogsInThenAsksForFirmwareNews)
{
    TempHome home;
    kt9upd::Options options;
    options.fixtureDir = KT9_UPDATE_FIXTURE_DIR;
    // No announcement on offer: a new one would open its page in the web
    // engine, whose start and end take seconds on a busy machine.
    options.newsVersion = 0;
    kt9upd::UpdateServer server(options);
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    const QByteArray digest = QCryptographicHash::hash("kt9demo", QCryptographicHash::Md5).toHex();
    QDir().mkpath(home.file("config/VEX"));
    writeFile(home.file("config/VEX/KT9.conf"),
              "[General]\nremember=true\nemailAddress=demo@example.com\nPassword=" + digest + "\n");
    qputenv("KT9_CONFIG_URL", QByteArray::fromStdString(server.configUrl()));

    kt9sim::DeviceProfile profile;
    RecordingGimbal gimbal(profile);
    Assistant app(gimbal.port(), home.path());
    qunsetenv("KT9_CONFIG_URL");
    ASSERT_TRUE(app.started());
    auto paths = [&server] {
        std::vector<std::string> seen;
        for (const kt9upd::RequestRecord& r : server.requests())
            seen.push_back(r.path == kt9upd::kindPath(kt9upd::Kind::Firmware) ? r.path + ":" + r.field("series")
                                                                              : r.path);
        return seen;
    };
    const std::string config = kt9upd::kindPath(kt9upd::Kind::Config);
    const std::string login = kt9upd::kindPath(kt9upd::Kind::Login);
    const std::string firmware = kt9upd::kindPath(kt9upd::Kind::Firmware);
    ASSERT_TRUE(waitFor([&] { return paths().size() >= 5; }, 20000)) << app.output().constData();
    const std::vector<std::string> seen = paths();
    EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + 2), (std::vector<std::string>{config, login}));
    // The checks go out together and may reach the server in any order; the
    // program's own lines give the order it sent them in.
    ASSERT_TRUE(app.waitForOutput("Checking new firmware...,_DeviceId = 12")) << app.output().constData();
    // The Info tab's announcements, documents and software checks follow the
    // login too and may overtake a firmware check on its way, so the firmware
    // checks are picked out of everything seen until all three are there.
    const std::set<std::string> allFirmware{firmware + ":KT9_mc", firmware + ":KT9_imu", firmware + ":KT9_cmu"};
    std::set<std::string> firmwareSeen;
    auto allFirmwareSeen = [&] {
        for (const std::string& p : paths())
            if (p.rfind(firmware, 0) == 0)
                firmwareSeen.insert(p);
        return firmwareSeen == allFirmware;
    };
    EXPECT_TRUE(waitFor(allFirmwareSeen, 20000)) << app.output().constData();
    const QByteArray& out = app.output();
    const int loggedIn = out.indexOf("Login result:code = ");
    const int mc = out.indexOf("Checking new firmware...,_DeviceId = 1\n");
    const int imu = out.indexOf("Checking new firmware...,_DeviceId = 2\n");
    const int cmu = out.indexOf("Checking new firmware...,_DeviceId = 12\n");
    EXPECT_TRUE(loggedIn >= 0 && loggedIn < mc && mc < imu && imu < cmu) << out.constData();
    for (const kt9upd::RequestRecord& r : server.requests()) {
        if (r.path == login) {
            EXPECT_EQ(r.field("email"), "demo@example.com");
            EXPECT_EQ(r.field("password"), digest.toStdString()) << "only the digest is sent";
        }
    }
    EXPECT_TRUE(app.output().contains("Login result:code = ")) << app.output().constData();
    // Then, once per run, the Info tab asks for announcements, documents and
    // software; they too may arrive in any order, so the program's lines
    // give the order they were sent in.
    const std::string newsPath = kt9upd::kindPath(kt9upd::Kind::News);
    const std::string docPath = kt9upd::kindPath(kt9upd::Kind::Doc);
    const std::string softwarePath = kt9upd::kindPath(kt9upd::Kind::Software);
    auto seenOnce = [&](const std::string& path) {
        const std::vector<std::string> all = paths();
        return std::count(all.begin(), all.end(), path) == 1;
    };
    ASSERT_TRUE(waitFor([&] { return seenOnce(newsPath) && seenOnce(docPath) && seenOnce(softwarePath); }, 20000))
        << app.output().constData();
    const QByteArray& after = app.output();
    const int news = after.indexOf(": checking announcements");
    const int docs = after.indexOf(": checking help documents");
    const int software = after.indexOf(": checking software");
    EXPECT_TRUE(loggedIn < news && news < docs && docs < software) << after.constData();
    // Checks still held back at the login go out before the Info tab's; a
    // gimbal whose versions come in after the login (a busy machine) has its
    // checks asked for as they come, which may be after the announcements.
    if (after.contains("onLogin OK: 259\n"))
        EXPECT_TRUE(cmu < news) << "the pending firmware checks go first\n" << after.constData();
    EXPECT_EQ(app.terminate(), 0) << app.output().constData();
    server.stop();
}

// ---------------------------------------------------------------- a hostile server

namespace {

struct HostileCase {
    const char* name;
    std::function<void(kt9upd::Options&)> hostile;
    /// What the program says once it has dealt with the server's trick.
    std::vector<const char*> said;
    /// A request the server must have seen first (the trick still running).
    std::optional<kt9upd::Kind> requested = std::nullopt;
};

void PrintTo(const HostileCase& c, std::ostream* os)
{
    *os << c.name;
}

class HostileServer : public ::testing::TestWithParam<HostileCase> {};

// Far above what the program holds on a normal run, with its web engine,
// and far below what any of the server's tricks would take if it worked: a
// reply held whole, a terabyte set aside, an archive unpacked into memory.
constexpr long kMemoryCeilingKiB = 1536L * 1024;

} // namespace

// The program against a server that tries to take it down, fill the disk or
// reach the desktop: it stays up, its memory stays bounded, it says what went
// wrong, writes nothing the server slipped in and opens nothing, and it ends
// normally while the server is still at it.
TEST_P(HostileServer, TheProgramStaysUpBoundedAndSaysWhatWentWrong)
{
    const HostileCase& c = GetParam();
    TempHome home;
    kt9upd::Options options;
    options.fixtureDir = KT9_UPDATE_FIXTURE_DIR;
    options.newsVersion = 0;
    c.hostile(options);
    kt9upd::UpdateServer server(options);
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    const QByteArray digest = QCryptographicHash::hash("kt9demo", QCryptographicHash::Md5).toHex();
    QDir().mkpath(home.file("config/VEX"));
    writeFile(home.file("config/VEX/KT9.conf"),
              "[General]\nremember=true\nemailAddress=demo@example.com\nPassword=" + digest + "\n");
    // The desktop's opener, standing in: whatever the program hands the
    // desktop lands in a file.
    QDir().mkpath(home.file("bin"));
    const QString opened = home.file("opened.txt");
    writeFile(home.file("bin/xdg-open"), "#!/bin/sh\necho \"$@\" >> '" + opened.toUtf8() + "'\n");
    QFile::setPermissions(home.file("bin/xdg-open"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", home.file("bin").toUtf8() + ":" + oldPath);
    qputenv("BROWSER", home.file("bin/xdg-open").toUtf8());
    qputenv("KT9_CONFIG_URL", QByteArray::fromStdString(server.configUrl()));

    kt9sim::DeviceProfile profile;
    RecordingGimbal gimbal(profile);
    Assistant app(gimbal.port(), home.path());
    qunsetenv("KT9_CONFIG_URL");
    qunsetenv("BROWSER");
    qputenv("PATH", oldPath);
    ASSERT_TRUE(app.started());

    if (c.requested) {
        const std::string path = kt9upd::kindPath(*c.requested);
        EXPECT_TRUE(waitFor(
            [&] {
                for (const kt9upd::RequestRecord& r : server.requests())
                    if (r.path == path)
                        return true;
                return false;
            },
            60000))
            << path << "\n"
            << app.output().constData();
    }
    // "a|b": either line will do.
    for (const char* text : c.said) {
        const QList<QByteArray> anyOf = QByteArray(text).split('|');
        EXPECT_TRUE(waitFor(
            [&] {
                return std::any_of(anyOf.begin(), anyOf.end(),
                                   [&](const QByteArray& line) { return app.output().contains(line); });
            },
            60000))
            << text << "\n"
            << app.output().constData();
    }
    EXPECT_TRUE(app.running()) << app.output().constData();
    const long peak = app.peakMemoryKiB();
    EXPECT_GT(peak, 0);
    EXPECT_LT(peak, kMemoryCeilingKiB) << "peak " << peak << " KiB";
    EXPECT_EQ(app.terminate(), 0) << app.output().constData();
    server.stop();

    EXPECT_FALSE(QFile::exists(opened)) << "handed to the desktop:\n" << readFile(opened).constData();
    EXPECT_FALSE(app.output().contains("in the browser")) << app.output().constData();
    // Nothing the archive slipped in is on the disk.
    EXPECT_FALSE(QFileInfo::exists(home.userData("doc/flood"))) << "unpacked the flood";
}

INSTANTIATE_TEST_SUITE_P(
    Tricks, HostileServer,
    ::testing::Values(HostileCase{"AnnouncementThatOpensWindows",
                                  [](kt9upd::Options& o) {
                                      o.newsVersion = 1;
                                      o.hostileNews = true;
                                  },
                                  {"opened a window to \"kt9test:opened\" by itself, ignored"}},
                      HostileCase{"ArchiveOfAHundredThousandEntries",
                                  [](kt9upd::Options& o) { o.docEntries = 100000; },
                                  {"more than the 10000 help documents may have; nothing unpacked"}},
                      HostileCase{"ArchiveThatNeverEnds",
                                  [](kt9upd::Options& o) { o.endlessBody.insert(kt9upd::Kind::Archive); },
                                  {"reply larger than 67108864 bytes, dropped", "[Update Doc]Network Exception!!!"}},
                      HostileCase{"AnnouncementReplyThatNeverEnds",
                                  [](kt9upd::Options& o) {
                                      o.newsVersion = 1;
                                      o.endlessBody.insert(kt9upd::Kind::News);
                                  },
                                  {"reply larger than 1048576 bytes, dropped"}},
                      HostileCase{"LoginThatNeverEnds",
                                  [](kt9upd::Options& o) { o.endlessBody.insert(kt9upd::Kind::Login); },
                                  // Qt may give up on the endless reply with
                                  // its own error before the cap is reached.
                                  {"login reply larger than 1048576 bytes, dropped|Network error : "}},
                      HostileCase{"FirmwareOfATerabyte",
                                  [](kt9upd::Options& o) {
                                      o.firmwareVersions["KT9_mc"] = "1.6";
                                      o.absurdSize = true;
                                  },
                                  {"Download refused:"}},
                      HostileCase{"FirmwareThatNeverEnds",
                                  [](kt9upd::Options& o) {
                                      o.firmwareVersions["KT9_mc"] = "1.6";
                                      o.endlessBody.insert(kt9upd::Kind::Download);
                                  },
                                  {"Download error:"}},
                      HostileCase{"ConfigurationAByteASecond",
                                  [](kt9upd::Options& o) { o.trickleBody.insert(kt9upd::Kind::Config); },
                                  {"Comm device arrival"},
                                  kt9upd::Kind::Config},
                      HostileCase{"FirmwareAByteASecond",
                                  [](kt9upd::Options& o) {
                                      o.firmwareVersions["KT9_mc"] = "1.6";
                                      o.trickleBody.insert(kt9upd::Kind::Download);
                                  },
                                  {},
                                  kt9upd::Kind::Download}),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });
