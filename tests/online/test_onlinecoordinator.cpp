// The decisions behind the main window's error window, announcements and
// disabled-version notice, without a window: real doc trees and settings in
// a temporary home, and the real server client for its signals.

#include "online/onlinecoordinator.h"

#include "config/appsettings.h"
#include "config/language.h"
#include "config/qappmodel.h"
#include "model/devicesession.h"
#include "online/datauploader.h"
#include "support/logcapture.h"
#include "support/temphome.h"
#include "support/waitfor.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QSignalSpy>

#include <memory>

using kt9test::LogCapture;
using kt9test::TempHome;
using kt9test::waitFor;

namespace {

// Creates the parent folders first, because QFile does not create directories. Truncate lets a
// rewrite with shorter content leave no old tail. ASSERT_TRUE in this void helper returns only
// from the helper, not from the calling test.
void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// Each test gets a fresh TempHome, so doc trees and settings written by one test are gone for the
// next. The language lives in the process-wide qAppModel, so the fixture saves it and puts it back
// itself.
class CoordinatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Read before make() overwrites it, so TearDown can restore the value other tests in the
        // process expect.
        m_language = qAppModel::instance().value("language");
        make(QStringLiteral("en_US"));
    }
    void TearDown() override { qAppModel::instance().setValue("language", m_language); }

    /// A coordinator reading explanations in `language`.
    void make(const QString& language)
    {
        // The coordinator is built from a reference to *m_session. It is destroyed first so that
        // it never holds a session that is already gone.
        m_coordinator.reset();
        m_session.reset();
        // Written before the session and coordinator below are rebuilt, which is why tests change
        // language through make() and not through the setting alone.
        qAppModel::instance().setValue("language", language);
        // Data and program folders share the "program" folder of the temporary home, which holds
        // the installed docs. The user data folder is separate and holds the updated docs that
        // test 114 writes there.
        m_context.dataFolder = m_context.programFolder = m_home.file(QStringLiteral("program"));
        m_context.userDataFolder = m_home.userData();
        m_session = std::make_unique<DeviceSession>(m_context);
        m_coordinator = std::make_unique<OnlineCoordinator>(*m_session, m_context);
    }
    // For example, "en_US/errorcode/17.txt" becomes <home>/program/doc/en_US/errorcode/17.txt.
    QString installedDoc(const QString& name) const { return m_context.dataFolder + QStringLiteral("/doc/") + name; }

    TempHome m_home;
    QString m_language;
    AppContext m_context;
    std::unique_ptr<DeviceSession> m_session;
    std::unique_ptr<OnlineCoordinator> m_coordinator;
};

} // namespace

TEST_F(CoordinatorTest, ErrorExplanationLookedUpOncePerNewCode)
{
    // The first line is the title and the remaining lines are the text. The expectations below
    // show the trailing newline is dropped, and the line breaks between text lines are kept.
    writeFile(installedDoc("en_US/errorcode/17.txt"), "Motor stalled\nCheck the cable.\nTry again.\n");
    QSignalSpy reported(m_coordinator.get(), &OnlineCoordinator::errorReported);
    QSignalSpy explained(m_coordinator.get(), &OnlineCoordinator::errorExplained);
    QSignalSpy cleared(m_coordinator.get(), &OnlineCoordinator::errorCleared);

    m_coordinator->onShowErrorMessage(17);
    ASSERT_EQ(explained.count(), 1);
    EXPECT_EQ(explained.at(0).at(0).toString(), "Motor stalled");
    EXPECT_EQ(explained.at(0).at(1).toString(), "Check the cable.\nTry again.");
    EXPECT_EQ(reported.count(), 1);
    EXPECT_TRUE(m_coordinator->errorPending());

    // The same code again is reported again but not looked up again: errorReported rises to 2,
    // while errorExplained and errorLookups stay at 1.
    m_coordinator->onShowErrorMessage(17);
    EXPECT_EQ(reported.count(), 2) << "the error still stands";
    EXPECT_EQ(explained.count(), 1) << "the same code twice is explained once";
    EXPECT_EQ(m_coordinator->errorLookups(), 1);

    // Code 99 has no document, so the expected fallback is title "Error[99]" with text "None".
    m_coordinator->onShowErrorMessage(99);
    ASSERT_EQ(explained.count(), 2);
    EXPECT_EQ(explained.at(1).at(0).toString(), "Error[99]");
    EXPECT_EQ(explained.at(1).at(1).toString(), "None");

    // Code 0 clears the pending error but keeps lastErrorCode at 99. So the 99 that follows is
    // still treated as a repeat and brings no new explanation.
    m_coordinator->onShowErrorMessage(0);
    EXPECT_EQ(cleared.count(), 1);
    EXPECT_FALSE(m_coordinator->errorPending());
    EXPECT_EQ(m_coordinator->lastErrorCode(), 99) << "0 only takes the explanation away";
    m_coordinator->onShowErrorMessage(99);
    EXPECT_EQ(explained.count(), 2);

    // Another device's errors are news even when their codes repeat.
    m_coordinator->onConnectionChanged(true);
    m_coordinator->onShowErrorMessage(99);
    EXPECT_EQ(explained.count(), 2);
    m_coordinator->onConnectionChanged(false);
    EXPECT_FALSE(m_coordinator->errorPending());
    m_coordinator->onShowErrorMessage(99);
    EXPECT_EQ(explained.count(), 3);
    EXPECT_EQ(m_coordinator->errorLookups(), 3);
}

TEST_F(CoordinatorTest, ExplanationInTheLanguageFirstThenTheUsersEnglish)
{
    // For 17 there is no Chinese file, and the updated English file in user data wins over the
    // installed English one. For 18 the installed Chinese file exists and is used.
    make(QStringLiteral("zh_CN"));
    writeFile(installedDoc("en_US/errorcode/17.txt"), "Motor stalled\nCheck the cable.\n");
    writeFile(m_home.userData("doc/en_US/errorcode/17.txt"), "Motor overheated\nLet it cool down.\n");
    // Writes the Chinese text as UTF-8 bytes, which is how the expectations decode it with
    // fromUtf8.
    writeFile(installedDoc("zh_CN/errorcode/18.txt"), QString::fromUtf8("电机堵转\n检查线缆。\n").toUtf8());
    writeFile(installedDoc("en_US/errorcode/18.txt"), "Motor blocked\nCheck the cable.\n");
    struct Case {
        int code;
        const char* title;
        const char* text;
    };
    const Case cases[] = {
        {17, "Motor overheated", "Let it cool down."}, // no Chinese: the updated English one
        {18, "电机堵转", "检查线缆。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        m_coordinator->onShowErrorMessage(c.code);
        EXPECT_EQ(m_coordinator->errorTitle(), QString::fromUtf8(c.title));
        EXPECT_EQ(m_coordinator->errorText(), QString::fromUtf8(c.text));
    }

    // A language chosen now is the explanations' language at once.
    m_coordinator->chooseLanguage(QStringLiteral("en_US"));
    // Without this disconnection, 18 would be a repeat of the last code and would not be looked up
    // again in the new language.
    m_coordinator->onConnectionChanged(false);
    m_coordinator->onShowErrorMessage(18);
    EXPECT_EQ(m_coordinator->errorTitle(), "Motor blocked");
}

TEST_F(CoordinatorTest, ChosenLanguageIsStoredForTheNextStart)
{
    // The first expectation matches the whole captured log exactly. The second only checks
    // containment, since the log already holds the Chinese line.
    LogCapture logs;
    m_coordinator->chooseLanguage(QStringLiteral("zh_CN"));
    EXPECT_EQ(m_coordinator->languageName(), "zh_CN");
    // The setting stores the QLocale language value as an int. English is stored as
    // kEnglishLanguageCode, checked below.
    EXPECT_EQ(openSettings()->value(kSettingsLanguage).toInt(), int(QLocale::Chinese));
    EXPECT_EQ(logs.text(), "App set language : Chinese\n");

    m_coordinator->chooseLanguage(QStringLiteral("en_US"));
    EXPECT_EQ(openSettings()->value(kSettingsLanguage).toInt(), kEnglishLanguageCode);
    EXPECT_TRUE(logs.contains("App set language :English \n"));
}

// Whether an offered announcement is news, against the version the user
// chose not to see again.
TEST_F(CoordinatorTest, AnnouncementIsNewOnlyWhenNewerThanTheKeptOne)
{
    // An offer is new only when offered is greater than kept. A kept 0 means nothing is kept, and
    // a kept version newer than the offer also counts as not new.
    struct Case {
        const char* name;
        int kept;
        int offered;
        bool isNew;
    };
    const Case cases[] = {
        {"same as kept", 5, 5, false},
        {"newer", 5, 6, true},
        {"nothing kept", 0, 6, true},
        {"older than kept", 7, 6, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The kept version is written before a fresh spy is made, so each case counts from zero.
        // The offer carries url, version and isNew, and never touches the stored version.
        storeNewsVersion(c.kept);
        QSignalSpy offered(m_coordinator.get(), &OnlineCoordinator::announcementOffered);
        m_coordinator->onShowNewsLetter(QStringLiteral("http://news.example/a"), c.offered);
        ASSERT_EQ(offered.count(), 1);
        EXPECT_EQ(offered.at(0).at(0).toString(), "http://news.example/a");
        EXPECT_EQ(offered.at(0).at(1).toInt(), c.offered);
        EXPECT_EQ(offered.at(0).at(2).toBool(), c.isNew);
        EXPECT_EQ(storedNewsVersion(), c.kept) << "keeping it is the window's, as its box says";
    }

    QSignalSpy text(m_coordinator.get(), &OnlineCoordinator::announcementText);
    QSignalSpy offered(m_coordinator.get(), &OnlineCoordinator::announcementOffered);
    // An empty url with version 0 yields only the "No newsletter!" text and no offer.
    m_coordinator->onShowNewsLetter(QString(), 0);
    ASSERT_EQ(text.count(), 1);
    EXPECT_EQ(text.at(0).at(0).toString(), "No newsletter!");
    EXPECT_EQ(offered.count(), 0);
}

TEST_F(CoordinatorTest, DisabledVersionIsMarkedBeforeTheNoticeAndComesQueuedFromTheClient)
{
    // The running version is what isCurrentVersionEnabled checks and what the coordinator marks as
    // disabled.
    qAppModel::instance().setValue("software", "1.00");
    DataUploader client;
    m_coordinator->connectServerClient(client);
    bool markedFirst = false;
    QSignalSpy disabled(m_coordinator.get(), &OnlineCoordinator::softwareDisabled);
    // The lambda runs inside the softwareDisabled emission. It records whether the version was
    // already marked as disabled at that moment.
    QObject::connect(m_coordinator.get(), &OnlineCoordinator::softwareDisabled,
                     [&markedFirst] { markedFirst = !isCurrentVersionEnabled(); });

    emit client.currentVersionDisabled();
    // Delivery is queued, so nothing arrives during the emit. waitFor spins the event loop until
    // the signal lands.
    EXPECT_EQ(disabled.count(), 0) << "not inside the client's reply handler";
    ASSERT_TRUE(waitFor([&] { return disabled.count() == 1; }));
    EXPECT_TRUE(markedFirst);
    EXPECT_FALSE(isCurrentVersionEnabled()) << "stays disabled at the next start";
    markCurrentVersion(false);
}

TEST_F(CoordinatorTest, ServerClientAndLoginDialogServeTheSession)
{
    int logins = 0;
    // The login dialog's services first: the client's joining keeps them.
    m_coordinator->setLoginServices([] { return true; }, [&logins](bool) { ++logins; });
    DataUploader client;
    m_coordinator->connectServerClient(client);
    const OnlineServices& services = m_session->onlineServices();
    ASSERT_TRUE(services.loggedIn && services.showLogin);
    EXPECT_TRUE(services.loggedIn());
    EXPECT_TRUE(services.checkFirmware && services.fetchServerConfig && services.resetFirmwareChecks &&
                services.serverConfigAvailable);
    // A freshly made client has no server configuration yet.
    EXPECT_FALSE(services.serverConfigAvailable());

    // And the other way round.
    m_coordinator->setLoginServices([] { return false; }, [&logins](bool) { logins += 10; });
    EXPECT_TRUE(m_session->onlineServices().checkFirmware);
    EXPECT_FALSE(m_session->onlineServices().loggedIn());

    // The client's announcements come here.
    QSignalSpy text(m_coordinator.get(), &OnlineCoordinator::announcementText);
    // The count is checked right after the emit, so this forwarding is expected to be direct, not
    // queued.
    emit client.showNewsLetter(QString(), 0);
    EXPECT_EQ(text.count(), 1);
}
