// The server client against a real HTTP server on 127.0.0.1: what each
// request sends, how each reply is read, and that no reply, however odd,
// does more than log and report its specified empty result.

#include "config/appsettings.h"
#include "config/qappmodel.h"
#include "model/devicesession.h"
#include "online/datauploader.h"
#include "online/sessionlink.h"

#include "support/httpfixture.h"
#include "support/logcapture.h"
#include "support/temphome.h"
#include "support/waitfor.h"

#include <gtest/gtest.h>

#include <QSettings>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using kt9test::HttpFixture;
using kt9test::LogCapture;
using kt9test::waitFor;

// Each wait for replies gives up after this long, failing the test instead of hanging.
constexpr int kReplyTimeoutMs = 15000;

// These are all the addresses a configuration reply sets. SetUp blanks them all, and a
// configuration that is refused must leave every one empty.
const char* const kAddressKeys[] = {
    "login_server_url",
    "reg_server_url",
    "forget_password_url",
    "software_update_server_url",
    "firmware_update_server_url",
    "firmware_download_server_url",
    "doc_update_url",
    "news_update_url",
    "query_info_url",
    "online_help_main_url",
    "online_help_tools_url",
    "online_help_info_url",
};

// Converts a QString to std::string so it can go into an event line.
std::string text(const QString& s)
{
    return s.toStdString();
}

// Every signal of the client as one line, in order of emission.
class Events : public QObject {
public:
    // Each connection uses this object as its context, so destroying Events cuts them all.
    // TearDown resets Events before the client for that reason.
    explicit Events(DataUploader& client)
    {
        connect(&client, &DataUploader::serverAddressStatus, this,
                [this](int status) { add("status(" + std::to_string(status) + ")"); });
        connect(&client, &DataUploader::softwareCheckResult, this, [this](const SoftwareInfo& i) {
            // The software line is version|note|url|must-or-may, so the empty result reads
            // software(|||may).
            add("software(" + text(i.version) + "|" + text(i.note) + "|" + text(i.url) + "|" +
                (i.mustUpdate ? "must" : "may") + ")");
        });
        connect(&client, &DataUploader::firmwareCheckResult, this, [this](const FirmwareDataInfo& i) {
            // A failed check, an empty result and a full record each print differently, so a test
            // can tell "no answer" apart from "nothing newer".
            if (i.checkFailed)
                add("firmware(" + std::to_string(i.moduleId) + ":failed)");
            else if (i.isEmpty())
                add("firmware(" + std::to_string(i.moduleId) + ":none)");
            else
                add("firmware(" + std::to_string(i.moduleId) + ":" + text(i.version) + "|" + text(i.noteUrl) + "|" +
                    text(i.fileUrl) + "|" + std::to_string(i.size) + "|" + text(i.checksum) + ")");
        });
        connect(&client, &DataUploader::showNewsLetter, this, [this](const QString& url, int version) {
            add("news(" + text(url) + "," + std::to_string(version) + ")");
        });
        connect(&client, &DataUploader::currentVersionDisabled, this, [this] { add("disabled()"); });
        connect(&client, &DataUploader::latestVersion, this, [this](const QString& firmware, const QString& software) {
            add("latest(" + text(firmware) + "," + text(software) + ")");
        });
        connect(&client, &DataUploader::docsDownloaded, this, [this](const QByteArray& bytes, int version) {
            // The bytes are kept so that tests can compare the downloaded archive byte for byte.
            lastDocs = bytes;
            add("docs(" + std::to_string(bytes.size()) + "," + std::to_string(version) + ")");
        });
    }
    std::vector<std::string> lines;
    QByteArray lastDocs;

private:
    void add(std::string line) { lines.push_back(std::move(line)); }
};

class ClientTest : public ::testing::Test {
protected:
    // SetUp fixes every model value that a request sends, so request bodies are predictable. It
    // blanks all addresses so that nothing points anywhere until a test sets it.
    void SetUp() override
    {
        ASSERT_TRUE(m_server.listening());
        qAppModel& model = qAppModel::instance();
        model.setWorkState(qAppModel::kWorkIdle);
        const std::pair<const char*, const char*> values[] = {
            {"language", "en_US"}, {"series", "KT9"},  {"software", "1.00"},  {"doc_version", "0"},
            {"ssid", "S-1"},       {"sn", "SN42"},     {"fw_mc", "1.2"},      {"hwid_mc", "7"},
            {"fw_imu", "2.3"},     {"hwid_imu", "12"}, {"receiver_freq", ""},
        };
        for (const auto& [key, value] : values)
            model.setValue(key, QString::fromUtf8(value));
        for (const char* key : kAddressKeys)
            model.setValue(key, QString());
        model.setValue("request_xml_url", m_server.url("/config.xml"));
        // The client and its event recorder are built after the model is set, once per test.
        m_client = std::make_unique<DataUploader>();
        m_events = std::make_unique<Events>(*m_client);
    }
    void TearDown() override
    {
        m_events.reset();
        m_client.reset();
        // Tests that set the upgrading state must not leave it to the next test.
        qAppModel::instance().setWorkState(qAppModel::kWorkIdle);
    }

    /// Points every address of the model at the server, as an applied
    /// configuration would.
    void useServerAddresses()
    {
        qAppModel& model = qAppModel::instance();
        model.setValue("software_update_server_url", m_server.url("/soft"));
        model.setValue("firmware_update_server_url", m_server.url("/firmware"));
        model.setValue("doc_update_url", m_server.url("/doc"));
        model.setValue("news_update_url", m_server.url("/news"));
        // This host is never requested. The firmware note and announcement addresses are built
        // from it, so tests can compare them as plain text.
        model.setValue("query_info_url", QStringLiteral("http://q.example/info"));
    }

    // Every request slot reports finished, meaning no reply is still awaited.
    bool allFinished() const
    {
        for (int slot = 0; slot < DataUploader::kSlotCount; ++slot)
            if (!m_client->isReplyFinished(slot))
                return false;
        return true;
    }
    void settle()
    {
        // The ASSERT fails the test if a reply is still outstanding when the time runs out.
        ASSERT_TRUE(waitFor([this] { return allFinished(); }, kReplyTimeoutMs));
    }

    // Returns a configuration whose login address is the argument and whose other addresses point
    // at this server. The help pages include language variants, among them two zh_CN page_info
    // entries, for the language tests.
    std::string configDocument(const std::string& loginUrl) const
    {
        const std::string base = "http://127.0.0.1:" + std::to_string(m_server.port());
        return "<?xml version=\"1.0\"?><config>"
               "<Login><Url>" +
               loginUrl +
               "</Url></Login>"
               "<Register><Url>" +
               base +
               "/register</Url></Register>"
               "<ForgotPassword><Url>" +
               base +
               "/forgot</Url></ForgotPassword>"
               "<SoftInfo><Url>" +
               base +
               "/soft</Url></SoftInfo>"
               "<Firmware><Url>" +
               base +
               "/firmware</Url></Firmware>"
               "<WareDownload><Url>" +
               base +
               "/download</Url></WareDownload>"
               "<Doc><Url>" +
               base +
               "/doc</Url></Doc>"
               "<NewsLetter><Url>" +
               base +
               "/news</Url></NewsLetter>"
               "<QueryInfo><Url>" +
               base +
               "/info</Url></QueryInfo>"
               "<WIKI_VEX>"
               "<page_main>http://wiki/main</page_main>"
               "<page_tools>http://wiki/tools</page_tools>"
               "<page_tools language=\"zh_CN\">http://wiki/tools-zh</page_tools>"
               "<page_info>http://wiki/info</page_info>"
               "<page_info language=\"zh_CN\">http://wiki/info-zh-1</page_info>"
               "<page_info language=\"de_DE\">http://wiki/info-de</page_info>"
               "<page_info language=\"zh_CN\">http://wiki/info-zh-2</page_info>"
               "</WIKI_VEX></config>";
    }

    HttpFixture m_server;
    kt9test::TempHome m_home;
    std::unique_ptr<DataUploader> m_client;
    std::unique_ptr<Events> m_events;
};

// ---------------------------------------------------------------- configuration

TEST_F(ClientTest, ConfigurationStoresEveryAddress)
{
    m_server.on("/config.xml", HttpFixture::Response{200, configDocument("http://login.example/in")});
    m_client->fetchServerConfig();
    settle();

    // A configuration that succeeds gives exactly one signal, status 0.
    EXPECT_EQ(m_events->lines, (std::vector<std::string>{"status(0)"}));
    EXPECT_TRUE(m_client->hasServerConfig());
    ASSERT_EQ(m_server.requestsTo("/config.xml").size(), 1u);
    EXPECT_EQ(m_server.requestsTo("/config.xml")[0].method, "GET");
    qAppModel& model = qAppModel::instance();
    const QString base = m_server.url("");
    EXPECT_EQ(model.value("login_server_url"), "http://login.example/in");
    // The register and forgot-password addresses get "/" plus the model's language appended; the
    // other addresses are stored as sent.
    EXPECT_EQ(model.value("reg_server_url"), base + "/register/en_US");
    EXPECT_EQ(model.value("forget_password_url"), base + "/forgot/en_US");
    EXPECT_EQ(model.value("software_update_server_url"), base + "/soft");
    EXPECT_EQ(model.value("firmware_update_server_url"), base + "/firmware");
    EXPECT_EQ(model.value("firmware_download_server_url"), base + "/download");
    EXPECT_EQ(model.value("doc_update_url"), base + "/doc");
    EXPECT_EQ(model.value("news_update_url"), base + "/news");
    EXPECT_EQ(model.value("query_info_url"), base + "/info");
    EXPECT_EQ(model.value("online_help_main_url"), "http://wiki/main");
    // en_US has no tools or info variant, so the page without a language attribute is stored.
    EXPECT_EQ(model.value("online_help_tools_url"), "http://wiki/tools") << "no page for en_US: the first is kept";
    EXPECT_EQ(model.value("online_help_info_url"), "http://wiki/info");
}

TEST_F(ClientTest, TwoPageInfoForTheLanguageTheLaterWins)
{
    qAppModel::instance().setValue("language", QStringLiteral("zh_CN"));
    m_server.on("/config.xml", HttpFixture::Response{200, configDocument("http://login.example/in")});
    m_client->fetchServerConfig();
    settle();

    qAppModel& model = qAppModel::instance();
    // Of the two zh_CN page_info entries, the second is stored.
    EXPECT_EQ(model.value("online_help_info_url"), "http://wiki/info-zh-2");
    EXPECT_EQ(model.value("online_help_tools_url"), "http://wiki/tools-zh");
    EXPECT_EQ(model.value("online_help_main_url"), "http://wiki/main");
    // The language suffix follows the model's language, here zh_CN.
    EXPECT_EQ(model.value("reg_server_url"), m_server.url("/register/zh_CN"));
}

TEST_F(ClientTest, EmptyLoginAddressStoresNothing)
{
    m_server.on("/config.xml", HttpFixture::Response{200, configDocument("")});
    m_client->fetchServerConfig();
    settle();

    // An empty login address makes the whole configuration count as failed, with status 1.
    EXPECT_EQ(m_events->lines, (std::vector<std::string>{"status(1)"}));
    EXPECT_FALSE(m_client->hasServerConfig());
    // None of the other addresses in the reply is stored either.
    for (const char* key : kAddressKeys)
        EXPECT_TRUE(qAppModel::instance().value(key).isEmpty()) << key;
}

TEST_F(ClientTest, NoConfigurationAddressSendsNothing)
{
    qAppModel::instance().setValue("request_xml_url", QString());
    LogCapture logs;
    m_client->fetchServerConfig();
    // The log line is matched exactly, trailing space and newline included.
    EXPECT_EQ(logs.text(), "Server URL1 can not be null! \n");
    // Nothing was sent, so the configuration slot stays free.
    EXPECT_TRUE(m_client->isReplyFinished(DataUploader::kSlotServerConfig));
}

// ---------------------------------------------------------------- request bodies

TEST_F(ClientTest, EachRequestSendsItsFormFields)
{
    useServerAddresses();
    qAppModel& model = qAppModel::instance();
    // A value that needs every kind of encoding: a space, a separator and
    // a character outside ASCII.
    model.setValue("ssid", QString::fromUtf8("a b&\xc3\xbc"));
    model.setValue("receiver_freq", QStringLiteral("2.4.G"));
    model.setValue("hwid_receiver", QStringLiteral("3"));
    model.setValue("fw_receiver", QStringLiteral("0.9"));
    {
        const auto conf = openAppConf();
        // app.conf holds 3 while the model holds 0. The document request must send doc=3, and the
        // model ends up holding 3 as well.
        conf->setValue(appConfGroup() + QStringLiteral("/doc_version"), 3);
    }
    // Empty 200 replies let each check finish, so its slot is free for the next case.
    for (const char* path : {"/soft", "/firmware", "/doc", "/news"})
        m_server.on(path, HttpFixture::Response{200, ""});

    // Space, "&" and "ü" become %20, %26 and the UTF-8 pair %C3%BC.
    const std::string ssid = "ssid=a%20b%26%C3%BC";
    const struct {
        const char* name;
        std::function<void()> send;
        const char* path;
        std::string body;
    } cases[] = {
        {"software", [this] { m_client->checkSoftware(); }, "/soft", ssid + "&series=KT9&software=1.00"},
        {"main controller", [this] { m_client->checkFirmware(1); }, "/firmware",
         "sn=SN42&hwid=7&firmware=1.2&series=KT9_mc&" + ssid + "&software=1.00"},
        {"IMU", [this] { m_client->checkFirmware(2); }, "/firmware",
         "hwid=12&firmware=2.3&series=KT9_imu&" + ssid + "&software=1.00"},
        {"receiver", [this] { m_client->checkFirmware(9); }, "/firmware",
         "hwid=3&firmware=0.9&series=KT9_receiver24G&" + ssid + "&software=1.00"},
        {"documents", [this] { m_client->checkDocs(); }, "/doc", ssid + "&series=KT9&software=1.00&doc=3"},
        {"announcements", [this] { m_client->checkNews(); }, "/news", ssid + "&series=KT9&software=1.00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Three cases share /firmware, so each one counts only the requests added after its own
        // call.
        const size_t before = m_server.requestsTo(c.path).size();
        c.send();
        settle();
        const auto requests = m_server.requestsTo(c.path);
        ASSERT_EQ(requests.size(), before + 1);
        EXPECT_EQ(requests.back().method, "POST");
        EXPECT_EQ(requests.back().body, c.body);
        // Decoding the body on the server side gives back the original ssid, showing the encoding
        // is lossless.
        EXPECT_EQ(requests.back().field("ssid"), "a b&\xc3\xbc");
    }
    EXPECT_EQ(model.value("doc_version"), "3") << "the app.conf version is the one sent";
}

TEST_F(ClientTest, ChecksWithoutTheirPrerequisitesSendNothing)
{
    useServerAddresses();
    qAppModel& model = qAppModel::instance();
    model.setValue("software_update_server_url", QString());
    LogCapture logs;
    m_client->checkSoftware();
    // A blank software address stops the software check, and only a log line says so.
    EXPECT_TRUE(logs.contains("Server URL3 can not be null!\n"));

    // With the software version blank, neither the document check nor the announcement check sends
    // anything.
    model.setValue("software", QString());
    m_client->checkDocs();
    m_client->checkNews();
    EXPECT_TRUE(allFinished());
    // A request that does go out, as a marker: once every slot is free again,
    // anything sent before it has been answered as well.
    m_client->fetchServerConfig();
    settle();
    const auto requests = m_server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/config.xml");
}

// ---------------------------------------------------------------- firmware

TEST_F(ClientTest, FirmwareCheckRefusedWhileOneIsInFlight)
{
    useServerAddresses();
    m_server.on("/firmware", HttpFixture::Response{200, "", "text/xml", 400});
    LogCapture logs;

    // While module 2's check is in flight, a second check for the same module is refused and the
    // slot state is logged.
    EXPECT_TRUE(m_client->checkFirmware(2));
    EXPECT_FALSE(m_client->checkFirmware(2));
    EXPECT_TRUE(logs.contains("IsReplyFinished[2] = 0,Status:0"));
    EXPECT_TRUE(logs.contains("Checking new firmware...,_DeviceId = 2"));

    // The upgrading state refuses a check even for a different module whose slot is free.
    qAppModel::instance().setWorkState(qAppModel::kWorkUpgrading);
    EXPECT_FALSE(m_client->checkFirmware(1)) << "no check while an upgrade runs";
    EXPECT_TRUE(logs.contains("IsReplyFinished[1] = 1,Status:1"));
    qAppModel::instance().setWorkState(qAppModel::kWorkIdle);

    // None of these ids has a firmware slot, so each is refused with a log line naming the id.
    for (int unknown : {0, 5, 13, -1}) {
        EXPECT_FALSE(m_client->checkFirmware(unknown)) << unknown;
        EXPECT_TRUE(logs.contains("Firmware _DeviceId " + std::to_string(unknown) + " not found!")) << unknown;
    }

    // A disconnection frees every slot: the next device may be checked at once.
    m_client->resetFinishedFlags();
    EXPECT_TRUE(m_client->checkFirmware(2));
    settle();
    EXPECT_TRUE(waitFor([&logs] { return logs.contains("Unknown Reply Type !"); }, kReplyTimeoutMs));
    EXPECT_EQ(m_server.requestsTo("/firmware").size(), 2u);
    // The one event is the failed result of the second check, whose empty reply counts as no
    // answer.
    EXPECT_EQ(m_events->lines, (std::vector<std::string>{"firmware(2:failed)"}))
        << "the first reply belongs to no slot any more";
}

// A blank main controller version is logged as an error, yet the request still goes out.
TEST_F(ClientTest, MainControllerWithoutVersionIsStillChecked)
{
    useServerAddresses();
    qAppModel::instance().setValue("fw_mc", QString());
    m_server.on("/firmware", HttpFixture::Response{200, ""});
    LogCapture logs;
    EXPECT_TRUE(m_client->checkFirmware(1));
    settle();
    EXPECT_TRUE(logs.contains("Error:MC Firmware version not valid !"));
    EXPECT_EQ(m_server.requestsTo("/firmware").size(), 1u);
}

TEST_F(ClientTest, FirmwareReplyBecomesARecord)
{
    useServerAddresses();
    // The reply depends on the series field: the cmu module gets an entry with an empty file, and
    // the IMU gets a complete one.
    m_server.on("/firmware", [](const HttpFixture::Request& r) {
        if (r.field("series") == "KT9_cmu")
            return HttpFixture::Response{200, "<r><latest><id>9</id><ver>1.0</ver><files><f0/></files></latest></r>"};
        return HttpFixture::Response{
            200, "<r><latest><id>77</id><ver>2.4</ver><files>"
                 "<f0 checksum=\"0123456789abcdef0123456789abcdef\" size=\"40960\">http://dl/imu.bin</f0>"
                 "</files></latest></r>"};
    });
    m_client->checkFirmware(2);
    m_client->checkFirmware(12);
    settle();
    ASSERT_EQ(m_events->lines.size(), 2u);
    // The two replies can come back in either order, so the lines are sorted before they are
    // compared.
    std::sort(m_events->lines.begin(), m_events->lines.end());
    EXPECT_EQ(m_events->lines[0], "firmware(12:none)") << "no file: nothing available";
    // The note address is query_info_url plus id=77, type=0 and the model's language. Size and
    // checksum come from the f0 attributes.
    EXPECT_EQ(m_events->lines[1], "firmware(2:2.4|http://q.example/info?id=77&type=0&language=en_US|"
                                  "http://dl/imu.bin|40960|0123456789abcdef0123456789abcdef)");
}

TEST(ModuleSeriesName, PerModule)
{
    qAppModel& model = qAppModel::instance();
    model.setValue("series", QStringLiteral("KT9"));
    model.setValue("receiver_freq", QStringLiteral("5.8"));
    // Module 5 has no suffix and gets an empty name. Dots drop out of the receiver frequency, so
    // 5.8 gives receiver58.
    const std::pair<int, const char*> cases[] = {
        {1, "KT9_mc"},         {2, "KT9_imu"},    {3, "KT9_gps"},      {4, "KT9_led"},  {7, "KT9_pmu"},
        {9, "KT9_receiver58"}, {10, "KT9_nv08c"}, {11, "KT9_glonass"}, {12, "KT9_cmu"}, {5, ""},
    };
    for (const auto& [id, name] : cases)
        EXPECT_EQ(DataUploader::moduleSeriesName(id), QString::fromLatin1(name)) << id;

    // Without a receiver frequency the receiver's name is empty, and a debug line says so.
    model.setValue("receiver_freq", QString());
    LogCapture logs;
    EXPECT_EQ(DataUploader::moduleSeriesName(9), QString());
    EXPECT_TRUE(logs.contains("[Debug    @"));
    EXPECT_TRUE(logs.contains("Receiver Freq not recognized!"));
}

// ---------------------------------------------------------------- software, announcements, documents

TEST_F(ClientTest, SoftwareReplyByStatus)
{
    useServerAddresses();
    const struct {
        const char* code;
        const char* status;
        std::vector<std::string> events;
    } cases[] = {
        {"1", "0", {"latest(1.9,1.20)", "software(1.20|notes|http://dl/app|may)"}},
        {"1", "1", {"latest(1.9,1.20)", "software(1.20|notes|http://dl/app|must)"}},
        {"1", "2", {"latest(1.9,1.20)", "disabled()", "software(1.20|notes|http://dl/app|may)"}},
        {"0", "1", {"latest(1.9,1.20)", "software(|||may)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("code ") + c.code + " status " + c.status);
        m_events->lines.clear();
        m_server.on("/soft",
                    HttpFixture::Response{
                        200, std::string("<r><latest><firmware>1.9</firmware><software>1.20</software></latest>"
                                         "<code>") +
                                 c.code +
                                 "</code><note>notes</note>"
                                 "<url>http://dl/app</url><status>" +
                                 c.status + "</status><ver>1.20</ver></r>"});
        LogCapture logs;
        m_client->checkSoftware();
        settle();
        EXPECT_EQ(m_events->lines, c.events);
        if (std::string(c.code) == "1")
            EXPECT_TRUE(logs.contains(std::string("software :ver=1.20,note=notes,url=http://dl/app,status=") +
                                      c.status + "\n"));
        else
            EXPECT_TRUE(logs.contains("no software updates!\n"));
    }
    // After all four replies, the latest versions from the last one remain stored.
    EXPECT_EQ(m_client->latestFirmware(), "1.9");
    EXPECT_EQ(m_client->latestSoftware(), "1.20");
}

TEST_F(ClientTest, AnnouncementAddress)
{
    useServerAddresses();
    qAppModel::instance().setValue("language", QStringLiteral("zh_CN"));
    m_server.on("/news", HttpFixture::Response{200, "<r><id>31</id><code>6</code></r>"});
    m_client->checkNews();
    settle();
    // The address is query_info_url plus the reply's id, type=1 and the model's language; the
    // version comes from code.
    EXPECT_EQ(m_events->lines, (std::vector<std::string>{"news(http://q.example/info?id=31&type=1&language=zh_CN,6)"}));
}

TEST_F(ClientTest, DocumentReplyDownloadsTheAnnouncedArchive)
{
    useServerAddresses();
    // Bytes that a percent-decoding or a text conversion would change.
    const std::string archive("PK\x03\x04%41%zz\0\xff\xfe end", 16);
    m_server.on("/archive.zip", HttpFixture::Response{200, archive, "application/zip"});
    m_server.on("/doc", HttpFixture::Response{200, "<r><code>7</code><url>" + text(m_server.url("/archive.zip")) +
                                                       "</url></r>"});
    m_client->checkDocs();
    settle();
    // Version 7 comes from the document reply's code, and the size 16 shows that no byte was
    // changed or lost.
    EXPECT_EQ(m_events->lines, (std::vector<std::string>{"docs(16,7)"}));
    EXPECT_EQ(m_events->lastDocs, QByteArray(archive.data(), static_cast<int>(archive.size())));
    EXPECT_EQ(m_client->announcedDocVersion(), 7);
    EXPECT_EQ(m_server.requestsTo("/archive.zip")[0].method, "GET");
}

// The archive is taken as it arrives through a small read buffer: one of
// the full size must still come whole from a server on this machine, and one
// byte more is dropped with nothing handed on.
TEST_F(ClientTest, AnArchiveUpToItsCapArrivesWholeAndOneByteMoreIsDropped)
{
    useServerAddresses();
    m_server.on("/doc", HttpFixture::Response{200, "<r><code>7</code><url>" + text(m_server.url("/archive.zip")) +
                                                       "</url></r>"});
    // The first size must arrive whole and the second must be dropped; both are fetched from the
    // same announced address.
    for (const qint64 size : {DataUploader::kMaxDocArchiveBytes, DataUploader::kMaxDocArchiveBytes + 1}) {
        SCOPED_TRACE(size);
        m_events->lines.clear();
        m_events->lastDocs.clear();
        LogCapture logs;
        std::string archive(static_cast<size_t>(size), 'z');
        // The first and last bytes are marked, so the test can see that a delivered archive was
        // cut at neither end.
        archive[0] = 'P';
        archive[archive.size() - 1] = '!';
        m_server.on("/archive.zip", HttpFixture::Response{200, std::move(archive), "application/zip"});
        m_client->checkDocs();
        settle();
        if (size <= DataUploader::kMaxDocArchiveBytes) {
            EXPECT_EQ(m_events->lines, (std::vector<std::string>{"docs(" + std::to_string(size) + ",7)"}));
            EXPECT_TRUE(m_events->lastDocs.startsWith('P') && m_events->lastDocs.endsWith('!'));
        } else {
            EXPECT_TRUE(m_events->lines.empty());
            EXPECT_TRUE(logs.contains("reply larger than 67108864 bytes, dropped")) << logs.text();
            // A dropped archive is also logged as a network exception, and no docs signal follows.
            EXPECT_TRUE(logs.contains("[Update Doc]Network Exception!!!")) << logs.text();
        }
    }
}

TEST_F(ClientTest, DocumentReplyWithoutNewsOrArchiveGivesNothing)
{
    useServerAddresses();
    const struct {
        const char* name;
        std::string docReply;
        int archiveStatus;
        const char* logLine;
    } cases[] = {
        {"code 0", "<r><code>0</code><url>" + text(m_server.url("/archive.zip")) + "</url></r>", 200,
         "Docs is already newest!"},
        {"archive missing", "<r><code>8</code><url>" + text(m_server.url("/archive.zip")) + "</url></r>", 404,
         "[Update Doc]Network Exception!!!"},
        {"no address", "<r><code>8</code></r>", 200, "announced without an address"},
        // The access manager would read a local file as readily as a page.
        {"file address", "<r><code>8</code><url>file:///etc/passwd</url></r>", 200, "not a web address"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_events->lines.clear();
        const size_t before = m_server.requestsTo("/archive.zip").size();
        m_server.on("/doc", HttpFixture::Response{200, c.docReply});
        m_server.on("/archive.zip", HttpFixture::Response{c.archiveStatus, "not an archive"});
        LogCapture logs;
        m_client->checkDocs();
        settle();
        EXPECT_TRUE(m_events->lines.empty());
        EXPECT_TRUE(logs.contains(c.logLine)) << logs.text();
        // Only the 404 case reaches the archive address; in every other case the address is
        // refused before any download.
        if (std::string(c.name) != "archive missing") {
            EXPECT_EQ(m_server.requestsTo("/archive.zip").size(), before) << "nothing downloaded";
        }
    }
}

// ---------------------------------------------------------------- odd replies

struct OddReply {
    // Each case is one odd reply served to every path: the request it answers, the HTTP status,
    // the body, the events expected and one log line expected.
    const char* name;
    int slot; // the request: 0 configuration, 2 firmware, 13, 14, 16
    int status;
    std::string body;
    std::vector<std::string> events;
    const char* logLine;
};

void PrintTo(const OddReply& c, std::ostream* os)
{
    *os << c.name;
}

class OddReplies : public ClientTest, public ::testing::WithParamInterface<OddReply> {};

TEST_P(OddReplies, EndInTheEmptyResult)
{
    const OddReply& c = GetParam();
    useServerAddresses();
    for (const char* path : {"/config.xml", "/soft", "/firmware", "/doc", "/news"})
        m_server.on(path, HttpFixture::Response{c.status, c.body});
    LogCapture logs;
    switch (c.slot) {
    // The slot number picks the request; any other number is passed to checkFirmware as the module
    // id.
    case DataUploader::kSlotServerConfig: m_client->fetchServerConfig(); break;
    case DataUploader::kSlotSoftware: m_client->checkSoftware(); break;
    case DataUploader::kSlotNews: m_client->checkNews(); break;
    case DataUploader::kSlotDocCheck: m_client->checkDocs(); break;
    default: ASSERT_TRUE(m_client->checkFirmware(c.slot)); break;
    }
    settle();
    EXPECT_EQ(m_events->lines, c.events);
    EXPECT_TRUE(logs.contains(c.logLine)) << logs.text();
    // Either the configuration failed or it was never fetched, so the client must have none.
    EXPECT_FALSE(m_client->hasServerConfig());
}

// The root element never closes its code element, so the document cannot be parsed.
const std::string kMalformed = "<r><code>1</r>";
// Twelve bytes that include NUL, bytes above 0x7F and percent escapes, with the length given so
// the NUL stays.
const std::string kBinary("\x00\x01\xff\xfe<\x80\x81%00%ff", 12);
// Bigger than any reply may be, in a well-formed document.
const std::string kHuge = "<r><latest><firmware>" + std::string(DataUploader::kMaxReplyBytes + 10, 'x') +
                          "</firmware></latest><code>1</code></r>";
const std::string kNothingReceived = "Nothing received!";
const std::string kParseError = "XML parse error!";

INSTANTIATE_TEST_SUITE_P(
    Client, OddReplies,
    ::testing::Values(
        OddReply{"config_empty", 0, 200, "", {"status(1)"}, "[0]Nothing received!"},
        OddReply{"config_404", 0, 404, "", {"status(1)"}, "Network error : 203"},
        OddReply{"config_malformed", 0, 200, kMalformed, {"status(1)"}, "replay = 0 ::XML parse error!"},
        OddReply{"config_binary", 0, 200, kBinary, {"status(1)"}, "replay = 0 ::XML parse error!"},
        OddReply{"config_no_children", 0, 200, "<config/>", {"status(1)"}, "Network Reply OK!"},
        OddReply{"config_huge", 0, 200, kHuge, {"status(1)"}, "reply larger than"},
        OddReply{"software_empty", 16, 200, "", {"software(|||may)"}, "[16]Nothing received!"},
        OddReply{"software_malformed", 16, 200, kMalformed, {}, "replay = 16 ::XML parse error!"},
        OddReply{"software_no_children", 16, 200, "<r/>", {"latest(,)", "software(|||may)"}, "no software updates!"},
        OddReply{"software_huge", 16, 200, kHuge, {"software(|||may)"}, "[16]Nothing received!"},
        // No answer is not "nothing newer".
        OddReply{"firmware_empty", 2, 200, "", {"firmware(2:failed)"}, "[2]Nothing received!"},
        OddReply{"firmware_503", 2, 503, "", {"firmware(2:failed)"}, "[2]Nothing received!"},
        OddReply{"firmware_binary", 2, 200, kBinary, {"firmware(2:failed)"}, "replay = 2 ::XML parse error!"},
        OddReply{"firmware_no_children", 2, 200, "<latest/>", {"firmware(2:none)"}, "Network Reply OK!"},
        OddReply{"firmware_bad_size",
                 2,
                 200,
                 "<latest><files><f0 size=\"-5x\">u</f0></files></latest>",
                 {"firmware(2:|http://q.example/info?id=&type=0&language=en_US|u|0|)"},
                 "Network Reply OK!"},
        OddReply{"firmware_huge", 2, 200, kHuge, {"firmware(2:failed)"}, "[2]Nothing received!"},
        OddReply{"news_empty", 13, 200, "", {"news(,0)"}, "[13]Nothing received!"},
        OddReply{"news_malformed", 13, 200, kMalformed, {}, "replay = 13 ::XML parse error!"},
        OddReply{"news_no_children",
                 13,
                 200,
                 "<r/>",
                 {"news(http://q.example/info?id=&type=1&language=en_US,0)"},
                 "Network Reply OK!"},
        OddReply{"docs_empty", 14, 200, "", {}, "[14]Nothing received!"},
        OddReply{"docs_binary", 14, 200, kBinary, {}, "replay = 14 ::XML parse error!"},
        OddReply{"docs_not_a_number", 14, 200, "<r><code>seven</code><url>x</url></r>", {}, "Docs is already newest!"}),
    [](const ::testing::TestParamInfo<OddReply>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- with the device session

TEST_F(ClientTest, ThreeFailedConfigurationFetchesThenOffline)
{
    m_server.on("/config.xml", HttpFixture::Response{404, ""});
    // The session retries the configuration after each failure and goes offline after the third.
    DeviceSession session{AppContext()};
    connectServerClient(session, *m_client);
    LogCapture logs;
    // The window's first activation.
    session.requestServerConfig();
    const std::string offline = "Cann't get Server config, offline...\n";
    ASSERT_TRUE(waitFor([&] { return logs.contains(offline); }, kReplyTimeoutMs));
    // A fourth attempt would hold the configuration slot until answered.
    settle();
    EXPECT_EQ(m_server.requestsTo("/config.xml").size(), 3u);
    const std::string all = logs.text();
    // The first and last matches are at the same place, so the offline message was logged exactly
    // once.
    EXPECT_EQ(all.find(offline), all.rfind(offline)) << "said once";
    EXPECT_FALSE(m_client->hasServerConfig());
}

TEST_F(ClientTest, SessionUsesTheClient)
{
    useServerAddresses();
    m_server.on("/config.xml", HttpFixture::Response{200, configDocument("http://login.example/in")});
    m_server.on("/firmware", HttpFixture::Response{200, "", "text/xml", 300});
    DeviceSession session{AppContext()};
    int logins = 0;
    // loggedIn always answers yes, and showLogin counts its calls, so the test can see whether a
    // login dialog was asked for.
    OnlineServices login;
    login.loggedIn = [] { return true; };
    login.showLogin = [&logins](bool) { ++logins; };
    session.setOnlineServices(login);
    connectServerClient(session, *m_client);

    session.requestServerConfig();
    ASSERT_TRUE(waitFor([this] { return m_client->hasServerConfig(); }, kReplyTimeoutMs));
    EXPECT_EQ(logins, 0) << "logged in already: the login dialog's services were kept";

    // After this call module 2's slot is busy with the session's own check.
    session.onCheckFirmUpdates(0x002);
    EXPECT_FALSE(m_client->checkFirmware(2)) << "the session's check is in flight";
    // An unplug frees the slot for the next device.
    session.onConnectionChanged(false);
    EXPECT_TRUE(m_client->checkFirmware(2));
    settle();
    // Two firmware requests reached the server: the session's check and the direct one.
    EXPECT_EQ(m_server.requestsTo("/firmware").size(), 2u);
}

// ---------------------------------------------------------------- versions

TEST(CompareVersions, Table)
{
    const struct {
        const char* current;
        const char* offered;
        int expected;
    } cases[] = {
        {"1.2.3.4", "1.2.4.0", 1},
        {"0", "0.0.0.1", 1},
        {"0", "", 1},
        {"", "1.0.0.0", 1},
        {"1.2.3.4", "1.2.3.4", 0},
        {"1.2", "1.2.0.0", 0},
        {"2.0.0.0", "1.9.9.9", -1},
        {"1.0.0.5", "1.0.0.2", -3},
        {"1.00", "1.20", 20},
        {"1.2.3.4", "junk", -1},
        // Parts at and past the int range order by sign instead of wrapping
        // round (a server's "-2147483648" once counted as newer than "2147483647").
        {"2147483647.0", "-2147483648.0", std::numeric_limits<int>::min()},
        {"-2147483648", "2147483647", std::numeric_limits<int>::max()},
        {"1.99999999999", "1.2147483647", 0},
        {"1.0.0.1", "1.0.0.-99999999999", std::numeric_limits<int>::min()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DataUploader::compareVersions(QString::fromLatin1(c.current), QString::fromLatin1(c.offered)),
                  c.expected)
            << c.current << " vs " << c.offered;
}

} // namespace
