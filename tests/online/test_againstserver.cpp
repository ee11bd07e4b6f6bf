// The online services against the stand-in update server, one fault option of
// the server at a time: each ends in the reply the client treats as that
// failure, with nothing lost and nothing hanging.
#include "config/appsettings.h"
#include "config/qappmodel.h"
#include "online/datauploader.h"
#include "online/docupdater.h"
#include "online/loginclient.h"
#include "support/temphome.h"
#include "support/waitfor.h"
#include "update-server/updateserver.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using kt9test::waitFor;
using kt9upd::Kind;

namespace {

// Every wait, in both tests, uses this limit, which is far longer than the slow_server case's 200
// ms delay.
constexpr int kWaitMs = 20000;

// Outcome holds one short text per client or login signal, in the order they came; has() looks for
// an exact match anywhere in the list.
struct Outcome {
    std::vector<std::string> events;
    bool has(const std::string& e) const { return std::find(events.begin(), events.end(), e) != events.end(); }
};

// fault changes the server's options before it starts. ask runs only after the configuration has
// arrived, and expected is matched against the event texts built below.
struct FaultCase {
    const char* name;
    std::function<void(kt9upd::Options&)> fault;
    /// What to ask once the configuration is in (nothing for the configuration's own faults).
    std::function<void(DataUploader&, LoginClient&)> ask;
    std::string expected; ///< the event the client must end with
};

// Lets gtest name each parameter by its case name instead of its raw bytes.
void PrintTo(const FaultCase& c, std::ostream* os)
{
    *os << c.name;
}

class AgainstServer : public ::testing::TestWithParam<FaultCase> {};

TEST_P(AgainstServer, EachFaultEndsInItsReply)
{
    const FaultCase& c = GetParam();
    kt9test::TempHome home;
    kt9upd::Options options;
    options.fixtureDir = KT9_UPDATE_FIXTURE_DIR;
    // The fault goes into the options before the server is built from them.
    c.fault(options);
    kt9upd::UpdateServer server(options);
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;

    qAppModel& model = qAppModel::instance();
    // The model is a shared instance, so the work state and every key the client sends are set
    // afresh for each case.
    model.setWorkState(qAppModel::kWorkIdle);
    for (const auto& [key, value] :
         std::vector<std::pair<const char*, const char*>>{{"language", "en_US"},
                                                          {"series", "KT9"},
                                                          {"software", "1.00"},
                                                          {"doc_version", "0"},
                                                          {"ssid", ""},
                                                          {"fw_mc", "1.5"},
                                                          {"hwid_mc", "1"},
                                                          {"email", "demo@example.com"},
                                                          {"password", "2ca4e0fc14ab7ed31846a95acc653d47"},
                                                          {"login_server_url", ""}})
        model.setValue(key, QString::fromUtf8(value));
    // Only the configuration address is known at the start; the other addresses come from the
    // configuration reply.
    model.setValue("request_xml_url", QString::fromStdString(server.configUrl()));

    DataUploader client;
    LoginClient login;
    // The documents go into this case's TempHome. The connection below installs whatever archive
    // the client downloads.
    DocUpdater docs(home.userData(""));
    QObject::connect(&client, &DataUploader::docsDownloaded, &docs, &DocUpdater::install);
    Outcome out;
    QObject::connect(&client, &DataUploader::serverAddressStatus,
                     [&out](int s) { out.events.push_back("status " + std::to_string(s)); });
    QObject::connect(&client, &DataUploader::softwareCheckResult, [&out](const SoftwareInfo& i) {
        out.events.push_back(i.version.isEmpty() ? "software none" : "software " + i.version.toStdString());
    });
    QObject::connect(&client, &DataUploader::firmwareCheckResult, [&out](const FirmwareDataInfo& i) {
        out.events.push_back("firmware " + std::to_string(i.moduleId) + (i.isEmpty() ? " none" : " offered"));
    });
    QObject::connect(&client, &DataUploader::showNewsLetter, [&out](const QString& url, int v) {
        out.events.push_back("news " + std::to_string(v) + (url.isEmpty() ? " empty" : ""));
    });
    QObject::connect(&client, &DataUploader::docsDownloaded,
                     [&out](const QByteArray&, int v) { out.events.push_back("docs " + std::to_string(v)); });
    QObject::connect(&login, &LoginClient::loginFailed,
                     [&out](int code) { out.events.push_back("login failed " + std::to_string(code)); });
    QObject::connect(&login, &LoginClient::loginSucceeded, [&out](int) { out.events.push_back("login ok"); });

    // The configuration is always fetched first, and its status signal is the first event.
    client.fetchServerConfig();
    ASSERT_TRUE(waitFor([&] { return !out.events.empty(); }, kWaitMs));
    if (c.ask) {
        // Cases with a request need a configuration that succeeded; on failure, the first event
        // shows what came instead.
        ASSERT_TRUE(out.has("status 0")) << out.events.front();
        c.ask(client, login);
    }
    // Other events may come first or after; the case passes once its expected event has appeared.
    ASSERT_TRUE(waitFor([&] { return out.has(c.expected); }, kWaitMs)) << c.expected << " never came";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, AgainstServer,
    ::testing::Values(
        FaultCase{"config_empty", [](kt9upd::Options& o) { o.emptyBody.insert(Kind::Config); }, nullptr, "status 1"},
        FaultCase{"config_malformed", [](kt9upd::Options& o) { o.malformedXml.insert(Kind::Config); }, nullptr,
                  "status 1"},
        FaultCase{"software_empty", [](kt9upd::Options& o) { o.emptyBody.insert(Kind::Software); },
                  [](DataUploader& c, LoginClient&) { c.checkSoftware(); }, "software none"},
        FaultCase{"firmware_malformed", [](kt9upd::Options& o) { o.malformedXml.insert(Kind::Firmware); },
                  [](DataUploader& c, LoginClient&) { c.checkFirmware(1); }, "firmware 1 none"},
        FaultCase{"news_empty", [](kt9upd::Options& o) { o.emptyBody.insert(Kind::News); },
                  [](DataUploader& c, LoginClient&) { c.checkNews(); }, "news 0 empty"},
        FaultCase{"login_busy", [](kt9upd::Options& o) { o.refuseLogin = 4002; },
                  [](DataUploader&, LoginClient& l) { l.sendLogin(LoginClient::kButtonLogin); }, "login failed 4002"},
        FaultCase{"login_empty", [](kt9upd::Options& o) { o.emptyBody.insert(Kind::Login); },
                  [](DataUploader&, LoginClient& l) { l.sendLogin(LoginClient::kButtonLogin); }, "login failed 500"},
        FaultCase{"slow_server", [](kt9upd::Options& o) { o.delayMs = 200; },
                  [](DataUploader& c, LoginClient&) { c.checkSoftware(); }, "software none"}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// The archive faults go on to the help documents: an archive that does not
// open leaves version and file, one with entries leaving the tree stores the
// version with those entries refused and nothing written outside.
TEST(AgainstServerDocs, BrokenAndSlippingArchives)
{
    // The broken archive runs first, then the slipping one, each with its own home and server.
    for (const bool slip : {false, true}) {
        SCOPED_TRACE(slip ? "slip" : "broken");
        kt9test::TempHome home;
        kt9upd::Options options;
        options.fixtureDir = KT9_UPDATE_FIXTURE_DIR;
        options.docSlip = slip;
        // Only one of the two archive faults is on in each round.
        options.docBroken = !slip;
        // Version 4 is announced, against a stored 0, so the client has a newer version to
        // download.
        options.docVersion = 4;
        kt9upd::UpdateServer server(options);
        std::string error;
        ASSERT_TRUE(server.start(error)) << error;
        qAppModel& model = qAppModel::instance();
        model.setValue("software", QStringLiteral("1.00"));
        model.setValue("doc_version", QStringLiteral("0"));
        model.setValue("request_xml_url", QString::fromStdString(server.configUrl()));

        DataUploader client;
        DocUpdater docs(home.userData(""));
        QObject::connect(&client, &DataUploader::docsDownloaded, &docs, &DocUpdater::install);
        int status = -1;
        QObject::connect(&client, &DataUploader::serverAddressStatus, [&status](int s) { status = s; });
        client.fetchServerConfig();
        // The document check needs the addresses from a configuration that succeeded.
        ASSERT_TRUE(waitFor([&] { return status == 0; }, kWaitMs));
        client.checkDocs();
        // Both document slots must be free and version 4 announced before the outcome on disk is
        // judged.
        ASSERT_TRUE(waitFor(
            [&] {
                return client.isReplyFinished(DataUploader::kSlotDocCheck) &&
                       client.isReplyFinished(DataUploader::kSlotDocDownload) && client.announcedDocVersion() == 4;
            },
            kWaitMs));
        // A slipping archive still stores version 4. A broken one leaves its downloaded file at
        // archivePath.
        ASSERT_TRUE(
            waitFor([&] { return slip ? storedDocVersion() == "4" : QFile::exists(docs.archivePath()); }, kWaitMs));
        if (slip) {
            // The entries that climb out of the tree must have written nothing, neither beside the
            // user data folder nor at the absolute path.
            EXPECT_FALSE(QFile::exists(QDir(home.userData("")).absoluteFilePath("../evil.txt")));
            EXPECT_FALSE(QFile::exists(QStringLiteral("/tmp/evil.txt")));
        } else {
            // The broken archive stays on disk while the stored version stays at 0.
            EXPECT_EQ(storedDocVersion(), "0") << "an archive that does not open leaves the version";
        }
    }
}

} // namespace
