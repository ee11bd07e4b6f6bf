/*
 * Tests the kt9upd::UpdateServer in-process and the update-server program. The UpdateServerTest
 * fixture starts a server from Options, collects its log lines under a mutex and talks to it over
 * HTTP with an httplib client. The XML answers are parsed with QDom and walked by slash paths.
 * Each test varies Options to switch on server behaviours such as refused logins, truncated
 * downloads, broken archives or empty bodies, and restarts the server per case through start().
 * The standalone program is run as a child process to check its output, help text and exit codes.
 */
#include "update-server/updateserver.h"

#include "catalogue/firmwarecatalogue.h"

#include "support/childprocess.h"
#include "support/temphome.h"

#include <gtest/gtest.h>

#include <httplib.h>
#include <minizip/unzip.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <memory>
#include <mutex>

namespace {

using kt9upd::Kind;
using kt9upd::Options;

// Demo account whose accounts.txt line, with the MD5 of "kt9demo", is checked in the last fixture
// test.
const char kDemoEmail[] = "demo@example.com";

// Lowercase hex of the MD5, since QByteArray::toHex writes lowercase; the login test shows an
// upper-case MD5 is refused.
std::string md5Hex(const std::string& data)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(data), QCryptographicHash::Md5).toHex().toStdString();
}

// Only the fixture directory is set; every other option keeps its default.
Options fixtureOptions()
{
    Options options;
    options.fixtureDir = KT9_UPDATE_FIXTURE_DIR;
    return options;
}

struct Answer {
    // Stays -1 when the client got no response at all, e.g. on a refused connection or a timeout.
    int status = -1; // -1: no answer at all
    std::string body;
};

/// The text of the element at `path` ("latest/files/f0") below the root;
/// null when the element is missing.
QDomElement at(const QDomDocument& doc, const QString& path)
{
    // A missing step gives a null element, and firstChildElement of a null element is null again,
    // so the whole path yields null.
    QDomElement e = doc.documentElement();
    for (const QString& name : path.split('/'))
        e = e.firstChildElement(name);
    return e;
}

QDomDocument parse(const std::string& body)
{
    // A parse failure is recorded as a non-fatal failure and an empty document is returned, so
    // later lookups see empty text.
    QDomDocument doc;
    const auto result = doc.setContent(QByteArray::fromStdString(body));
    EXPECT_TRUE(bool(result)) << body;
    return doc;
}

std::string text(const QDomDocument& doc, const QString& path)
{
    // Empty when the element is missing, since a null element's text is empty.
    return at(doc, path).text().toStdString();
}

/// The entry names of a zip archive, in archive order; false when it does not open.
bool zipEntries(const std::string& zip, std::vector<std::string>& names)
{
    // minizip opens archives by path, so the bytes go through a temporary file first.
    kt9test::TempHome home;
    const QString path = home.file("doc.zip");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(zip.data(), qint64(zip.size())) != qint64(zip.size()))
        return false;
    file.close();
    unzFile in = unzOpen(path.toLocal8Bit().constData());
    if (!in)
        return false;
    // names is cleared only once the archive opens, so on a false return it keeps what an earlier
    // call put there.
    names.clear();
    for (int r = unzGoToFirstFile(in); r == UNZ_OK; r = unzGoToNextFile(in)) {
        char name[512];
        unz_file_info info;
        // Entry names longer than 511 characters are cut to fit the buffer. A failing entry ends
        // the listing, but the function still returns true.
        if (unzGetCurrentFileInfo(in, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
            break;
        names.emplace_back(name);
    }
    unzClose(in);
    return true;
}

// Each start() replaces the server and its client. m_lines is filled from the server's threads, so
// every access takes m_linesLock.
class UpdateServerTest : public ::testing::Test {
protected:
    // A failing ASSERT here returns only from start(), so the calling test keeps running with
    // m_client unset.
    void start(Options options = fixtureOptions())
    {
        // The server of an earlier start may still be logging its last
        // request: stop it before its lines are cleared.
        stopServer();
        {
            std::lock_guard<std::mutex> guard(m_linesLock);
            m_lines.clear();
        }
        m_server = std::make_unique<kt9upd::UpdateServer>(std::move(options));
        // The logger is set before start() so the very first request is logged too.
        m_server->setLogger([this](const std::string& line) {
            std::lock_guard<std::mutex> guard(m_linesLock);
            m_lines.push_back(line);
        });
        std::string error;
        ASSERT_TRUE(m_server->start(error)) << error;
        m_client = std::make_unique<httplib::Client>("127.0.0.1", m_server->port());
        // A 30-second read timeout leaves room for slow answers before Answer falls back to status
        // -1.
        m_client->set_read_timeout(30, 0);
    }

    Answer post(const std::string& path, const httplib::Params& form)
    {
        const auto result = m_client->Post(path.c_str(), form);
        // The form is sent URL-encoded; no response yields the default Answer with status -1.
        return result ? Answer{result->status, result->body} : Answer{};
    }

    Answer get(const std::string& pathAndQuery)
    {
        const auto result = m_client->Get(pathAndQuery.c_str());
        return result ? Answer{result->status, result->body} : Answer{};
    }

    /// A session of the demo account.
    std::string login()
    {
        // The "code" element of a successful login is the session id, 32 lowercase hex digits per
        // the login test.
        const Answer a =
            post("/login",
                 {{"email", kDemoEmail}, {"password", md5Hex("kt9demo")}, {"series", "KT9"}, {"language", "en_US"}});
        return text(parse(a.body), "code");
    }

    /// The path part of an address the server handed out, which must be its own.
    std::string ownPath(const std::string& address)
    {
        // Checks that the address begins with baseUrl plus "/" and returns the rest with its
        // leading slash. For example, baseUrl + "/Ostra/config.xml" gives "/Ostra/config.xml", and
        // std::min keeps substr in range for a shorter address.
        const std::string base = m_server->baseUrl();
        EXPECT_EQ(address.rfind(base + "/", 0), 0u) << address;
        return address.substr(std::min(base.size(), address.size()));
    }

    std::vector<std::string> lines()
    {
        std::lock_guard<std::mutex> guard(m_linesLock);
        return m_lines;
    }

    // The server's threads log into m_lines: they end before it goes.
    void TearDown() override { stopServer(); }

    void stopServer()
    {
        // The client goes before the server, and the server stops before it is destroyed.
        m_client.reset();
        if (m_server)
            m_server->stop();
        m_server.reset();
    }

    std::unique_ptr<kt9upd::UpdateServer> m_server;
    std::unique_ptr<httplib::Client> m_client;
    std::mutex m_linesLock;
    std::vector<std::string> m_lines;
};

TEST_F(UpdateServerTest, ConfigurationPointsEveryAddressAtTheServerItself)
{
    start();
    EXPECT_EQ(m_server->configUrl(), m_server->baseUrl() + "/Ostra/config.xml");
    const Answer a = get(ownPath(m_server->configUrl()));
    ASSERT_EQ(a.status, 200);
    const QDomDocument doc = parse(a.body);
    for (const char* name : {"Login", "Register", "ForgotPassword", "SoftInfo", "Firmware", "WareDownload", "Doc",
                             "NewsLetter", "QueryInfo"}) {
        SCOPED_TRACE(name);
        const std::string url = text(doc, QString(name) + "/Url");
        ASSERT_FALSE(url.empty());
        ownPath(url);
    }
    // The client appends "/" + language to these two and opens them in a browser.
    EXPECT_EQ(get(ownPath(text(doc, "Register/Url")) + "/zh_CN").status, 200);
    EXPECT_EQ(get(ownPath(text(doc, "ForgotPassword/Url")) + "/en_US").status, 200);

    // Each help page: a default first, then one per language; every one answers.
    const QDomElement wiki = at(doc, "WIKI_VEX");
    for (const char* page : {"page_main", "page_tools", "page_info"}) {
        SCOPED_TRACE(page);
        QDomElement e = wiki.firstChildElement(page);
        // The first element of each page carries no language attribute, so the map key "" holds
        // the default and the two languages bring the size to 3.
        EXPECT_FALSE(e.hasAttribute("language"));
        std::map<QString, std::string> byLanguage;
        for (; !e.isNull(); e = e.nextSiblingElement(page)) {
            byLanguage[e.attribute("language")] = e.text().toStdString();
            EXPECT_EQ(get(ownPath(e.text().toStdString())).status, 200);
        }
        EXPECT_EQ(byLanguage.size(), 3u);
        EXPECT_NE(byLanguage["zh_CN"], byLanguage["en_US"]);
    }
}

TEST_F(UpdateServerTest, LoginAnswersASessionOrTheErrorCode)
{
    struct Case {
        const char* what;
        std::string email;
        std::string password;
        // A nonzero refuse is passed as Options::refuseLogin, and the server answers with that
        // error code even for good credentials.
        int refuse;
        const char* errorCode; // null: logged in
    };
    const std::string good = md5Hex("kt9demo");
    const Case cases[] = {
        {"the demo account", kDemoEmail, good, 0, nullptr},
        {"e-mail in other case", "Demo@Example.COM", good, 0, nullptr},
        {"wrong password", kDemoEmail, md5Hex("kt9demO"), 0, "3001"},
        {"the typed password instead of its MD5", kDemoEmail, "kt9demo", 0, "3001"},
        {"upper-case MD5", kDemoEmail, QByteArray::fromStdString(good).toUpper().toStdString(), 0, "3001"},
        {"unknown account", "nobody@example.com", good, 0, "3001"},
        {"not activated", "inactive@example.com", good, 0, "1002"},
        {"wrong password of an account not activated", "inactive@example.com", md5Hex("x"), 0, "3001"},
        {"server busy", kDemoEmail, good, 4002, "4002"},
        {"refused as a wrong password", kDemoEmail, good, 3001, "3001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Options options = fixtureOptions();
        options.refuseLogin = c.refuse;
        start(options);
        const Answer a =
            post("/login", {{"email", c.email}, {"password", c.password}, {"series", "KT9"}, {"language", "en_US"}});
        ASSERT_EQ(a.status, 200);
        const QDomDocument doc = parse(a.body);
        if (c.errorCode) {
            // A refused login has code "0" and the reason in error_code; a successful one has no
            // error_code element.
            EXPECT_EQ(text(doc, "code"), "0");
            EXPECT_EQ(text(doc, "error_code"), c.errorCode);
        } else {
            EXPECT_TRUE(
                QRegularExpression("^[0-9a-f]{32}$").match(QString::fromStdString(text(doc, "code"))).hasMatch())
                << a.body;
            EXPECT_TRUE(at(doc, "error_code").isNull());
        }
    }
    // Every login gets a session of its own.
    start();
    EXPECT_NE(login(), login());
}

TEST_F(UpdateServerTest, TheLogShowsTheFormWithoutThePasswordAndTheRecordKeepsIt)
{
    start();
    login();
    const std::vector<kt9upd::RequestRecord> requests = m_server->requests();
    ASSERT_EQ(requests.size(), 1u);
    // The stored record keeps every form field, including the password, while the log line below
    // shows neither the field name nor its value.
    EXPECT_EQ(requests[0].field("password"), md5Hex("kt9demo"));
    EXPECT_EQ(requests[0].field("email"), kDemoEmail);
    EXPECT_EQ(requests[0].status, 200);
    ASSERT_EQ(lines().size(), 1u);
    const std::string line = lines()[0];
    EXPECT_EQ(line.rfind("POST /login ", 0), 0u) << line;
    EXPECT_NE(line.find("email=demo@example.com"), std::string::npos) << line;
    EXPECT_NE(line.find("language=en_US"), std::string::npos) << line;
    EXPECT_NE(line.find("-> 200"), std::string::npos) << line;
    EXPECT_EQ(line.find("password"), std::string::npos) << line;
    EXPECT_EQ(line.find(md5Hex("kt9demo")), std::string::npos) << line;
}

TEST_F(UpdateServerTest, FirmwareCheckAnnouncesTheSizeAndChecksumOfWhatTheDownloadServes)
{
    Options options = fixtureOptions();
    // The override makes KT9_imu announce 1.4 and serve other bytes than the catalogue's image, as
    // checked after the loop.
    options.firmwareVersions["KT9_imu"] = "1.4";
    start(options);
    const std::string ssid = login();
    for (const kt9upd::FirmwareSeries& series : kt9upd::firmwareCatalogue()) {
        SCOPED_TRACE(series.series);
        const Answer check = post("/firmware", {{"sn", "123"},
                                                {"hwid", "1001"},
                                                {"firmware", "1.0"},
                                                {"series", series.series},
                                                {"ssid", ssid},
                                                {"software", "1.00"}});
        ASSERT_EQ(check.status, 200);
        const QDomDocument doc = parse(check.body);
        const QDomElement f0 = at(doc, "latest/files/f0");
        ASSERT_FALSE(f0.isNull()) << check.body;
        // A catalogue series without an image still gets an f0 element, but it is empty with size
        // 0.
        if (!series.image) {
            EXPECT_EQ(f0.text(), "");
            EXPECT_EQ(f0.attribute("size"), "0");
            continue;
        }
        EXPECT_EQ(text(doc, "latest/ver"), series.series == std::string("KT9_imu") ? "1.4" : series.version);
        EXPECT_EQ(text(doc, "latest/id"), std::to_string(series.noteId));
        const Answer image =
            post(ownPath(m_server->baseUrl() + "/download"), {{"ssid", ssid}, {"id", f0.text().toStdString()}});
        ASSERT_EQ(image.status, 200);
        EXPECT_EQ(image.body, m_server->image(series.series));
        EXPECT_EQ(f0.attribute("size").toStdString(), std::to_string(image.body.size()));
        EXPECT_EQ(f0.attribute("checksum").toStdString(), md5Hex(image.body));
        // The release notes the check points at exist.
        EXPECT_EQ(get("/query_info?id=" + text(doc, "latest/id") + "&type=0&language=zh_CN").status, 200);
    }
    // A series the catalogue does not know gets the empty answer too.
    const QDomDocument unknown = parse(post("/firmware", {{"series", "KT9"}, {"ssid", ssid}}).body);
    EXPECT_EQ(at(unknown, "latest/files/f0").attribute("size"), "0");

    // Firmware is for logged-in users; an unknown file is not there.
    EXPECT_EQ(post("/download", {{"ssid", "not-a-session"}, {"id", "KT9_mc-1.5.bin"}}).status, 403);
    EXPECT_EQ(post("/download", {{"ssid", ssid}, {"id", "KT9_mc-9.9.bin"}}).status, 404);

    // A newer version is other bytes than the catalogue's own, and what is
    // served can be had without a login, in a folder.
    auto catalogueImage = [](const char* series) {
        const std::vector<uint8_t> bytes = kt9cat::image(*kt9cat::findSeries(series));
        return std::string(bytes.begin(), bytes.end());
    };
    EXPECT_NE(m_server->image("KT9_imu"), catalogueImage("KT9_imu"));
    EXPECT_EQ(m_server->image("KT9_mc"), catalogueImage("KT9_mc"));
    std::string error;
    kt9test::TempHome home;
    // writeImages writes each served image as SERIES-VERSION.bin, so the 1.4 override appears as
    // KT9_imu-1.4.bin.
    ASSERT_TRUE(m_server->writeImages(home.file("firmware").toStdString(), error)) << error;
    QFile written(home.file("firmware/KT9_imu-1.4.bin"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll().toStdString(), m_server->image("KT9_imu"));
    EXPECT_TRUE(QFile::exists(home.file("firmware/KT9_mc-1.5.bin")));
}

TEST_F(UpdateServerTest, DownloadFaultsAreVisiblyWrong)
{
    for (const bool truncate : {true, false}) {
        SCOPED_TRACE(truncate ? "--truncate-download" : "--wrong-checksum");
        Options options = fixtureOptions();
        options.truncateDownload = truncate;
        options.wrongChecksum = !truncate;
        start(options);
        const std::string ssid = login();
        const QDomElement f0 =
            at(parse(post("/firmware", {{"series", "KT9_mc"}, {"ssid", ssid}}).body), "latest/files/f0");
        const Answer image = post("/download", {{"ssid", ssid}, {"id", f0.text().toStdString()}});
        ASSERT_EQ(image.status, 200);
        const std::string announcedSize = f0.attribute("size").toStdString();
        if (truncate) {
            // With truncateDownload the body is one byte shorter than the announced size.
            EXPECT_EQ(std::to_string(image.body.size() + 1), announcedSize);
            // The checksum still describes the whole image: only the size is wrong.
            EXPECT_EQ(f0.attribute("checksum").toStdString(), md5Hex(m_server->image("KT9_mc")));
        } else {
            EXPECT_EQ(std::to_string(image.body.size()), announcedSize);
            // With wrongChecksum the size is right and the checksum is still 32 characters, but it
            // does not match the body.
            EXPECT_NE(f0.attribute("checksum").toStdString(), md5Hex(image.body));
            EXPECT_EQ(f0.attribute("checksum").size(), 32);
        }
    }
}

TEST_F(UpdateServerTest, TheHiddenTestRequestWantsAnAccountsTypedPassword)
{
    start();
    // With debug=1 the typed password of user is accepted in place of a session; code "0" means
    // accepted and "1" refused.
    const QDomDocument accepted =
        parse(post("/firmware",
                   {{"ssid", ""}, {"series", "KT9_imu"}, {"debug", "1"}, {"user", kDemoEmail}, {"password", "kt9demo"}})
                  .body);
    EXPECT_EQ(text(accepted, "code"), "0");
    EXPECT_FALSE(text(accepted, "latest/files/f0").empty());
    const QDomDocument refused = parse(
        post("/firmware", {{"series", "KT9_imu"}, {"debug", "1"}, {"user", kDemoEmail}, {"password", "wrong"}}).body);
    EXPECT_EQ(text(refused, "code"), "1");
}

TEST_F(UpdateServerTest, DocumentCheckOffersTheArchiveOnlyWhenNewer)
{
    struct Case {
        int serverVersion;
        const char* installed;
        const char* code;
    };
    // code is the server's document version when it is newer than the installed one, else "0"; an
    // empty installed version counts as older.
    const Case cases[] = {{1, "0", "1"}, {1, "1", "0"}, {3, "1", "3"}, {3, "5", "0"}, {1, "", "1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.serverVersion) + " vs installed '" + c.installed + "'");
        Options options = fixtureOptions();
        options.docVersion = c.serverVersion;
        start(options);
        const QDomDocument doc =
            parse(post("/doc", {{"ssid", "s"}, {"series", "KT9"}, {"software", "1.00"}, {"doc", c.installed}}).body);
        EXPECT_EQ(text(doc, "code"), c.code);
        if (std::string(c.code) == "0") {
            EXPECT_EQ(text(doc, "url"), "");
            continue;
        }
        const Answer archive = get(ownPath(text(doc, "url")));
        ASSERT_EQ(archive.status, 200);
        std::vector<std::string> names;
        ASSERT_TRUE(zipEntries(archive.body, names));
        EXPECT_NE(std::find(names.begin(), names.end(), "doc/en_US/errorcode/17.txt"), names.end());
        EXPECT_NE(std::find(names.begin(), names.end(), "doc/zh_CN/errorcode/17.txt"), names.end());
    }
}

TEST_F(UpdateServerTest, ArchiveFaults)
{
    Options slip = fixtureOptions();
    slip.docSlip = true;
    start(slip);
    std::vector<std::string> names;
    // The archive address is fixed at /files/doc.zip, so no /doc request is needed first.
    ASSERT_TRUE(zipEntries(get("/files/doc.zip").body, names));
    // Stored verbatim, between good entries, so a client shows both the
    // refusal and that the rest still lands.
    const auto dots = std::find(names.begin(), names.end(), "../evil.txt");
    const auto absolute = std::find(names.begin(), names.end(), "/tmp/evil.txt");
    ASSERT_NE(dots, names.end());
    ASSERT_NE(absolute, names.end());
    // Neither bad name is the first or last entry, and the archive still opens with its first
    // entry under doc/.
    EXPECT_NE(dots, names.begin());
    EXPECT_NE(absolute + 1, names.end());
    EXPECT_EQ(names.front().rfind("doc/", 0), 0u);

    Options broken = fixtureOptions();
    broken.docBroken = true;
    start(broken);
    const Answer a = get("/files/doc.zip");
    EXPECT_EQ(a.status, 200);
    EXPECT_FALSE(a.body.empty());
    // A broken archive still answers 200 with bytes, but minizip cannot open them.
    EXPECT_FALSE(zipEntries(a.body, names));
}

TEST_F(UpdateServerTest, SoftwareCheck)
{
    struct Case {
        const char* what;
        std::string latest;
        int status;
        const char* clientVersion;
        const char* code;
    };
    // The version compare is by number part: 1.2 is newer than 1.00, and 1.0.1 is newer than 1.0.
    // A software status of 1 or 2 gives code "1" even when the versions are equal.
    const Case cases[] = {
        {"nothing newer", "1.00", 0, "1.00", "0"},   {"the client is newer", "1.00", 0, "1.2", "0"},
        {"a newer version", "1.01", 0, "1.00", "1"}, {"a newer version by its third number", "1.0.1", 0, "1.0", "1"},
        {"must update", "1.01", 1, "1.00", "1"},     {"disabled", "1.00", 2, "1.00", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Options options = fixtureOptions();
        options.latestSoftware = c.latest;
        options.softwareStatus = c.status;
        start(options);
        const QDomDocument doc =
            parse(post("/software", {{"ssid", "s"}, {"series", "KT9"}, {"software", c.clientVersion}}).body);
        EXPECT_EQ(text(doc, "code"), c.code);
        EXPECT_EQ(text(doc, "latest/software"), c.latest);
        // The firmware summary is the same text in every case, whatever the software options.
        EXPECT_EQ(text(doc, "latest/firmware"), "MC 1.5 / IMU 1.3 / GPS 1.0 / CMU 1.2");
        if (std::string(c.code) == "0")
            continue;
        EXPECT_EQ(text(doc, "ver"), c.latest);
        EXPECT_EQ(text(doc, "status"), std::to_string(c.status));
        // The note is a page the updater loads, the url one the browser opens.
        EXPECT_EQ(get(ownPath(text(doc, "note"))).status, 200);
        EXPECT_EQ(get(ownPath(text(doc, "url"))).status, 200);
    }
}

TEST_F(UpdateServerTest, AnnouncementAndItsPages)
{
    Options options = fixtureOptions();
    options.newsVersion = 6;
    start(options);
    const QDomDocument doc = parse(post("/news", {{"ssid", "s"}, {"series", "KT9"}, {"software", "1.00"}}).body);
    // code is newsVersion itself.
    EXPECT_EQ(text(doc, "code"), "6");
    const std::string page = "/query_info?id=" + text(doc, "id") + "&type=1&language=";
    const Answer zh = get(page + "zh_CN");
    const Answer en = get(page + "en_US");
    const Answer fallback = get(page + "de_DE");
    EXPECT_EQ(zh.status, 200);
    EXPECT_NE(zh.body, en.body);
    // An unknown language gets the en_US page.
    EXPECT_EQ(fallback.body, en.body);
    // Announcements and release notes are kept apart by type; an id or a
    // language that tries to leave the pages folder finds nothing.
    EXPECT_EQ(get("/query_info?id=" + text(doc, "id") + "&type=0").status, 404);
    EXPECT_EQ(get("/query_info?id=..%2F..%2Faccounts&type=1").status, 404);
    // A language that tries to leave the folder gets the en_US fallback rather than another file.
    EXPECT_EQ(get("/query_info?id=101&type=1&language=..%2F..%2Fnotes%2F1").body, en.body);
    EXPECT_EQ(get("/query_info?id=101").status, 404);
}

TEST_F(UpdateServerTest, EmptyAndMalformedRepliesPerKind)
{
    const Kind xmlKinds[] = {Kind::Config, Kind::Login, Kind::Software, Kind::Firmware, Kind::Doc, Kind::News};
    for (const Kind kind : xmlKinds) {
        for (const bool empty : {true, false}) {
            SCOPED_TRACE(std::string(kt9upd::kindName(kind)) + (empty ? " empty" : " malformed"));
            Options options = fixtureOptions();
            (empty ? options.emptyBody : options.malformedXml).insert(kind);
            start(options);
            const std::string path = kt9upd::kindPath(kind);
            // Config is fetched with GET; every other XML kind is posted with a form.
            const Answer a = kind == Kind::Config ? get(path) : post(path, {{"email", kDemoEmail}});
            ASSERT_EQ(a.status, 200);
            if (empty) {
                EXPECT_EQ(a.body, "");
            } else {
                EXPECT_FALSE(a.body.empty());
                EXPECT_FALSE(bool(QDomDocument().setContent(QByteArray::fromStdString(a.body)))) << a.body;
            }
            // The other kinds still answer as usual.
            const Kind other = kind == Kind::News ? Kind::Doc : Kind::News;
            EXPECT_TRUE(
                bool(QDomDocument().setContent(QByteArray::fromStdString(post(kt9upd::kindPath(other), {}).body))));
        }
    }
    // An empty download and an empty archive: nothing but the status line.
    Options options = fixtureOptions();
    options.emptyBody = {Kind::Download, Kind::Archive};
    start(options);
    const std::string ssid = login();
    EXPECT_EQ(post("/download", {{"ssid", ssid}, {"id", "KT9_mc-1.5.bin"}}).body, "");
    EXPECT_EQ(get("/files/doc.zip").body, "");
}

TEST(UpdateServerFixture, BadFixturesGiveAClearMessage)
{
    kt9test::TempHome home;
    const QString root = home.file("fixture");
    ASSERT_TRUE(QDir().mkpath(root + "/doc/en_US"));
    // A failed ASSERT in the lambda returns only from the lambda.
    auto write = [&](const QString& name, const QByteArray& data) {
        QFile f(root + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    };
    write("doc/en_US/a.txt", "a");
    struct Case {
        const char* what;
        QByteArray accounts;
        const char* remove;
        const char* message;
    };
    const Case cases[] = {
        {"a short MD5", "# comment\n\na@b.c  e1b604f4  active\n", nullptr, "accounts.txt line 3"},
        {"an unknown state", "a@b.c e1b604f40734ad7e17fca01051692dc6 maybe\n", nullptr, "line 1"},
        {"no document tree", "a@b.c e1b604f40734ad7e17fca01051692dc6 active\n", "doc", "no document tree"},
    };
    // Cases run in order on one tree, and only the last one removes doc, so the earlier cases fail
    // on accounts.txt alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write("accounts.txt", c.accounts);
        if (c.remove) {
            const QString path = root + "/" + c.remove;
            ASSERT_TRUE(QFileInfo(path).isDir() ? QDir(path).removeRecursively() : QFile::remove(path));
        }
        Options options;
        options.fixtureDir = root.toStdString();
        kt9upd::UpdateServer server(options);
        std::string error;
        EXPECT_FALSE(server.start(error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
    // No fixture directory at all fails on accounts.
    kt9upd::UpdateServer missing(Options{});
    std::string error;
    EXPECT_FALSE(missing.start(error));
    EXPECT_NE(error.find("accounts"), std::string::npos) << error;
}

// A test that gives up at once stops the server right after starting it;
// the listening thread may not have begun yet, and a stop it never saw would
// hold the join for ever. Repeated, since it is a race.
TEST(UpdateServerFixture, StopRightAfterStartReturns)
{
    // Fifty quick start/stop pairs give the race many chances; a hang shows as the test never
    // finishing.
    for (int round = 0; round < 50; ++round) {
        kt9upd::UpdateServer server(fixtureOptions());
        std::string error;
        ASSERT_TRUE(server.start(error)) << error;
        server.stop();
    }
}

TEST(UpdateServerFixture, TheDemoAccountsPasswordIsTheDocumentedOne)
{
    QFile accounts(QStringLiteral(KT9_UPDATE_FIXTURE_DIR) + "/accounts.txt");
    ASSERT_TRUE(accounts.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(accounts.readAll());
    EXPECT_TRUE(text.contains(
        QRegularExpression("^demo@example\\.com\\s+" + QString::fromStdString(md5Hex("kt9demo")) + "\\s+active$",
                           QRegularExpression::MultilineOption)));
}

TEST(UpdateServerProgram, PrintsItsAddressFirstThenOneLinePerRequest)
{
    kt9test::ChildProcess server;
    ASSERT_TRUE(server.start(KT9_UPDATE_SERVER_BIN, {"--news-version", "4"}));
    const std::string first = server.readLine(20000);
    const QRegularExpressionMatch m = QRegularExpression("^URL http://127\\.0\\.0\\.1:(\\d+)/Ostra/config\\.xml$")
                                          .match(QString::fromStdString(first));
    ASSERT_TRUE(m.hasMatch()) << first;
    httplib::Client client("127.0.0.1", m.captured(1).toInt());
    client.set_read_timeout(30, 0);
    const auto news = client.Post("/news", httplib::Params{{"series", "KT9"}, {"password", "secret"}});
    ASSERT_TRUE(news);
    EXPECT_NE(news->body.find("<code>4</code>"), std::string::npos);
    const std::string line = server.readLine(20000);
    // The password field is sent but left out of the printed line.
    EXPECT_EQ(line.rfind("POST /news series=KT9 -> 200", 0), 0u) << line;
    server.terminate();
    // terminate() still gives exit 0.
    EXPECT_EQ(server.wait(20000), 0) << server.err();
}

TEST(UpdateServerProgram, HelpKeepsOneDescriptionColumn)
{
    kt9test::ChildProcess help;
    ASSERT_TRUE(help.start(KT9_UPDATE_SERVER_BIN, {"--help"}));
    ASSERT_EQ(help.wait(20000), 0);
    const QStringList lines = QString::fromStdString(help.out()).split('\n');
    int column = -1;
    for (const QString& line : lines) {
        if (!line.startsWith("  "))
            continue;
        // "  --option ARG   text" or "                 continued text"
        const QRegularExpressionMatch m = QRegularExpression("^  (\\S.*?)?\\s{2,}(\\S)").match(line);
        ASSERT_TRUE(m.hasMatch()) << line.toStdString();
        if (column < 0)
            column = m.capturedStart(2);
        EXPECT_EQ(m.capturedStart(2), column) << line.toStdString();
    }
    for (const char* option : {"--port", "--delay", "--empty-body", "--malformed-xml", "--truncate-download",
                               "--wrong-checksum", "--refuse-login", "--doc-slip", "--doc-broken", "--newer-software",
                               "--software-status", "--newer-firmware", "--doc-version", "--news-version",
                               "--endless-body", "--trickle", "--absurd-size", "--doc-entries", "--hostile-news"})
        EXPECT_NE(help.out().find(option), std::string::npos) << option;
}

TEST(UpdateServerProgram, ABadOptionExitsWithTwoAndSaysWhy)
{
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"--bogus"}, "unknown option --bogus"},
        {{"--port", "0"}, "--port needs a number"},
        {{"--delay"}, "--delay needs a number"},
        {{"--delay", "5ms"}, "--delay needs a number"},
        {{"--empty-body", "everything"}, "--empty-body needs a kind"},
        {{"--malformed-xml", "download"}, "answered in XML"},
        {{"--newer-firmware", "led=1.0"}, "no firmware image for KT9_led"},
        {{"--newer-firmware", "mc"}, "SERIES=VERSION"},
        {{"--newer-software", "latest"}, "--newer-software needs a version"},
        {{"--software-status", "3"}, "--software-status needs a number from 0 to 2"},
        {{"--refuse-login", "0"}, "--refuse-login needs a number"},
        {{"--endless-body", "forever"}, "--endless-body needs a kind"},
        {{"--trickle"}, "--trickle needs a kind"},
        {{"--doc-entries", "-1"}, "--doc-entries needs a number from 0 to 1000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        kt9test::ChildProcess p;
        ASSERT_TRUE(p.start(KT9_UPDATE_SERVER_BIN, c.args));
        EXPECT_EQ(p.wait(20000), 2);
        EXPECT_NE(p.err().find(c.message), std::string::npos) << p.err();
        // A bad option prints nothing on standard output.
        EXPECT_EQ(p.out(), "");
    }
    // A fixture that cannot be used is no bad option: exit 1 with the reason.
    kt9test::ChildProcess p;
    ASSERT_TRUE(p.start(KT9_UPDATE_SERVER_BIN, {"--fixture", "/nonexistent"}));
    EXPECT_EQ(p.wait(20000), 1);
    // The message names the accounts file the server looked for under the given fixture directory.
    EXPECT_NE(p.err().find("/nonexistent/accounts.txt"), std::string::npos) << p.err();
}

} // namespace
