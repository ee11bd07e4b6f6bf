// The login request and state against a real HTTP server on 127.0.0.1.
#include "config/appsettings.h"
#include "config/qappmodel.h"
#include "online/credentialstore.h"
#include "online/loginclient.h"

#include "support/httpfixture.h"
#include "support/logcapture.h"
#include "support/temphome.h"
#include "support/waitfor.h"
#include "update-server/updateserver.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include <sys/stat.h>

using kt9test::HttpFixture;
using kt9test::LogCapture;
using kt9test::TempHome;
using kt9test::waitFor;

namespace {

// The typed password; the checks below show it never appears in a request body or in the settings
// file.
constexpr char kTyped[] = "secret-pass";
// What passwordDigest gives for kTyped, and what is sent and stored in its place.
constexpr char kTypedDigest[] = "591fac3e56ffbdc6f310c1b646050c09";
constexpr int kWaitMs = 15000;

// Reads one settings key as a string; the value is empty when the key is missing.
QString stored(const char* key)
{
    return openSettings()->value(QLatin1String(key)).toString();
}

/// A keyring stand-in: answers on a later pass, as the real one does.
class MemoryStore : public CredentialStore {
public:
    // Keeps the password in a QString the test owns, so it outlives one client and the next client
    // reads what the first one wrote.
    explicit MemoryStore(QString* password) : m_password(password) {}
    // Reports itself as a keyring, so the client keeps the password out of the settings file.
    Backend backend() const override { return Backend::Keyring; }
    void readPassword(QObject* context, std::function<void(const QString&)> done) override
    {
        // Answers on a later event-loop pass, not inside the call, so the client has to cope with
        // an asynchronous read; the context ends the callback if it is destroyed first.
        QTimer::singleShot(0, context, [this, done] { done(*m_password); });
    }
    void writePassword(const QString& password) override { *m_password = password; }

private:
    QString* m_password;
};

/// What one client reported.
struct Outcome {
    // Login type from loginSucceeded.
    std::optional<int> succeeded;
    // Error code from loginFailed.
    std::optional<int> failed;
    // Counts storedLoginUnavailable signals; the stored-login test expects exactly one when
    // nothing is sent.
    int unavailable = 0;

    void watch(LoginClient& client)
    {
        QObject::connect(&client, &LoginClient::loginSucceeded, &client, [this](int type) { succeeded = type; });
        QObject::connect(&client, &LoginClient::loginFailed, &client, [this](int code) { failed = code; });
        QObject::connect(&client, &LoginClient::storedLoginUnavailable, &client, [this] { ++unavailable; });
    }
};

class LoginClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Never the developer's own keyring.
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        ASSERT_TRUE(server.listening());
        qAppModel& model = qAppModel::instance();
        model.setValue("login_server_url", server.url("/login"));
        model.setValue("series", QStringLiteral("KT9"));
        model.setValue("language", QStringLiteral("en_US"));
        model.setValue("email", QStringLiteral("pilot@example.org"));
        // The model holds the digest, never the typed text.
        model.setValue("password", LoginClient::passwordDigest(QString::fromLatin1(kTyped)));
        // An empty session and user, so nothing from an earlier test looks like a login.
        model.setValue("ssid", QString());
        model.setValue("currentloginUser", QString());
    }

    std::unique_ptr<LoginClient> makeClient()
    {
        // No parent, and the settings-file credential store.
        return std::make_unique<LoginClient>(nullptr, makeSettingsCredentialStore());
    }

    // The temporary home comes first, so settings written during a test land inside it.
    TempHome home;
    HttpFixture server;
};

TEST(LoginDigest, LowerCaseMd5OfTheLatin1Bytes)
{
    const struct {
        QString typed;
        const char* digest;
    } cases[] = {
        {QString(), "d41d8cd98f00b204e9800998ecf8427e"},
        {QStringLiteral("abc"), "9098b617171e5464c43a69093fed6963"},
        {QStringLiteral("message digest"), "f96b697d7cb7938d525a2f31aaf161d0"},
        // Latin-1, not UTF-8: "été" is the three bytes E9 74 E9.
        {QString::fromUtf8("\xc3\xa9t\xc3\xa9"), "70b06e3087350c8c4fc3f13e741879f3"},
    };
    // The traces print the typed text; the expected digests are taken as given.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        EXPECT_EQ(LoginClient::passwordDigest(c.typed).toStdString(), c.digest);
    }
    // The product configuration asks for the digest.
    EXPECT_EQ(LoginClient::passwordToSend(QStringLiteral("abc")).toStdString(), "9098b617171e5464c43a69093fed6963");
}

TEST_F(LoginClientTest, SendsTheModelFieldsAsAForm)
{
    server.on("/login", HttpFixture::xml("<login><code>S1</code></login>"));
    auto client = makeClient();
    ASSERT_TRUE(client->sendLogin(LoginClient::kButtonLogin));
    ASSERT_TRUE(waitFor([&] { return client->isLoggedIn(); }, kWaitMs));

    const auto requests = server.requestsTo("/login");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].field("email"), "pilot@example.org");
    EXPECT_EQ(requests[0].field("password"), kTypedDigest);
    EXPECT_EQ(requests[0].field("series"), "KT9");
    EXPECT_EQ(requests[0].field("language"), "en_US");
    // The typed text must not appear anywhere in the form body.
    EXPECT_EQ(requests[0].body.find(kTyped), std::string::npos);
}

TEST_F(LoginClientTest, WithoutAnAddressNothingIsSent)
{
    qAppModel::instance().setValue("login_server_url", QString());
    auto client = makeClient();
    // An empty address makes sendLogin() return false with nothing pending.
    EXPECT_FALSE(client->sendLogin(LoginClient::kButtonLogin));
    EXPECT_FALSE(client->isPending());
    // With the address back a login goes out; it is the only one the server sees.
    server.on("/login", HttpFixture::xml("<login><code>S1</code></login>"));
    qAppModel::instance().setValue("login_server_url", server.url("/login"));
    ASSERT_TRUE(client->sendLogin(LoginClient::kButtonLogin));
    ASSERT_TRUE(waitFor([&] { return client->isLoggedIn(); }, kWaitMs));
    // requests() spans every path, so one request means the first attempt sent nothing.
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(LoginClientTest, ReplyHandling)
{
    enum Expect { Success, Failure, Nothing };
    const struct {
        const char* name;
        int status;
        std::string body;
        Expect expect;
        // A Success case compares this with the stored ssid; a Failure case compares it with the
        // reported code as text.
        const char* value; // the session id, or the error code reported
        const char* logLine;
    } cases[] = {
        {"session id", 200, "<login><code>5f2c9a</code></login>", Success, "5f2c9a", "Login result:code = 5f2c9a"},
        {"percent-encoded body", 200, "%3Clogin%3E%3Ccode%3Eab%2012%3C%2Fcode%3E%3C%2Flogin%3E", Success, "ab 12",
         nullptr},
        {"refused", 200, "<login><code>0</code><error_code>3001</error_code></login>", Failure, "3001",
         "Login result:code = 0"},
        {"busy", 200, "<login><code>0</code><error_code>4002</error_code></login>", Failure, "4002", nullptr},
        {"empty body", 200, "", Failure, "500", nullptr},
        {"server error without body", 404, "", Failure, "500", "Network error : "},
        {"malformed XML", 200, "<login><code>", Nothing, "", "qLogin::XML parse error"},
        {"no code", 200, "<login><ssid>x</ssid></login>", Nothing, "", "login reply without a code"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A marker value, so the checks can tell whether a reply wrote the session.
        qAppModel::instance().setValue("ssid", QStringLiteral("before"));
        server.on("/login", HttpFixture::xml(c.body, c.status));
        // A fresh log and client per case keep each case's lines and state apart.
        LogCapture log;
        auto client = makeClient();
        Outcome outcome;
        outcome.watch(*client);
        ASSERT_TRUE(client->sendLogin(LoginClient::kButtonLogin));
        ASSERT_TRUE(waitFor([&] { return !client->isPending(); }, kWaitMs));

        EXPECT_EQ(client->isLoggedIn(), c.expect == Success);
        EXPECT_EQ(outcome.succeeded.has_value(), c.expect == Success);
        EXPECT_EQ(outcome.failed.has_value(), c.expect == Failure);
        if (c.expect == Success) {
            EXPECT_EQ(*outcome.succeeded, LoginClient::kButtonLogin);
            EXPECT_EQ(qAppModel::instance().value("ssid").toStdString(), c.value);
        } else {
            EXPECT_EQ(qAppModel::instance().value("ssid").toStdString(), "before");
        }
        if (c.expect == Failure) {
            EXPECT_EQ(std::to_string(*outcome.failed), c.value);
        }
        if (c.logLine) {
            EXPECT_TRUE(log.contains(c.logLine)) << log.text();
        }
    }
}

// The answer is a few lines of XML: a server that never stops sending, or
// sends a byte a second, ends the attempt as unanswered, as the server
// client's requests end, instead of holding memory or the dialog for good.
TEST_F(LoginClientTest, AnEndlessOrDrippingAnswerEndsAsUnanswered)
{
    for (const bool endless : {true, false}) {
        SCOPED_TRACE(endless ? "endless" : "one byte a second");
        // The update server sends the login answer either without end or a byte at a time, as the
        // two option sets choose.
        kt9upd::Options options;
        options.fixtureDir = KT9_UPDATE_FIXTURE_DIR;
        (endless ? options.endlessBody : options.trickleBody).insert(kt9upd::Kind::Login);
        kt9upd::UpdateServer hostile(options);
        std::string error;
        ASSERT_TRUE(hostile.start(error)) << error;
        // Points the login at that server's login path instead of the fixture.
        qAppModel::instance().setValue(
            "login_server_url", QString::fromStdString(hostile.baseUrl() + kt9upd::kindPath(kt9upd::Kind::Login)));
        qAppModel::instance().setValue("ssid", QStringLiteral("before"));

        LogCapture log;
        auto client = makeClient();
        // A second between two bytes is silence at this time-out; the endless
        // answer, under the default one, meets the size cap.
        if (!endless)
            client->setTransferTimeout(300);
        Outcome outcome;
        outcome.watch(*client);
        ASSERT_TRUE(client->sendLogin(LoginClient::kButtonLogin));
        ASSERT_TRUE(waitFor([&] { return outcome.failed.has_value() || outcome.succeeded.has_value(); }, kWaitMs));
        // Both kinds end as kNoAnswerError; the log line about the size cap appears only for the
        // endless answer.
        EXPECT_EQ(outcome.failed.value_or(0), LoginClient::kNoAnswerError);
        EXPECT_FALSE(client->isLoggedIn());
        EXPECT_FALSE(client->isPending());
        EXPECT_EQ(qAppModel::instance().value("ssid"), "before");
        EXPECT_EQ(log.contains("login reply larger than 1048576 bytes, dropped"), endless) << log.text();
        // The client is dropped before its server stops.
        client.reset();
        hostile.stop();
    }
}

TEST_F(LoginClientTest, RememberMeStoresTheAccountAndWithoutItOnlyTheChoice)
{
    server.on("/login", HttpFixture::xml("<login><code>S1</code></login>"));
    {
        auto client = makeClient();
        client->setRemember(true);
        client->sendLogin(LoginClient::kButtonLogin);
        ASSERT_TRUE(waitFor([&] { return client->isLoggedIn(); }, kWaitMs));
    }
    // With Remember Me on, the choice, the address and the digest are all stored.
    EXPECT_EQ(stored(kSettingsRemember), "true");
    EXPECT_EQ(stored(kSettingsEmail), "pilot@example.org");
    EXPECT_EQ(stored(kSettingsPassword), kTypedDigest);
    EXPECT_EQ(qAppModel::instance().value("currentloginUser"), "pilot@example.org");

    // Someone else logs in without Remember Me: the remembered account stays.
    qAppModel::instance().setValue("email", QStringLiteral("guest@example.org"));
    qAppModel::instance().setValue("password", LoginClient::passwordDigest(QStringLiteral("other")));
    {
        auto client = makeClient();
        client->setRemember(false);
        client->sendLogin(LoginClient::kButtonLogin);
        ASSERT_TRUE(waitFor([&] { return client->isLoggedIn(); }, kWaitMs));
    }
    // Without Remember Me only the choice is rewritten; the account remembered before stays.
    EXPECT_EQ(stored(kSettingsRemember), "false");
    EXPECT_EQ(stored(kSettingsEmail), "pilot@example.org");
    EXPECT_EQ(stored(kSettingsPassword), kTypedDigest);
    // The info page still shows who is logged in now.
    EXPECT_EQ(qAppModel::instance().value("currentloginUser"), "guest@example.org");

    // The settings file must be readable by its owner only (0600) and must not hold the typed
    // text.
    const QString file = openSettings()->fileName();
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    QFile raw(file);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_FALSE(raw.readAll().contains(kTyped));
}

TEST_F(LoginClientTest, ASecondLoginDiscardsThePendingReply)
{
    // The first attempt is held at the server until the second has been
    // answered; its refusal must then change nothing.
    std::mutex lock;
    std::condition_variable released;
    bool release = false;
    std::atomic<bool> firstAnswered{false};
    // Runs on a server thread: the first account's request is held, up to 30 s, until released;
    // any other account gets session SECOND.
    server.on("/login", [&](const HttpFixture::Request& request) {
        if (request.field("email") == "first@example.org") {
            std::unique_lock<std::mutex> guard(lock);
            released.wait_for(guard, std::chrono::seconds(30), [&] { return release; });
            firstAnswered = true;
            return HttpFixture::xml("<login><code>0</code><error_code>3001</error_code></login>");
        }
        return HttpFixture::xml("<login><code>SECOND</code></login>");
    });
    auto client = makeClient();
    Outcome outcome;
    outcome.watch(*client);

    qAppModel::instance().setValue("email", QStringLiteral("first@example.org"));
    client->sendLogin(LoginClient::kButtonLogin);
    ASSERT_TRUE(waitFor([&] { return server.requestsTo("/login").size() == 1; }, kWaitMs));
    qAppModel::instance().setValue("email", QStringLiteral("second@example.org"));
    // The second login is sent while the first reply is still pending; the type reported is the
    // second's.
    client->sendLogin(LoginClient::kAutomaticLogin);
    ASSERT_TRUE(waitFor([&] { return outcome.succeeded.has_value(); }, kWaitMs));
    EXPECT_EQ(*outcome.succeeded, LoginClient::kAutomaticLogin);

    {
        std::lock_guard<std::mutex> guard(lock);
        release = true;
    }
    released.notify_all();
    // Wait until the held refusal has been sent back to the client.
    ASSERT_TRUE(waitFor([&] { return firstAnswered.load(); }, kWaitMs));
    // A third login, sent once the first has been answered: its answer comes
    // after the discarded one's would have.
    outcome.succeeded.reset();
    // This answer arrives after the discarded one would have, so when success comes, a refusal
    // would already have shown as failed.
    client->sendLogin(LoginClient::kAutomaticLogin);
    ASSERT_TRUE(waitFor([&] { return outcome.succeeded.has_value(); }, kWaitMs));
    EXPECT_FALSE(outcome.failed.has_value());
    EXPECT_TRUE(client->isLoggedIn());
    EXPECT_EQ(qAppModel::instance().value("ssid"), "SECOND");
}

TEST_F(LoginClientTest, StoredLoginNeedsRememberAndLongEnoughValues)
{
    // tryStoredLogin sends only with "true" remembered and an address and password of at least
    // four characters each: "a@bc" with "abcd" sends, while "abc" or "a@b" do not.
    server.on("/login", HttpFixture::xml("<login><code>AUTO</code></login>"));
    const struct {
        const char* name;
        const char* remember;
        const char* email;
        const char* password;
        bool sends;
    } cases[] = {
        {"remembered account", "true", "pilot@example.org", kTypedDigest, true},
        {"four characters are enough", "true", "a@bc", "abcd", true},
        {"password of three", "true", "pilot@example.org", "abc", false},
        {"address of three", "true", "a@b", kTypedDigest, false},
        {"not remembered", "false", "pilot@example.org", kTypedDigest, false},
        {"nothing stored", nullptr, nullptr, nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            const auto settings = openSettings();
            // Cleared per case, so no earlier case's values remain.
            settings->clear();
            if (c.remember) {
                settings->setValue(kSettingsRemember, QString::fromLatin1(c.remember));
                settings->setValue(kSettingsEmail, QString::fromLatin1(c.email));
                settings->setValue(kSettingsPassword, QString::fromLatin1(c.password));
            }
        }
        // The server is shared across cases, so only the new requests are counted.
        const size_t before = server.requestsTo("/login").size();
        auto client = makeClient();
        Outcome outcome;
        outcome.watch(*client);
        client->tryStoredLogin();
        ASSERT_TRUE(waitFor([&] { return outcome.succeeded || outcome.unavailable > 0; }, kWaitMs));
        EXPECT_EQ(outcome.succeeded.has_value(), c.sends);
        // When nothing is sent, storedLoginUnavailable comes exactly once.
        EXPECT_EQ(outcome.unavailable, c.sends ? 0 : 1);
        const auto requests = server.requestsTo("/login");
        ASSERT_EQ(requests.size(), before + (c.sends ? 1 : 0));
        if (c.sends) {
            EXPECT_EQ(*outcome.succeeded, LoginClient::kAutomaticLogin);
            EXPECT_EQ(requests.back().field("email"), c.email);
            EXPECT_EQ(requests.back().field("password"), c.password);
        }
    }
}

TEST_F(LoginClientTest, WithoutASessionBusTheSettingsFileKeepsThePassword)
{
    // SetUp removed the session bus address, so no Secret Service is found and the settings file
    // is chosen.
    EXPECT_FALSE(secretServiceAvailable());
    EXPECT_EQ(makeCredentialStore()->backend(), CredentialStore::Backend::SettingsFile);

    // The default client takes that store and still logs in from it.
    {
        const auto settings = openSettings();
        settings->setValue(kSettingsRemember, QStringLiteral("true"));
        settings->setValue(kSettingsEmail, QStringLiteral("pilot@example.org"));
        settings->setValue(kSettingsPassword, QString::fromLatin1(kTypedDigest));
    }
    server.on("/login", HttpFixture::xml("<login><code>AUTO</code></login>"));
    // The default constructor takes the store that makeCredentialStore would choose.
    LoginClient client;
    EXPECT_EQ(client.credentialStore().backend(), CredentialStore::Backend::SettingsFile);
    client.tryStoredLogin();
    ASSERT_TRUE(waitFor([&] { return client.isLoggedIn(); }, kWaitMs));
}

// The real keyring store with no Secret Service to reach: every job fails,
// the password goes to the settings file and is read back from there.
TEST_F(LoginClientTest, TheKeyringStoreFallsBackToTheSettingsFileWhenTheKeyringFails)
{
    server.on("/login", HttpFixture::xml("<login><code>S1</code></login>"));
    // A bus address that leads nowhere: the keyring jobs fail at once.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kt9-bus");
    LogCapture log;
    {
        LoginClient client(nullptr, makeKeyringCredentialStore());
        client.setRemember(true);
        client.sendLogin(LoginClient::kButtonLogin);
        // The keyring write fails, so the digest must end up in the settings file.
        ASSERT_TRUE(waitFor([&] { return stored(kSettingsPassword) == kTypedDigest; }, kWaitMs)) << log.text();
    }
    EXPECT_TRUE(log.contains("keyring write failed")) << log.text();

    // Empty model password: the next login must come from what was stored.
    qAppModel::instance().setValue("password", QString());
    LoginClient next(nullptr, makeKeyringCredentialStore());
    next.tryStoredLogin();
    ASSERT_TRUE(waitFor([&] { return next.isLoggedIn(); }, kWaitMs)) << log.text();
    EXPECT_EQ(server.requestsTo("/login").back().field("password"), kTypedDigest);
    // The second login remembers the account again; its write ends here too.
    ASSERT_TRUE(waitFor(
        [&] { return log.text().rfind("keyring write failed") != log.text().find("keyring write failed"); }, kWaitMs))
        << log.text();
    EXPECT_EQ(stored(kSettingsPassword), kTypedDigest);
    // Removed so later tests see no bus address; SetUp removes it too.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
}

TEST_F(LoginClientTest, TheKeyringStoreHoldsThePasswordInsteadOfTheSettingsFile)
{
    server.on("/login", HttpFixture::xml("<login><code>S1</code></login>"));
    QString keyring;
    {
        LoginClient client(nullptr, std::make_unique<MemoryStore>(&keyring));
        client.setRemember(true);
        client.sendLogin(LoginClient::kButtonLogin);
        ASSERT_TRUE(waitFor([&] { return client.isLoggedIn(); }, kWaitMs));
    }
    EXPECT_EQ(keyring, kTypedDigest);
    // The keyring holds the password; the settings file keeps only the address.
    EXPECT_FALSE(openSettings()->contains(kSettingsPassword));
    EXPECT_EQ(stored(kSettingsEmail), "pilot@example.org");

    // The next client finds no password in the model and must read it from the keyring.
    qAppModel::instance().setValue("password", QString());
    LoginClient next(nullptr, std::make_unique<MemoryStore>(&keyring));
    next.tryStoredLogin();
    ASSERT_TRUE(waitFor([&] { return next.isLoggedIn(); }, kWaitMs));
    EXPECT_EQ(server.requestsTo("/login").back().field("password"), kTypedDigest);
}

TEST_F(LoginClientTest, TheLoggedInFlagIsReadFromOtherThreads)
{
    server.on("/login", HttpFixture::xml("<login><code>S1</code></login>"));
    auto client = makeClient();
    std::atomic<bool> seen{false};
    std::atomic<bool> stop{false};
    // Polls isLoggedIn from another thread while the main thread waits for the login; stop ends
    // the loop if the login is never seen.
    std::thread reader([&] {
        while (!stop && !seen) {
            seen = client->isLoggedIn();
            std::this_thread::yield();
        }
    });
    client->sendLogin(LoginClient::kButtonLogin);
    const bool loggedIn = waitFor([&] { return seen.load(); }, kWaitMs);
    stop = true;
    // Joined before asserting, so the thread never outlives the captured locals.
    reader.join();
    EXPECT_TRUE(loggedIn);
}

// The store the program really uses, against a real Secret Service: a
// keyring daemon on a bus of its own, so that no test ever touches the
// desktop's keyring. The test runs itself again inside that bus.
TEST(RealKeyring, HoldsThePasswordAndRemovesTheSettingsFileCopy)
{
    // Both tools must be installed, or the test is skipped.
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
    const QString session = QStandardPaths::findExecutable(QStringLiteral("dbus-run-session"));
    if (daemon.isEmpty() || session.isEmpty())
        GTEST_SKIP() << "needs gnome-keyring-daemon and dbus-run-session";
#if defined(__SANITIZE_THREAD__)
    // The daemon is forked beside running threads and D-Bus works on a
    // thread of its own inside libraries the race detector cannot see; the
    // store's own locking is checked by the fallback tests.
    GTEST_SKIP() << "not under the race detector";
#endif
    // Outer run: this binary starts again under its own session bus, filtered to this test, and
    // the environment marker sends that run to the lower half.
    if (qEnvironmentVariableIsEmpty("KT9_TEST_OWN_BUS")) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KT9_TEST_OWN_BUS"), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(session, {QStringLiteral("--"), QCoreApplication::applicationFilePath(),
                              QStringLiteral("--gtest_filter=RealKeyring.*")});
        ASSERT_TRUE(child.waitForStarted(kWaitMs));
        // The child gets up to four times kWaitMs, 60 s, since it starts a bus and a keyring.
        ASSERT_TRUE(waitFor([&] { return child.state() == QProcess::NotRunning; }, 4 * kWaitMs));
        const QByteArray output = child.readAll();
        // A child that skipped without failing means no usable keyring here, so the outer test
        // skips as well.
        if (output.contains("[  SKIPPED ]") && !output.contains("[  FAILED  ]"))
            GTEST_SKIP() << "no keyring on this machine:\n" << output.constData();
        EXPECT_EQ(child.exitCode(), 0) << output.constData();
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.constData();
        return;
    }

    TempHome home;
    QProcess keyring;
    keyring.setProcessChannelMode(QProcess::ForwardedChannels);
    // Only the secrets component runs, in the foreground, with its output forwarded to this
    // process.
    keyring.start(daemon,
                  {QStringLiteral("--foreground"), QStringLiteral("--components=secrets"), QStringLiteral("--unlock")});
    ASSERT_TRUE(keyring.waitForStarted(kWaitMs));
    // --unlock reads the new login keyring's password from its input.
    keyring.write("kt9-test-keyring\n");
    keyring.closeWriteChannel();
    // The daemon needs time to register; if it never does, the test is skipped rather than failed.
    if (!waitFor([] { return secretServiceAvailable(); }, kWaitMs))
        GTEST_SKIP() << "the keyring daemon did not register on the bus";
    HttpFixture server;
    ASSERT_TRUE(server.listening());
    server.on("/login", HttpFixture::xml("<login><code>S1</code></login>"));

    qAppModel& model = qAppModel::instance();
    model.setValue("login_server_url", server.url("/login"));
    model.setValue("email", QStringLiteral("pilot@example.org"));
    model.setValue("password", LoginClient::passwordDigest(QString::fromLatin1(kTyped)));
    // A copy remembered while there was no keyring.
    openSettings()->setValue(QLatin1String(kSettingsPassword), QString::fromLatin1(kTypedDigest));
    {
        LoginClient client;
        // With the service on this bus, the default store is the keyring.
        ASSERT_EQ(client.credentialStore().backend(), CredentialStore::Backend::Keyring);
        client.setRemember(true);
        client.sendLogin(LoginClient::kButtonLogin);
        ASSERT_TRUE(waitFor([&] { return client.isLoggedIn(); }, kWaitMs));
        // After a login with Remember Me, the earlier plain copy is removed from the settings
        // file.
        ASSERT_TRUE(waitFor([] { return !openSettings()->contains(QLatin1String(kSettingsPassword)); }, kWaitMs))
            << "the keyring holds it now; no plain copy stays";
    }
    model.setValue("password", QString());
    LoginClient next;
    next.tryStoredLogin();
    ASSERT_TRUE(waitFor([&] { return next.isLoggedIn(); }, kWaitMs));
    EXPECT_EQ(server.requestsTo("/login").back().field("password"), kTypedDigest) << "read from the keyring";
    // The daemon is stopped and waited for, up to 5 s, so it does not outlive this run.
    keyring.terminate();
    keyring.waitForFinished(5000);
}

} // namespace
