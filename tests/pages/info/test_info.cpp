// The "Info" tab's page: the identity request on every entry, the tip line,
// the buttons' refusals, the server's answers, the one-time login follow-up
// (against a local HTTP server) and the device's records, on a recording
// channel and from the simulated gimbal over a pty.

#include "codec/commandids.h"
#include "codec/framecodec.h"
#include "config/qappmodel.h"
#include "link/simpledevio.h"
#include "model/globaldatacache.h"
#include "online/credentialstore.h"
#include "online/datauploader.h"
#include "pages/info/qinfopage.h"
#include "pages/info/qinfopagebase.h"
#include "protocol/qconnector.h"
#include "sim/handlers_params.h"
#include "support/fakechannel.h"
#include "support/httpfixture.h"
#include "support/logcapture.h"
#include "support/simfixture.h"
#include "support/temphome.h"
#include "support/waitfor.h"
#include "ui/newsletter.h"
#include "ui/qlogin.h"
#include "ui/qresources.h"
#include "ui/qsoftwareupdater.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace cmd = kel::cmd;
using kt9test::waitFor;

// The main window's tip signal, as the page listens to it.
class TipSource : public QObject {
    Q_OBJECT
signals:
    // The page connects to this signal on entering the tab and drops the connection on leaving, so
    // the tests emit it directly to see whether a tip reaches the page's label.
    void signal_showTipText(const QString& text);
};

namespace {

// Upper bound, in milliseconds, for every wait on the local HTTP server or the simulated gimbal.
// Those answers cross threads, sockets or a pty, so this is far longer than the waits that only
// drain the event loop.
constexpr int kReplyTimeoutMs = 15000;

// Builds a frame as the device would answer it. The payload gets one leading zero byte before it
// is handed to makeFrame with the command id.
std::vector<uint8_t> reply(uint16_t id, std::vector<uint8_t> data)
{
    // The payload is taken by value, so the inserted byte changes only this copy and never the
    // caller's vector.
    data.insert(data.begin(), 0);
    return kel::makeFrame(id, data.data(), static_cast<int>(data.size()));
}

// Builds an identity payload of size bytes: the serial's characters first, zeros after. For
// example, "KT9-A-0042" fills the first 10 bytes. A serial at least size long fills every byte and
// leaves no terminating zero, which the page must still read correctly.
std::vector<uint8_t> identity(const std::string& serial, size_t size = qInfoPage::kIdentityBytes)
{
    std::vector<uint8_t> data(size, 0);
    // The copy length is clamped to size, so a longer serial is cut short instead of writing past
    // the end of the buffer.
    std::copy_n(serial.begin(), std::min(serial.size(), size), data.begin());
    return data;
}

// Makes the given channel the process-wide current DevIo for this object's lifetime and resets it
// to null on destruction. As a member declared after the channel, it is set once the channel
// exists and cleared before the channel is destroyed, so no later test finds a pointer to a dead
// channel.
class CurrentChannel {
public:
    explicit CurrentChannel(kel::DevIo* channel) { kel::setCurrentDevIo(channel); }
    ~CurrentChannel() { kel::setCurrentDevIo(nullptr); }
};

// The text the page shows when the server configuration is missing. It is read from the same
// resources the page uses, so the expected tips follow any change to that text.
QString networkError()
{
    return qResources::instance()->networkErrorText();
}

// One page with everything of the main window it uses, on a recording channel.
class InfoTest : public ::testing::Test {
protected:
    // qAppModel is a singleton that outlives each test, so every key the page reads is cleared
    // first. This makes each test start with no server configuration, no session and no user,
    // whatever earlier tests stored.
    InfoTest()
    {
        qAppModel& model = qAppModel::instance();
        for (const char* key : {"ssid", "login_server_url", "online_help_info_url", "sn", "currentloginUser",
                                "news_update_url", "doc_update_url", "software_update_server_url"})
            model.setValue(key, QString());
        // This value is what the software_version label must show in the first test.
        model.setValue("software", QStringLiteral("1.0.0.3"));
        model.setValue("series", QStringLiteral("KT9"));
        // The login follow-up is one-time state that is not held by any single page. It is reset
        // before the page is built, so each test can observe its own first login.
        qInfoPage::resetLoginFollowUp();
        m_container = std::make_unique<qInfoPageBase>();
        page = m_container->infoPage();
        qInfoPage::Host host;
        host.tipSource = &tipSource;
        // The tip is both recorded, so the refusals can be compared as a list, and re-emitted on
        // tipSource. That way a tip shown through the host also reaches the page's label, as it
        // would through the main window.
        host.showTip = [this](const QString& text) {
            tips.push_back(text);
            emit tipSource.signal_showTipText(text);
        };
        // No login dialog is opened; only the number of requests is counted.
        host.showLogin = [this] { ++loginsShown; };
        host.softwareUpdater = &updater;
        host.newsLetter = &news;
        host.login = &login;
        page->setHost(host);
    }

    // Counts the identity requests among every frame id written to the recording channel since the
    // fixture was built.
    int identityRequests() const
    {
        const auto ids = channel.writtenIds();
        return static_cast<int>(std::count(ids.begin(), ids.end(), cmd::ReadIdentity));
    }
    // Feeds a frame to the channel's listeners as if it had arrived from the device. Any work the
    // page posted is then run, so the assertions that follow see the result.
    void deliver(const std::vector<uint8_t>& frame)
    {
        // The listeners receive the frame without its lead-in bytes, so the pointer skips
        // kLeadInSize from the start of the frame makeFrame built.
        channel.deliver(kel::kDevEventFrame, frame.data() + kel::kLeadInSize);
        QCoreApplication::sendPostedEvents();
    }

    // Declared first, so settings and files go to a temporary home before anything else reads
    // them, and that home is removed only after everything else has gone.
    kt9test::TempHome home;
    DataUploader uploader;
    kt9test::FakeChannel channel;
    CurrentChannel current{&channel};
    TipSource tipSource;
    qSoftwareUpdater updater;
    newsletter news;
    // The login object keeps its credentials in settings, which fall under the temporary home
    // above.
    qLogin login{nullptr, makeSettingsCredentialStore()};
    std::vector<QString> tips;
    int loginsShown = 0;

private:
    // Declared after every object the host points to, so the container and its page are destroyed
    // first, while the updater, newsletter, login, tip source and channel still exist.
    std::unique_ptr<qInfoPageBase> m_container;

protected:
    // Owned by the container and set in the constructor, so it is valid for the whole of each
    // test.
    qInfoPage* page = nullptr;
    qInfoPageBase& container() { return *m_container; }
};

TEST_F(InfoTest, StartsWithItsInitialTexts)
{
    EXPECT_EQ(page->loginButton()->text(), "Login");
    EXPECT_EQ(page->softwareUpdateButton()->text(), "No updates");
    EXPECT_EQ(page->currentUserLabel()->text(), "--");
    EXPECT_EQ(page->serialNumberLabel()->text(), "--");
    EXPECT_EQ(page->findChild<QLabel*>("software_version")->text(), "1.0.0.3");
    EXPECT_TRUE(page->tipLabel()->isHidden());
    EXPECT_TRUE(page->onlineHelpLabel()->isHidden());
    EXPECT_TRUE(page->latestVersionButton()->isHidden());
    EXPECT_EQ(page->whatsThis(), "Info");
    // Building the page alone must not write to the channel; only entering the tab asks for the
    // identity.
    EXPECT_EQ(identityRequests(), 0) << "nothing is asked before the tab is entered";
}

TEST_F(InfoTest, EveryEntryAsksForTheIdentityAndLeavingHidesTheTipAtOnce)
{
    container().enterPage();
    EXPECT_EQ(identityRequests(), 1);
    emit tipSource.signal_showTipText(QStringLiteral("first"));
    // The container is never shown, so Qt reports isVisible() as false even for an unhidden label.
    // Either check therefore means the page did not hide the label.
    EXPECT_TRUE(page->tipLabel()->isVisible() || !page->tipLabel()->isHidden());
    EXPECT_EQ(page->tipLabel()->text(), "first");

    container().leavePage();
    EXPECT_TRUE(page->tipLabel()->isHidden());
    emit tipSource.signal_showTipText(QStringLiteral("while away"));
    // The signal is emitted after leaving, so a label that stays hidden shows the connection was
    // dropped on leaving.
    EXPECT_TRUE(page->tipLabel()->isHidden()) << "a hidden page does not listen to tips";

    container().enterPage();
    EXPECT_EQ(identityRequests(), 2);
    emit tipSource.signal_showTipText(QStringLiteral("back"));
    EXPECT_EQ(page->tipLabel()->text(), "back") << "connected once again, not twice";
}

TEST_F(InfoTest, ASecondTipReplacesTheFirstAndRestartsTheTimer)
{
    page->onShowTipText(QStringLiteral("one"));
    EXPECT_TRUE(page->tipTimer()->isActive());
    EXPECT_EQ(page->tipTimer()->interval(), qInfoPage::kTipShownMs);
    EXPECT_TRUE(page->tipTimer()->isSingleShot());
    EXPECT_EQ(page->tipLabel()->styleSheet(), "QLabel {font:bold 12px \"Arial\";color:red}");
    // Stopping the timer first means the next isActive() check can only pass if the second tip
    // started the timer again.
    page->tipTimer()->stop();
    page->onShowTipText(QStringLiteral("two"));
    EXPECT_EQ(page->tipLabel()->text(), "two");
    EXPECT_FALSE(page->tipLabel()->isHidden());
    EXPECT_TRUE(page->tipTimer()->isActive()) << "the second tip starts its own five seconds";
    // Called directly rather than waiting out kTipShownMs.
    page->hideTipText(); // what the timer calls when it runs out
    EXPECT_TRUE(page->tipLabel()->isHidden());
}

TEST_F(InfoTest, HoverUnderlinesTheThreeButtons)
{
    for (QPushButton* b : {page->latestVersionButton(), page->softwareUpdateButton(), page->loginButton()}) {
        SCOPED_TRACE(b->objectName().toStdString());
        QEvent enter(QEvent::Enter);
        // sendEvent delivers synchronously, so the font is already updated when the check runs.
        QCoreApplication::sendEvent(b, &enter);
        EXPECT_TRUE(b->font().underline());
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(b, &leave);
        EXPECT_FALSE(b->font().underline());
        EXPECT_FALSE(b->font().italic());
    }
}

TEST_F(InfoTest, ButtonsRefuseWithoutConfigurationOrLogin)
{
    const QString loginFirst = QStringLiteral("Please login first! ");
    struct Case {
        const char* name;
        QPushButton* button;
        const char* loginUrl;
        const char* ssid;
        std::vector<QString> tips;
        int loginsShown;
        QWidget* opened;
    };
    // Each row sets the login address and the session, then clicks one button. It gives the tips
    // expected in order, how many times the login is asked for, and which dialog, if any, must be
    // open. For example, "update, nothing" expects the network error and then the login request,
    // with the login shown once and no dialog.
    const Case cases[] = {
        {"login, no configuration", page->loginButton(), "", "", {networkError()}, 0, nullptr},
        {"update, nothing", page->softwareUpdateButton(), "", "", {networkError(), loginFirst}, 1, nullptr},
        {"update, not logged in", page->softwareUpdateButton(), "http://x/login", "", {loginFirst}, 1, nullptr},
        {"update, no address but a session", page->softwareUpdateButton(), "", "S-1", {networkError()}, 0, &updater},
        {"update, ready", page->softwareUpdateButton(), "http://x/login", "S-1", {}, 0, &updater},
        {"news, nothing", page->newsButton(), "", "", {networkError(), loginFirst}, 1, nullptr},
        {"news, no configuration but a session", page->newsButton(), "", "S-1", {networkError()}, 0, &news},
    };
    // Tips, the login count and both dialogs are reset around each row, so a row's result depends
    // only on its own two model values.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qAppModel::instance().setValue("login_server_url", QString::fromUtf8(c.loginUrl));
        qAppModel::instance().setValue("ssid", QString::fromUtf8(c.ssid));
        tips.clear();
        loginsShown = 0;
        c.button->click();
        EXPECT_EQ(tips, c.tips);
        EXPECT_EQ(loginsShown, c.loginsShown);
        EXPECT_EQ(updater.isVisible(), c.opened == &updater);
        EXPECT_EQ(news.isVisible(), c.opened == &news);
        updater.hide();
        news.hide();
    }
}

TEST_F(InfoTest, LatestVersionsNeedBoth)
{
    struct Case {
        const char* firmware;
        const char* software;
    };
    // Each case leaves one or both strings empty, and in each the button must stay hidden.
    for (const Case& c : {Case{"", "2.0.0.1"}, Case{"1.5", ""}, Case{"", ""}}) {
        SCOPED_TRACE(std::string(c.firmware) + "|" + c.software);
        emit uploader.latestVersion(QString::fromUtf8(c.firmware), QString::fromUtf8(c.software));
        EXPECT_TRUE(page->latestVersionButton()->isHidden());
    }
    emit uploader.latestVersion(QStringLiteral("1.5"), QStringLiteral("2.0.0.1"));
    EXPECT_FALSE(page->latestVersionButton()->isHidden());
    EXPECT_EQ(page->latestVersionButton()->text(), "Latest Firmware:1.5   Matching software:2.0.0.1");
    // The tooltip comes from the page's own maker address, so the check does not depend on what
    // that address is.
    EXPECT_EQ(page->latestVersionButton()->toolTip(), qInfoPage::makerWebAddress());
}

TEST_F(InfoTest, SoftwareResultsReachTheButtonAndTheDialog)
{
    SoftwareInfo none;
    // A default SoftwareInfo carries no version, which the page treats as "no update".
    emit uploader.softwareCheckResult(none);
    EXPECT_EQ(page->softwareUpdateButton()->text(), "No updates");
    EXPECT_FALSE(updater.isVisible()) << "no update: the dialog is told, not opened";

    SoftwareInfo newer;
    newer.version = QStringLiteral("1.0.0.4");
    // No notes address: the dialog shows text and the web engine stays unloaded.
    newer.url = QStringLiteral("http://127.0.0.1:1/kt9.deb");
    emit uploader.softwareCheckResult(newer);
    EXPECT_EQ(page->softwareUpdateButton()->text(), "New version:1.0.0.4");
    EXPECT_TRUE(updater.isVisible());
    updater.hide();
}

TEST_F(InfoTest, OnlineHelpLinkFollowsTheConfiguration)
{
    qAppModel::instance().setValue("online_help_info_url", QStringLiteral("http://wiki/info?a=1&b=2"));
    // Status 1 is a failed configuration. The help address is already set, yet the label stays
    // hidden.
    emit uploader.serverAddressStatus(1);
    EXPECT_TRUE(page->onlineHelpLabel()->isHidden()) << "a failed configuration changes nothing";
    emit uploader.serverAddressStatus(0);
    EXPECT_FALSE(page->onlineHelpLabel()->isHidden());
    // In the href the ampersand is escaped as &amp;, while the tooltip keeps the raw address.
    EXPECT_EQ(page->onlineHelpLabel()->text(), "<a href=\"http://wiki/info?a=1&amp;b=2\">OnLine Help</a>");
    EXPECT_EQ(page->onlineHelpLabel()->toolTip(), "http://wiki/info?a=1&b=2");

    // An empty address with a successful status hides the link again, so visibility follows the
    // configuration on every status.
    qAppModel::instance().setValue("online_help_info_url", QString());
    emit uploader.serverAddressStatus(0);
    EXPECT_TRUE(page->onlineHelpLabel()->isHidden());
}

TEST_F(InfoTest, DeviceRecordsReachTheModelAndTheCache)
{
    kel::GlobalDataCache& cache = kel::GlobalDataCache::instance();
    // Each byte is distinct (0xA0, 0xA1, ...), so a shifted, truncated or partial copy into the
    // cache fails the comparison.
    std::vector<uint8_t> record257(48);
    for (size_t i = 0; i < record257.size(); ++i)
        record257[i] = static_cast<uint8_t>(0xA0 + i);
    deliver(reply(cmd::DeviceRecord257, record257));
    const auto stored257 = cache.reply0257();
    EXPECT_TRUE(std::equal(stored257.begin(), stored257.end(), record257.begin()));
    // The expected record shows how the twelve bytes are read: 1,0,0,0 becomes 1, then
    // 0x10,0x20,0,0 becomes 0x2010, and four 0xFF bytes become 0xFFFFFFFF. These are three
    // little-endian 32-bit values.
    deliver(reply(cmd::DeviceRecord602, {1, 0, 0, 0, 0x10, 0x20, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(cache.reply0602(), (kel::GlobalDataCache::Reply0602{1, 0x2010, 0xFFFFFFFF}));

    deliver(reply(cmd::IdentityReply, identity("KT9-A-0042")));
    EXPECT_EQ(page->serialNumberLabel()->text(), "KT9-A-0042");
    // A device that fills the whole record leaves no zero byte.
    deliver(reply(cmd::IdentityReply, identity(std::string(36, 'Z'))));
    EXPECT_EQ(page->serialNumberLabel()->text(), QString(36, QLatin1Char('Z')));
}

TEST_F(InfoTest, RepliesOfTheWrongLengthAreLoggedAndIgnored)
{
    // A valid identity first gives the label a value, so a rejected reply can be seen to leave it
    // unchanged.
    deliver(reply(cmd::IdentityReply, identity("KT9-GOOD")));
    kel::GlobalDataCache& cache = kel::GlobalDataCache::instance();
    const auto before602 = cache.reply0602();
    // Log capture starts after the valid reply, so only the two rejected replies can produce the
    // length messages checked below.
    auto log = std::make_unique<kt9test::LogCapture>();
    // One byte short of the default identity size.
    deliver(reply(cmd::IdentityReply, identity("KT9-BAD", 35)));
    deliver(reply(cmd::DeviceRecord602, {9, 9, 9, 9}));
    EXPECT_EQ(page->serialNumberLabel()->text(), "KT9-GOOD");
    EXPECT_EQ(cache.reply0602(), before602);
    EXPECT_TRUE(log->contains("Ack Len:66,desire Len:67 ,ID = 0x02c9")) << log->text();
    EXPECT_TRUE(log->contains("Ack Len:35,desire Len:43 ,ID = 0x0602")) << log->text();
}

// ---------------------------------------------------------------- against an HTTP server

class InfoServerTest : public InfoTest {
protected:
    // The local server's configuration points the login, software, document and newsletter
    // addresses back at the same server. It also gives a fixed online help address. The uploader
    // fetches this configuration from request_xml_url, which is set last.
    InfoServerTest()
    {
        const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
        server.on("/config.xml",
                  kt9test::HttpFixture::Response{200, "<?xml version=\"1.0\"?><config>"
                                                      "<Login><Url>" +
                                                          base +
                                                          "/login</Url></Login>"
                                                          "<SoftInfo><Url>" +
                                                          base +
                                                          "/software</Url></SoftInfo>"
                                                          "<Doc><Url>" +
                                                          base +
                                                          "/doc</Url></Doc>"
                                                          "<NewsLetter><Url>" +
                                                          base +
                                                          "/news</Url></NewsLetter>"
                                                          "<WIKI_VEX><page_info>http://wiki/info</page_info></WIKI_VEX>"
                                                          "</config>"});
        server.on("/news", kt9test::HttpFixture::Response{200, "<news><code>0</code></news>"});
        server.on("/doc", kt9test::HttpFixture::Response{200, "<doc><code>0</code></doc>"});
        server.on("/software",
                  kt9test::HttpFixture::Response{200, "<software><code>0</code><latest><firmware>1.6</firmware>"
                                                      "<software>1.0.0.5</software></latest></software>"});
        qAppModel::instance().setValue("request_xml_url", server.url("/config.xml"));
    }
    // True only when no uploader slot still has a reply in flight. The tests use it to know that
    // every request sent has reached the server and been answered.
    bool allFinished() const
    {
        for (int slot = 0; slot < DataUploader::kSlotCount; ++slot)
            if (!uploader.isReplyFinished(slot))
                return false;
        return true;
    }
    // Counts the requests the server has received on one path so far.
    int count(const std::string& path) const { return static_cast<int>(server.requestsTo(path).size()); }

    kt9test::HttpFixture server;
};

TEST_F(InfoServerTest, WithTheConfigurationTheLoginButtonOpensTheLogin)
{
    ASSERT_TRUE(server.listening());
    uploader.fetchServerConfig();
    // Waiting for the configuration also lets its status reach the page, which is what shows the
    // help link.
    ASSERT_TRUE(waitFor([&] { return uploader.hasServerConfig(); }, kReplyTimeoutMs));
    EXPECT_FALSE(page->onlineHelpLabel()->isHidden()) << "the configuration's status shows the help link";
    page->loginButton()->click();
    EXPECT_EQ(loginsShown, 1);
    EXPECT_TRUE(tips.empty());
}

TEST_F(InfoServerTest, OnlyTheFirstLoginAsksForAnnouncementsDocumentsAndSoftware)
{
    ASSERT_TRUE(server.listening());
    uploader.fetchServerConfig();
    ASSERT_TRUE(waitFor([&] { return uploader.hasServerConfig() && allFinished(); }, kReplyTimeoutMs));
    // The session and user name are stored before the login signal, because the page reads them
    // from the model when it handles the signal.
    qAppModel::instance().setValue("ssid", QStringLiteral("S-1"));
    qAppModel::instance().setValue("currentloginUser", QStringLiteral("demo@example.com"));

    // Capture starts before the login, so the three "checking" messages can be found and their
    // order compared.
    auto log = std::make_unique<kt9test::LogCapture>();
    emit login.signal_LoginOK(0);
    EXPECT_EQ(page->currentUserLabel()->text(), "demo@example.com");
    EXPECT_EQ(page->loginButton()->text(), "Change User");
    EXPECT_FALSE(qInfoPage::loginFollowUpPending());
    ASSERT_TRUE(
        waitFor([&] { return count("/news") == 1 && count("/doc") == 1 && count("/software") == 1; }, kReplyTimeoutMs));
    ASSERT_TRUE(waitFor([&] { return allFinished(); }, kReplyTimeoutMs));
    const std::string out = log->text();
    const size_t news = out.find("checking announcements");
    const size_t docs = out.find("checking help documents");
    const size_t software = out.find("checking software");
    // The follow-up must ask for announcements, then help documents, then software, in that order.
    EXPECT_TRUE(news != std::string::npos && news < docs && docs < software && software != std::string::npos) << out;
    // The session stored above is sent along with the newsletter request.
    EXPECT_EQ(server.requestsTo("/news").front().field("ssid"), "S-1");
    // The firmware and software versions come from the /software reply and reach the button
    // through the uploader's latestVersion signal.
    EXPECT_EQ(page->latestVersionButton()->text(), "Latest Firmware:1.6   Matching software:1.0.0.5");

    qAppModel::instance().setValue("currentloginUser", QStringLiteral("other@example.com"));
    emit login.signal_LoginOK(0);
    EXPECT_EQ(page->currentUserLabel()->text(), "other@example.com");
    // The page answered the login in the emit (the label shows it), or in a
    // call it queued, which has run after this: a request it sent is then
    // in flight, and has reached the server once every reply has finished.
    ASSERT_TRUE(kt9test::waitForQueued(*page));
    ASSERT_TRUE(waitFor([&] { return allFinished(); }, kReplyTimeoutMs));
    // After a second login the counts are still one each, so the follow-up ran only once.
    EXPECT_EQ(count("/news"), 1);
    EXPECT_EQ(count("/doc"), 1);
    EXPECT_EQ(count("/software"), 1);
}

// ---------------------------------------------------------------- against the simulated gimbal

TEST(InfoOverSimulator, TheSerialNumberAndRecordsOfTheGimbalArrive)
{
    kt9test::TempHome home;
    kt9sim::DeviceProfile profile;
    profile.serialNumber = "KT9-SIM-424242";
    profile.record602 = {{7, 8, 9}};
    kt9test::SimGimbal gimbal;
    ASSERT_TRUE(gimbal.started());
    kt9sim::installParamHandlers(gimbal.sim(), profile);
    // The stored serial is cleared, so the label can only come to show the simulator's serial
    // through the reply.
    qAppModel::instance().setValue("sn", QString());
    qConnector connector;
    kel::SimpleDevIo channel;
    channel.addListener(&connector);
    CurrentChannel current{&channel};
    qInfoPageBase container;
    channel.onPortArrived(gimbal.path());
    // The page is entered only once the connection is up, so its identity request goes to the open
    // port.
    ASSERT_TRUE(waitFor([&] { return connector.isConnected(); }, kReplyTimeoutMs));

    container.enterPage();
    auto* serialLabel = container.findChild<QLabel*>("label_sn");
    ASSERT_NE(serialLabel, nullptr);
    ASSERT_TRUE(waitFor([&] { return serialLabel->text() == "KT9-SIM-424242"; }, kReplyTimeoutMs));
    // record602 holds 7, 8 and 9, so the third cached value becoming 9 shows that the simulator's
    // record has arrived.
    ASSERT_TRUE(waitFor([&] { return kel::GlobalDataCache::instance().reply0602()[2] == 9; }, kReplyTimeoutMs));
    const auto record257 = kel::GlobalDataCache::instance().reply0257();
    EXPECT_TRUE(std::equal(record257.begin(), record257.end(), profile.record257.begin()));
    // One entry into the tab sends exactly one identity request.
    EXPECT_EQ(gimbal->requestCount(cmd::ReadIdentity), 1u);
    container.leavePage();
    // The port is closed while the simulated gimbal still exists; the gimbal was declared before
    // the channel and is destroyed after it.
    channel.close();
}

} // namespace

#include "test_info.moc"
