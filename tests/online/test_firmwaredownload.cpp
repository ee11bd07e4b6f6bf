// The firmware download and the test-firmware request against a real HTTP
// server on 127.0.0.1, and the one access manager the online clients share.
#include "config/qappmodel.h"
#include "online/datauploader.h"
#include "online/firmwaredownload.h"
#include "online/loginclient.h"
#include "online/networkaccess.h"
#include "upgrade/devupgrade.h"

#include "support/httpfixture.h"
#include "support/logcapture.h"
#include "support/temphome.h"
#include "support/waitfor.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

using kt9test::HttpFixture;
using kt9test::LogCapture;
using kt9test::waitFor;

// Upper bound in milliseconds for every waitFor poll in this file, so a download that never
// settles fails the test instead of hanging it.
constexpr int kWaitMs = 15000;

// Deterministic filler whose byte i is (i*131+7)%251; for example i=0 gives 7, i=1 gives 138 and
// i=2 gives 18. The same size therefore always yields the same body, so a test can digest it
// beforehand and compare the received image byte for byte.
std::string makeImage(size_t size)
{
    std::string image(size, '\0');
    for (size_t i = 0; i < size; ++i)
        image[i] = static_cast<char>((i * 131 + 7) % 251);
    return image;
}

// MD5 of the raw bytes as hex; toHex writes lower case, so the Right case upper-cases it to show
// that the digest comparison ignores case.
QString md5(const std::string& bytes)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Md5).toHex());
}

// Builds an offer for module 1. fileUrl is sent as the request's "id" field, as the checks on
// "file-41" show. size is the announced length that bounds what is taken in and is the base for
// progress.
FirmwareDataInfo offerOf(const std::string& file, qint64 size, const QString& checksum)
{
    FirmwareDataInfo offer;
    offer.moduleId = 1;
    offer.version = QStringLiteral("1.2.0.0");
    offer.fileUrl = QString::fromStdString(file);
    offer.size = size;
    offer.checksum = checksum;
    return offer;
}

/// Everything one download reported, in order.
struct Reports {
    // One token per signal in arrival order, so a whole outcome is checked with a single vector
    // comparison.
    std::vector<std::string> lines;
    // Every progress value as emitted, kept so ordering and repeats can be checked.
    std::vector<int> percents;
    QByteArray image;
    std::optional<DownloadFailure> failure;
    std::optional<FirmwareDataInfo> offered;

    // The lambdas capture this, the fixture's member address, so `reports = Reports()` clears the
    // contents in place while the connections stay live. The download is the context object, so
    // the connections end with it.
    void watch(FirmwareDownload& download)
    {
        QObject::connect(&download, &FirmwareDownload::progress, &download,
                         [this](int percent) { percents.push_back(percent); });
        QObject::connect(&download, &FirmwareDownload::imageReady, &download, [this](const QByteArray& bytes) {
            image = bytes;
            lines.push_back("image(" + std::to_string(bytes.size()) + ")");
        });
        // Each failure token carries the numbers the tests check for that reason; for example,
        // 250000 of an announced 1000000 gives "bad(1000000,250000)".
        QObject::connect(&download, &FirmwareDownload::failed, &download, [this](const DownloadFailure& f) {
            failure = f;
            switch (f.reason) {
            case DownloadFailure::NetworkError:
                lines.push_back("network(" + std::to_string(f.networkCode) + ")");
                break;
            case DownloadFailure::Refused: lines.push_back("refused(" + std::to_string(f.networkCode) + ")"); break;
            case DownloadFailure::Unflashable:
                lines.push_back("unflashable(" + std::to_string(f.expectedSize) + ")");
                break;
            case DownloadFailure::BadImage:
                lines.push_back("bad(" + std::to_string(f.expectedSize) + "," + std::to_string(f.receivedSize) + ")");
                break;
            }
        });
        QObject::connect(&download, &FirmwareDownload::testFirmwareOffered, &download,
                         [this](const FirmwareDataInfo& info) {
                             offered = info;
                             lines.push_back("offered");
                         });
        QObject::connect(&download, &FirmwareDownload::testFirmwareRefused, &download,
                         [this] { lines.push_back("refused"); });
        QObject::connect(&download, &FirmwareDownload::testRequestEnded, &download,
                         [this] { lines.push_back("ended"); });
    }
};

class FirmwareDownloadTest : public ::testing::Test {
protected:
    // The model is a process-wide singleton, so every test resets the session, series and
    // language, and points both firmware addresses at this test's own server.
    void SetUp() override
    {
        // The server must be up before its URLs are stored in the model below.
        ASSERT_TRUE(server.listening());
        qAppModel& model = qAppModel::instance();
        model.setWorkState(qAppModel::kWorkIdle);
        model.setValue("ssid", QStringLiteral("session-1"));
        model.setValue("series", QStringLiteral("KT9"));
        model.setValue("language", QStringLiteral("en"));
        model.setValue("query_info_url", QStringLiteral("http://q.example/info"));
        model.setValue("firmware_update_server_url", server.url("/firmware"));
        model.setValue("firmware_download_server_url", server.url("/download"));
        // Watching starts before any start() call, so no early signal is missed.
        reports.watch(download);
    }

    // True once the download is no longer pending; false if kWaitMs passes first.
    bool settled()
    {
        return waitFor([&] { return !download.isPending(); }, kWaitMs);
    }

    // Members are built in this order and destroyed in reverse, so the download goes before the
    // server and the temporary home.
    kt9test::TempHome home;
    LogCapture logs;
    HttpFixture server;
    FirmwareDownload download;
    Reports reports;
};

// ---------------------------------------------------------------- the image

struct ImageCase {
    // Case label, printed by PrintTo and used as the generated test name.
    const char* name;
    // Bytes the server actually sends.
    size_t served;
    // Size given in the offer; a mismatch with served is a bad image.
    qint64 announced;
    // Right is the body's digest in capitals, Empty sends no checksum so only the length decides,
    // and Wrong digests something other than the body.
    enum { Right, Empty, Wrong } checksum;
    bool good;
};

// Lets gtest print a case by its name instead of dumping the struct's bytes in failure messages.
void PrintTo(const ImageCase& c, std::ostream* os)
{
    *os << c.name;
}

class ImageChecks : public FirmwareDownloadTest, public ::testing::WithParamInterface<ImageCase> {};

TEST_P(ImageChecks, LengthAndDigestDecide)
{
    const ImageCase& c = GetParam();
    const std::string image = makeImage(c.served);
    // Wrong digests the body plus one extra byte, so it can never match what is served.
    const QString checksum = c.checksum == ImageCase::Right   ? md5(image).toUpper()
                             : c.checksum == ImageCase::Empty ? QString()
                                                              : md5(image + "x");
    server.on("/download", HttpFixture::Response{200, image, "application/octet-stream"});
    ASSERT_TRUE(download.start(offerOf("file-41", c.announced, checksum)));
    EXPECT_TRUE(download.isPending());
    ASSERT_TRUE(settled());
    // Settling may come a moment before the report is recorded, so the test also waits for the
    // first line.
    ASSERT_TRUE(waitFor([&] { return !reports.lines.empty(); }, kWaitMs));

    // Exactly one POST, carrying the model's session id and the offer's fileUrl as id.
    const auto requests = server.requestsTo("/download");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].field("ssid"), "session-1");
    EXPECT_EQ(requests[0].field("id"), "file-41");
    if (c.good) {
        EXPECT_EQ(reports.lines, std::vector<std::string>{"image(" + std::to_string(c.served) + ")"});
        EXPECT_EQ(reports.image.toStdString(), image);
        EXPECT_TRUE(logs.contains("Download [KT9_mc] Success:" + std::to_string(c.served) + " bytes\n"));
    } else {
        ASSERT_EQ(reports.lines.size(), 1u);
        ASSERT_TRUE(reports.failure.has_value());
        EXPECT_EQ(reports.failure->reason, DownloadFailure::BadImage);
        EXPECT_EQ(reports.failure->expectedSize, c.announced);
        const qint64 received = reports.failure->receivedSize;
        // Example: FarLongerThanAnnounced serves 4194304 bytes against 1000 announced, so received
        // lies somewhere from 1001 up to 4194304. OneByteLong serves 5001 against 5000, and
        // nothing but the whole body can show the excess, so received is exactly 5001.
        if (static_cast<qint64>(c.served) > c.announced + 1) {
            // Whatever had come when the excess showed, not the whole body.
            EXPECT_GT(received, c.announced);
            EXPECT_LE(received, static_cast<qint64>(c.served));
        } else {
            EXPECT_EQ(received, static_cast<qint64>(c.served));
        }
        // The log reports the count at the moment of refusal, not the served size.
        EXPECT_TRUE(logs.contains("Download error:" + std::to_string(c.announced) +
                                  ",real size=" + std::to_string(received) + "\n"))
            << logs.text();
    }
}

// 16<<20 is 16777216 bytes, both announced and served; 4<<20 is 4194304 served against 1000
// announced.
INSTANTIATE_TEST_SUITE_P(Images, ImageChecks,
                         ::testing::Values(ImageCase{"RightDigestInCapitals", 5000, 5000, ImageCase::Right, true},
                                           ImageCase{"EmptyChecksumRightLength", 5000, 5000, ImageCase::Empty, true},
                                           ImageCase{"OneByteShort", 4999, 5000, ImageCase::Empty, false},
                                           ImageCase{"OneByteLong", 5001, 5000, ImageCase::Empty, false},
                                           ImageCase{"WrongDigest", 5000, 5000, ImageCase::Wrong, false},
                                           // Far more than the reply may hold between reads.
                                           ImageCase{"LargestTheFlashTakes", 16 << 20, 16 << 20, ImageCase::Right, true},
                                           // Refused at the first byte too many, long before its end.
                                           ImageCase{"FarLongerThanAnnounced", 4 << 20, 1000, ImageCase::Empty, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The server sends a quarter of the announced size, so progress must end at 25 and then the short
// body is reported as a bad image.
TEST_F(FirmwareDownloadTest, ProgressIsAShareOfTheAnnouncedSize)
{
    server.on("/download", HttpFixture::Response{200, makeImage(250000), "application/octet-stream"});
    ASSERT_TRUE(download.start(offerOf("file-41", 1000000, QString())));
    ASSERT_TRUE(settled());
    ASSERT_FALSE(reports.percents.empty());
    EXPECT_EQ(reports.percents.back(), 25) << "250,000 of 1,000,000 bytes";
    // Non-decreasing, and with no two equal neighbours, means each percentage is emitted at most
    // once.
    EXPECT_TRUE(std::is_sorted(reports.percents.begin(), reports.percents.end()));
    EXPECT_EQ(std::adjacent_find(reports.percents.begin(), reports.percents.end()), reports.percents.end())
        << "told once per share";
    EXPECT_EQ(reports.lines, std::vector<std::string>{"bad(1000000,250000)"});
}

TEST_F(FirmwareDownloadTest, NetworkErrorsCarryTheirCode)
{
    // Each case names the transfer time-out to use and the QNetworkReply code expected in the
    // failure.
    const struct {
        const char* name;
        HttpFixture::Response response;
        int transferTimeoutMs;
        int code;
    } cases[] = {
        {"not found", HttpFixture::Response{404, "gone", "text/plain"}, FirmwareDownload::kDefaultTransferTimeoutMs,
         QNetworkReply::ContentNotFoundError},
        // Silent for longer than the transfer time-out.
        {"silent server", HttpFixture::Response{200, "late", "text/plain", 1500}, 200,
         QNetworkReply::OperationCanceledError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One download object serves both cases, so the reports and the time-out are reset each
        // time.
        reports = Reports();
        download.setTransferTimeout(c.transferTimeoutMs);
        server.on("/download", c.response);
        ASSERT_TRUE(download.start(offerOf("file-41", 100, QString())));
        ASSERT_TRUE(waitFor([&] { return reports.failure.has_value(); }, kWaitMs));
        EXPECT_FALSE(download.isPending());
        EXPECT_EQ(reports.lines, std::vector<std::string>{"network(" + std::to_string(c.code) + ")"});
        // A failure from the download itself, not from the test-firmware request.
        EXPECT_FALSE(reports.failure->testRequest);
        EXPECT_TRUE(logs.contains("Network error : " + std::to_string(c.code) + "\n"));
    }
}

// The announced size bounds what is taken in, so it must be one the flash
// could take: anything else is refused before a request goes out.
TEST_F(FirmwareDownloadTest, AnOfferTheFlashWouldRefuseIsNotAskedFor)
{
    server.on("/download", HttpFixture::Response{200, "0123456789", "application/octet-stream"});
    // The flash engine's largest image; one byte more is refused below.
    const qint64 limit = kel::DevUpgrade::kMaxImageBytes;
    const struct {
        const char* what;
        int module;
        qint64 size;
    } refused[] = {
        {"an absurd size", 1, 1000000000000LL},
        {"one byte over the engine's limit", 1, limit + 1},
        {"no size", 3, 0},
        {"a negative size", 3, -5},
        {"no such module", 0, 100},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        reports = Reports();
        FirmwareDataInfo offer = offerOf("file-41", c.size, QString());
        offer.moduleId = c.module;
        EXPECT_FALSE(FirmwareDownload::unflashable(offer).isEmpty());
        // start() refuses synchronously: it returns false, nothing is pending, and one unflashable
        // signal carries the offered size.
        EXPECT_FALSE(download.start(offer));
        EXPECT_FALSE(download.isPending());
        EXPECT_EQ(reports.lines, std::vector<std::string>{"unflashable(" + std::to_string(c.size) + ")"});
    }
    EXPECT_TRUE(logs.contains("Download refused:")) << logs.text();

    // The limit itself may be asked for; this request is the only one that
    // reached the server.
    reports = Reports();
    // Exactly the limit is accepted; the server's 10 bytes then end as a bad image against that
    // size.
    ASSERT_TRUE(download.start(offerOf("file-41", limit, QString())));
    ASSERT_TRUE(settled());
    EXPECT_EQ(reports.lines, std::vector<std::string>{"bad(" + std::to_string(limit) + ",10)"});
    // A single request in total shows that none of the refused offers reached the server.
    EXPECT_EQ(server.requestsTo("/download").size(), 1u);
}

// A server that no longer knows the session says so with 401 or 403; that
// is told apart from other errors, as a new login may mend it.
TEST_F(FirmwareDownloadTest, ARefusedSessionIsToldApart)
{
    // Both statuses map to the Refused reason, not to a plain network error.
    for (int status : {401, 403}) {
        SCOPED_TRACE(status);
        reports = Reports();
        server.on("/download", HttpFixture::Response{status, "no session", "text/plain"});
        ASSERT_TRUE(download.start(offerOf("file-41", 100, QString())));
        ASSERT_TRUE(waitFor([&] { return reports.failure.has_value(); }, kWaitMs));
        EXPECT_EQ(reports.failure->reason, DownloadFailure::Refused);
        EXPECT_FALSE(download.isPending());
    }
}

TEST_F(FirmwareDownloadTest, CancelLeavesNothingPendingAndReportsNothingMore)
{
    std::mutex lock;
    std::condition_variable released;
    bool release = false;
    bool slowAnswered = false;
    // Runs on a server thread; the "slow" request blocks there, for up to 30 s, until the test
    // releases it, so its reply is still in flight when cancel() runs.
    server.on("/download", [&](const HttpFixture::Request& r) {
        if (r.field("id") == "slow") {
            std::unique_lock<std::mutex> guard(lock);
            released.wait_for(guard, std::chrono::seconds(30), [&] { return release; });
            slowAnswered = true;
            return HttpFixture::Response{200, makeImage(100), "application/octet-stream"};
        }
        return HttpFixture::Response{200, "mark", "application/octet-stream"};
    });
    ASSERT_TRUE(download.start(offerOf("slow", 100, QString())));
    // Cancel only after the server holds the request, so a live reply is the one dropped.
    ASSERT_TRUE(waitFor([&] { return server.requestsTo("/download").size() == 1; }, kWaitMs));
    download.cancel();
    EXPECT_FALSE(download.isPending());
    EXPECT_TRUE(reports.lines.empty()) << "cancelling reports nothing";

    // The server answers the dropped request; then a marker download whose
    // answer comes after that one's would have.
    {
        std::lock_guard<std::mutex> guard(lock);
        release = true;
    }
    released.notify_all();
    // Wait until the held request has been answered, so its reply reaches the client before the
    // marker's does.
    ASSERT_TRUE(waitFor(
        [&] {
            std::lock_guard<std::mutex> guard(lock);
            return slowAnswered;
        },
        kWaitMs));
    // If the cancelled reply were still heard, an image(100) line would appear before image(4).
    ASSERT_TRUE(download.start(offerOf("marker", 4, QString())));
    ASSERT_TRUE(settled());
    EXPECT_EQ(reports.lines, std::vector<std::string>{"image(4)"});
    EXPECT_EQ(reports.image, "mark");
}

// ---------------------------------------------------------------- the test request

TEST_F(FirmwareDownloadTest, TestRequestAnswers)
{
    // A reply the test request accepts: it gives the id, version and one file with size and
    // checksum.
    const std::string latest =
        "<latest><id>77</id><ver>1.3.0.0-beta</ver><files><f0 checksum=\"abc\" size=\"2000\">beta-7</f0></files>"
        "</latest>";
    const struct {
        const char* name;
        std::string body;
        std::vector<std::string> lines;
        const char* logged;
    } cases[] = {
        {"accepted", "<reply><code>0</code>" + latest + "</reply>", {"offered", "ended"}, nullptr},
        {"accepted without a file",
         "<reply><code>0</code><latest><files><f0/></files></latest></reply>",
         {"offered", "ended"},
         nullptr},
        {"refused", "<reply><code>1</code></reply>", {"refused", "ended"}, nullptr},
        {"empty", "", {"ended"}, "Nothing received!\n"},
        {"malformed", "<reply><code>0", {"ended"}, "XML parse error!"},
        // Far more than any answer: cut off and not read as one.
        {"endless", "<reply><code>0</code>" + std::string(1 << 20, ' ') + "</reply>", {"ended"}, "XML parse error!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reports = Reports();
        // Logs are cleared per case, so a logged line belongs to this case only.
        logs.clear();
        server.on("/firmware", HttpFixture::xml(c.body));
        // The password holds '&' and a space, to check form encoding in the body asserted at the
        // end.
        ASSERT_TRUE(download.requestTestFirmware(1, QStringLiteral("tester"), QStringLiteral("p&ss word")));
        EXPECT_TRUE(download.isTestPending());
        // Every outcome ends with "ended", so waiting for it as the last token covers all six
        // cases.
        ASSERT_TRUE(waitFor([&] { return !reports.lines.empty() && reports.lines.back() == "ended"; }, kWaitMs));
        EXPECT_FALSE(download.isPending());
        EXPECT_EQ(reports.lines, c.lines);
        if (c.logged)
            EXPECT_TRUE(logs.contains(c.logged)) << logs.text();
    }

    const auto requests = server.requestsTo("/firmware");
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].method, "POST");
    // The series is sent as KT9_mc for module 1, while module 3 gives KT9_gps in the next test;
    // debug=1 and the percent-encoded password follow the session id.
    EXPECT_EQ(requests[0].body, "ssid=session-1&series=KT9_mc&debug=1&user=tester&password=p%26ss%20word");
}

TEST_F(FirmwareDownloadTest, AnAcceptedTestRequestNamesItsFirmware)
{
    server.on("/firmware", HttpFixture::xml("<reply><code>0</code><latest><id>77</id><ver>1.3.0.0-beta</ver><files>"
                                            "<f0 checksum=\"abc\" size=\"2000\">beta-7</f0></files></latest></reply>"));
    ASSERT_TRUE(download.requestTestFirmware(3, QStringLiteral("tester"), QStringLiteral("pw")));
    ASSERT_TRUE(waitFor([&] { return reports.offered.has_value(); }, kWaitMs));
    const FirmwareDataInfo& info = *reports.offered;
    // The module comes from the call's argument, not from the reply.
    EXPECT_EQ(info.moduleId, 3);
    EXPECT_EQ(info.version, "1.3.0.0-beta");
    EXPECT_EQ(info.fileUrl, "beta-7");
    EXPECT_EQ(info.size, 2000);
    EXPECT_EQ(info.checksum, "abc");
    // Built from query_info_url with the reply's id, type=0 and the model's language.
    EXPECT_EQ(info.noteUrl, "http://q.example/info?id=77&type=0&language=en");
    EXPECT_EQ(server.requestsTo("/firmware").front().field("series"), "KT9_gps");
}

TEST_F(FirmwareDownloadTest, ATestRequestWithoutAnAddressIsNotSent)
{
    // With no address, requestTestFirmware() returns false at once and only logs.
    qAppModel::instance().setValue("firmware_update_server_url", QString());
    EXPECT_FALSE(download.requestTestFirmware(1, QStringLiteral("tester"), QStringLiteral("pw")));
    EXPECT_FALSE(download.isPending());
    EXPECT_TRUE(logs.contains("requestVersions error:network exception!\n"));
}

TEST_F(FirmwareDownloadTest, ATestRequestsNetworkErrorIsReportedAndItsAnswerStillRead)
{
    // Status 500 with a body: the network error is reported first, then the body is still parsed
    // as a refusal.
    server.on("/firmware", HttpFixture::xml("<reply><code>1</code></reply>", 500));
    ASSERT_TRUE(download.requestTestFirmware(1, QStringLiteral("tester"), QStringLiteral("pw")));
    ASSERT_TRUE(waitFor([&] { return !reports.lines.empty() && reports.lines.back() == "ended"; }, kWaitMs));
    EXPECT_EQ(reports.lines,
              (std::vector<std::string>{"network(" + std::to_string(QNetworkReply::InternalServerError) + ")",
                                        "refused", "ended"}));
    // Marks the failure as coming from the test request, unlike the downloads above.
    EXPECT_TRUE(reports.failure->testRequest);
}

// ---------------------------------------------------------------- the shared access manager

TEST(NetworkAccess, OneManagerOwnedByTheApplicationAndMadeAgainIfGone)
{
    // Repeated calls return the same manager, parented to the application.
    QNetworkAccessManager* first = &networkAccess();
    EXPECT_EQ(&networkAccess(), first);
    EXPECT_EQ(first->parent(), QCoreApplication::instance());
    // After the manager is deleted, the next call builds a new one, again owned by the
    // application; its address is not compared, since it may be reused.
    delete first;
    QNetworkAccessManager* second = &networkAccess();
    EXPECT_EQ(second->parent(), QCoreApplication::instance());
}

TEST_F(FirmwareDownloadTest, TheClientsShareOneManagerAndEachHearsOnlyItsOwnReplies)
{
    qAppModel& model = qAppModel::instance();
    // Settings the login and firmware-check clients read when they build their requests.
    model.setValue("login_server_url", server.url("/login"));
    model.setValue("email", QStringLiteral("pilot@example.org"));
    model.setValue("password", QStringLiteral("digest"));
    model.setValue("fw_imu", QStringLiteral("2.0.0.0"));
    // Every server held until all three requests have arrived, so that all
    // three replies are in flight at once. The gate is the handlers' own: a
    // server thread may still be leaving it after this test body has ended.
    struct Gate {
        std::mutex lock;
        std::condition_variable arrived;
        int waiting = 0;
    };
    auto gate = std::make_shared<Gate>();
    // Wraps a response in a handler that counts its arrival and waits, for up to 30 s, until three
    // have arrived, so no reply finishes before all three requests are sent.
    auto together = [gate](HttpFixture::Response response) {
        return [gate, response](const HttpFixture::Request&) {
            std::unique_lock<std::mutex> guard(gate->lock);
            ++gate->waiting;
            gate->arrived.notify_all();
            gate->arrived.wait_for(guard, std::chrono::seconds(30), [&] { return gate->waiting >= 3; });
            return response;
        };
    };
    const std::string image = makeImage(3000);
    server.on("/download", together(HttpFixture::Response{200, image, "application/octet-stream"}));
    server.on("/login", together(HttpFixture::xml("<login><code>S-9</code></login>")));
    server.on("/firmware",
              together(HttpFixture::xml(
                  "<latest><id>5</id><ver>2.1.0.0</ver><files><f0 size=\"10\">imu-file</f0></files></latest>")));

    DataUploader uploader;
    LoginClient login(nullptr, makeSettingsCredentialStore());
    std::optional<FirmwareDataInfo> checked;
    QObject::connect(&uploader, &DataUploader::firmwareCheckResult, &uploader,
                     [&](const FirmwareDataInfo& info) { checked = info; });
    std::optional<int> loggedIn;
    QObject::connect(&login, &LoginClient::loginSucceeded, &login, [&](int type) { loggedIn = type; });

    // All three are started before the event loop runs again, so their replies overlap.
    ASSERT_TRUE(uploader.checkFirmware(2));
    ASSERT_TRUE(login.sendLogin(LoginClient::kButtonLogin));
    ASSERT_TRUE(download.start(offerOf("file-1", static_cast<qint64>(image.size()), md5(image))));
    int inFlight = 0;
    // Qt parents each reply to the manager that made it; three unfinished children show that every
    // client went through networkAccess().
    for (const QNetworkReply* reply : networkAccess().findChildren<QNetworkReply*>())
        inFlight += reply->isFinished() ? 0 : 1;
    EXPECT_EQ(inFlight, 3) << "all three through the one manager";

    // Each client must get its own result: the check result, the login and the image.
    ASSERT_TRUE(waitFor([&] { return checked && loggedIn && !reports.lines.empty(); }, kWaitMs)) << logs.text();
    EXPECT_EQ(checked->moduleId, 2);
    EXPECT_EQ(checked->fileUrl, "imu-file");
    EXPECT_EQ(*loggedIn, LoginClient::kButtonLogin);
    EXPECT_EQ(model.value("ssid"), "S-9");
    EXPECT_EQ(reports.lines, std::vector<std::string>{"image(3000)"});
    EXPECT_TRUE(uploader.isReplyFinished(2));
    // The absence of this log line shows the uploader ignored the login and download replies on
    // the shared manager.
    EXPECT_FALSE(logs.contains("Unknown Reply Type")) << "the server client heard another's reply";
}

} // namespace
