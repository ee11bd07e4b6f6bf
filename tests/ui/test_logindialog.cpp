// The login dialog against a real HTTP server on 127.0.0.1, shown on the
// offscreen platform. Its modal showing has no nested event loop, so the
// tests drive it like a user and wait for the server's answers.
#include "config/appsettings.h"
#include "config/qappmodel.h"
#include "online/credentialstore.h"
#include "ui/qlogin.h"

#include "support/httpfixture.h"
#include "support/temphome.h"
#include "support/waitfor.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTimer>

using kt9test::HttpFixture;
using kt9test::TempHome;
using kt9test::waitFor;

namespace {

// Each test builds a fresh qLogin in SetUp, points it at a local HTTP fixture whose /login answer
// it chooses with server.on, and fills the e-mail and password fields through the named children
// before clicking login. It then polls with waitFor until the dialog shows again, reports a login,
// or emits a signal. The fixture records every request, so tests count requests before and after
// an action to prove what was sent and what was not. The settings the credential store writes are
// read back through openSettings to check what a remembered login leaves behind.
constexpr char kTyped[] = "secret-pass";
// The value the login request's password field must carry for kTyped; the remember-me test expects
// this same value in the stored settings, and the stored-account test uses it as the remembered
// password.
constexpr char kTypedDigest[] = "591fac3e56ffbdc6f310c1b646050c09";
// Upper bound, in milliseconds, handed to every waitFor that waits on the server or the dialog.
constexpr int kWaitMs = 15000;

// Members are built in declaration order, so the temporary home and the server exist before SetUp
// creates the dialog, and the dialog is destroyed first.
class LoginDialogTest : public ::testing::Test {
protected:
    // The qAppModel singleton outlives each test, so the login URL, series, language and both link
    // URLs are set again every time before the dialog is created with a new settings credential
    // store.
    void SetUp() override
    {
#ifdef KT9_TSAN_BUILD
        // The login state's threads are checked in the online tests; here
        // only painting would be, by Qt's image threads.
        GTEST_SKIP() << "shows the dialog: Qt's image thread pool is invisible to ThreadSanitizer";
#endif
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        // Every later step talks to this server, so a fixture that failed to listen ends the test
        // here.
        ASSERT_TRUE(server.listening());
        qAppModel& model = qAppModel::instance();
        model.setValue("login_server_url", server.url("/login"));
        model.setValue("series", QStringLiteral("KT9"));
        model.setValue("language", QStringLiteral("en_US"));
        // Empty register and forgotten-password URLs are the starting point
        // LinksFollowTheServerConfiguration compares the labels' built-in texts against.
        model.setValue("reg_server_url", QString());
        model.setValue("forget_password_url", QString());
        dialog = std::make_unique<qLogin>(nullptr, makeSettingsCredentialStore());
    }

    template <typename T>
    T* child(const char* name)
    {
        // A missing name is recorded as a non-fatal failure naming the widget, and the null
        // pointer is still returned to the caller.
        T* found = dialog->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QLineEdit* email()
    {
        return child<QLineEdit>("lineEditEmail");
    }
    QLineEdit* password()
    {
        return child<QLineEdit>("lineEditPassword");
    }
    QCheckBox* keep()
    {
        return child<QCheckBox>("checkBoxKeep");
    }
    QLabel* message()
    {
        return child<QLabel>("label_MSG");
    }
    QPushButton* loginButton()
    {
        return child<QPushButton>("pushButtonLogin");
    }

    // The click returns before the server answers: right after it the dialog is hidden and
    // disabled, which is why callers follow it with waitFor.
    void typeAndLogin(const QString& address, const QString& typed)
    {
        dialog->showLoginDlg();
        email()->setText(address);
        password()->setText(typed);
        loginButton()->click();
    }

    // True only when all four inputs are enabled; a login in flight reads false here, and an
    // answered or refused one reads true again.
    bool inputsEnabled()
    {
        return email()->isEnabled() && password()->isEnabled() && keep()->isEnabled() && loginButton()->isEnabled();
    }

    TempHome home;
    HttpFixture server;
    std::unique_ptr<qLogin> dialog;
};

// No /login answer is configured during the two refusal cases, so only the final marker login can
// account for the single request checked at the end.
TEST_F(LoginDialogTest, EmptyFieldsAreRefusedAndNothingIsSent)
{
    const struct {
        const char* name;
        const char* address;
        const char* typed;
        const char* text;
        // The object name of the child that must hold focus after the refusal, always the field
        // left empty.
        const char* focused;
    } cases[] = {
        {"no e-mail", "", kTyped, "Please input your E-mail!", "lineEditEmail"},
        {"no password", "pilot@example.org", "", "Please input your password!", "lineEditPassword"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        typeAndLogin(QString::fromLatin1(c.address), QString::fromLatin1(c.typed));
        EXPECT_EQ(message()->text(), c.text);
        ASSERT_NE(dialog->focusWidget(), nullptr);
        EXPECT_EQ(dialog->focusWidget()->objectName(), c.focused);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_TRUE(inputsEnabled());
        // Typing again clears the complaint.
        email()->setText(email()->text() + QLatin1Char('x'));
        EXPECT_TRUE(message()->text().isEmpty());
    }
    // A complete login as a marker: once it is answered, anything the
    // refused ones had sent would have reached the server before it.
    server.on("/login", HttpFixture::xml("<login><code>S-1</code></login>"));
    typeAndLogin(QStringLiteral("pilot@example.org"), QString::fromLatin1(kTyped));
    // isLoggedIn turning true means the marker request was answered, so every earlier request has
    // been recorded.
    ASSERT_TRUE(waitFor([&] { return dialog->isLoggedIn(); }, kWaitMs));
    const auto requests = server.requests();
    // Exactly one request, the marker's; a refused case that sent anything would make this two or
    // three.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].field("email"), "pilot@example.org");
}

// Four cases map an error_code to its message, an unknown code being echoed after a fixed prefix;
// the last gives an empty body, which the dialog reports as a network failure.
TEST_F(LoginDialogTest, ARefusedLoginReopensTheDialogWithTheError)
{
    const struct {
        const char* body;
        const char* text;
    } cases[] = {
        {"<login><code>0</code><error_code>3001</error_code></login>", "User name or password does not match!"},
        {"<login><code>0</code><error_code>1002</error_code></login>",
         "Accounts need to activate,please check you mailbox and activate it!"},
        {"<login><code>0</code><error_code>4002</error_code></login>", "Server is busy, please try again later!"},
        {"<login><code>0</code><error_code>77</error_code></login>", "Undefined error message:77"},
        {"", "Network error, can not connect to the server!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        server.on("/login", HttpFixture::xml(c.body));
        // The fixture keeps the earlier cases' requests, so counting before each case keeps the
        // checks per case.
        const size_t before = server.requestsTo("/login").size();
        typeAndLogin(QStringLiteral("pilot@example.org"), QString::fromLatin1(kTyped));
        // Before any answer, the dialog is already hidden and its inputs disabled.
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_FALSE(inputsEnabled());

        // A refused login shows the dialog again; its reappearance is what the test waits on.
        ASSERT_TRUE(waitFor([&] { return dialog->isVisible(); }, kWaitMs));
        EXPECT_EQ(message()->text(), QStringLiteral("Error:") + QString::fromLatin1(c.text));
        // After a refusal the password field is emptied while the address is kept.
        EXPECT_TRUE(password()->text().isEmpty());
        EXPECT_EQ(email()->text(), "pilot@example.org");
        EXPECT_TRUE(inputsEnabled());
        EXPECT_FALSE(dialog->isLoggedIn());

        // The server sees the digest, never what was typed.
        const auto requests = server.requestsTo("/login");
        ASSERT_EQ(requests.size(), before + 1);
        EXPECT_EQ(requests.back().field("password"), kTypedDigest);
        // Searching the whole raw body, not only the password field, catches the typed text
        // appearing anywhere in the request.
        EXPECT_EQ(requests.back().body.find(kTyped), std::string::npos);
    }
}

// Checking keep before logging in makes the dialog store the address, the password value the
// server saw and the remember flag, which the settings reads at the end confirm.
TEST_F(LoginDialogTest, ASuccessfulLoginWithRememberMeIsAcceptedAndStored)
{
    server.on("/login", HttpFixture::xml("<login><code>S-42</code></login>"));
    QSignalSpy loginOk(dialog.get(), &qLogin::signal_LoginOK);
    QSignalSpy accepted(dialog.get(), &QDialog::accepted);
    dialog->showLoginDlg();
    // showLoginDlg runs again inside typeAndLogin, and the check state set here must survive that
    // second call.
    keep()->setChecked(true);
    typeAndLogin(QStringLiteral("pilot@example.org"), QString::fromLatin1(kTyped));

    ASSERT_TRUE(waitFor([&] { return loginOk.count() == 1; }, kWaitMs));
    // The signal's argument tells which path logged in; a button click reports kButtonLogin.
    EXPECT_EQ(loginOk.at(0).at(0).toInt(), LoginClient::kButtonLogin);
    EXPECT_EQ(accepted.count(), 1);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(dialog->isLoggedIn());
    // The ssid is the code element of the server's answer, here S-42.
    EXPECT_EQ(qAppModel::instance().value("ssid"), "S-42");
    EXPECT_EQ(qAppModel::instance().value("currentloginUser"), "pilot@example.org");

    const auto settings = openSettings();
    EXPECT_EQ(settings->value(kSettingsRemember).toString(), "true");
    EXPECT_EQ(settings->value(kSettingsEmail).toString(), "pilot@example.org");
    EXPECT_EQ(settings->value(kSettingsPassword).toString(), kTypedDigest);
}

// Two stored accounts: one with a three-character password, which sends nothing and opens the
// dialog, and one with the remembered value, which logs in without a click.
TEST_F(LoginDialogTest, TheStoredAccountLogsInOrTheDialogOpens)
{
    server.on("/login", HttpFixture::xml("<login><code>AUTO</code></login>"));
    const struct {
        const char* name;
        const char* password;
        bool logsIn;
    } cases[] = {
        {"password of three characters", "abc", false},
        {"remembered digest", kTypedDigest, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // The block ends the settings object's life before the new dialog reads the same keys.
            const auto settings = openSettings();
            settings->setValue(kSettingsRemember, QStringLiteral("true"));
            settings->setValue(kSettingsEmail, QStringLiteral("pilot@example.org"));
            settings->setValue(kSettingsPassword, QString::fromLatin1(c.password));
        }
        // A new dialog reads the account just stored; the reassignment destroys the previous test
        // case's dialog.
        dialog = std::make_unique<qLogin>(nullptr, makeSettingsCredentialStore());
        QSignalSpy loginOk(dialog.get(), &qLogin::signal_LoginOK);
        const size_t before = server.requestsTo("/login").size();
        // The configuration arrived: the main window's automatic login.
        dialog->doAutoLogin(0);
        // Either outcome ends the wait: the dialog showing for a refused stored account, or the
        // login signal for an accepted one.
        ASSERT_TRUE(waitFor([&] { return dialog->isVisible() || loginOk.count() > 0; }, kWaitMs));
        EXPECT_EQ(dialog->isVisible(), !c.logsIn);
        EXPECT_EQ(dialog->isLoggedIn(), c.logsIn);
        // A stored account that does not log in must not reach the server at all.
        EXPECT_EQ(server.requestsTo("/login").size(), before + (c.logsIn ? 1 : 0));
        if (c.logsIn) {
            EXPECT_EQ(loginOk.at(0).at(0).toInt(), LoginClient::kAutomaticLogin);
            EXPECT_TRUE(keep()->isChecked());
            // Logged in: a later configuration does not log in again. A stored
            // login would read its password on a later pass, queued before
            // this marker; by the marker it would have been sent.
            dialog->doAutoLogin(0);
            bool passed = false;
            // A zero-delay timer queued after the second doAutoLogin; once it has run, the events
            // that call queued before it have run too.
            QTimer::singleShot(0, dialog.get(), [&] { passed = true; });
            ASSERT_TRUE(waitFor([&] { return passed; }, kWaitMs));
            // Nothing in flight and no new request: the second configuration was ignored.
            EXPECT_FALSE(dialog->client().isPending());
            EXPECT_EQ(server.requestsTo("/login").size(), before + 1);
        }
    }
}

// Cancel emits loginCanceled and rejects the dialog synchronously, with no server involved.
TEST_F(LoginDialogTest, CancelRejectsAndTellsTheMainWindow)
{
    QSignalSpy canceled(dialog.get(), &qLogin::loginCanceled);
    dialog->showLoginDlg();
    child<QPushButton>("pushButtonCancel")->click();
    EXPECT_EQ(canceled.count(), 1);
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_FALSE(dialog->isVisible());
}

TEST_F(LoginDialogTest, LinksFollowTheServerConfiguration)
{
    QLabel* reg = child<QLabel>("label_Register");
    // With empty URLs from SetUp, showLoginDlg must leave this built-in text unchanged.
    const QString builtIn = reg->text();
    dialog->showLoginDlg();
    EXPECT_EQ(reg->text(), builtIn);

    qAppModel::instance().setValue("reg_server_url", QStringLiteral("http://127.0.0.1/reg"));
    qAppModel::instance().setValue("forget_password_url", QStringLiteral("http://127.0.0.1/forgot"));
    dialog->showLoginDlg();
    // Each link is an anchor with the URL in href, and the register label carries the same URL as
    // its tool tip.
    EXPECT_EQ(reg->text(), "<a href=\"http://127.0.0.1/reg\" >Register</a>");
    EXPECT_EQ(reg->toolTip(), "http://127.0.0.1/reg");
    EXPECT_EQ(child<QLabel>("label_Forget")->text(), "<a href=\"http://127.0.0.1/forgot\" >Forgot?</a>");

    // A configuration that breaks out of the attribute stays inside it, and
    // an address that is no web page is no link.
    qAppModel::instance().setValue("reg_server_url", QStringLiteral("http://127.0.0.1/reg\"><img src=x>"));
    // A file URL is not linked: the forgotten-password label falls back to plain text with an
    // empty tool tip.
    qAppModel::instance().setValue("forget_password_url", QStringLiteral("file:///etc/passwd"));
    dialog->showLoginDlg();
    EXPECT_FALSE(reg->text().contains("<img")) << reg->text().toStdString();
    EXPECT_FALSE(reg->text().contains("\">")) << reg->text().toStdString();
    // The quote, angle brackets and space come out percent-encoded, so the href attribute ends
    // only where the label's own markup ends it.
    EXPECT_TRUE(reg->text().startsWith("<a href=\"http://127.0.0.1/reg%22%3E%3Cimg%20src=x%3E\""))
        << reg->text().toStdString();
    EXPECT_EQ(child<QLabel>("label_Forget")->text(), "Forgot?");
    EXPECT_EQ(child<QLabel>("label_Forget")->toolTip(), "");
}

} // namespace
