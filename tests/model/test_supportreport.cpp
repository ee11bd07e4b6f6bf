// The support report's zip: its four files, what they say of a port and its
// traffic, and that no secret of the login reaches any of them.

#include "codec/commandids.h"
#include "config/appsettings.h"
#include "config/qappmodel.h"
#include "debug/log.h"
#include "link/simpledevio.h"
#include "model/supportreport.h"
#include "support/ptypair.h"
#include "support/temphome.h"
#include "support/waitfor.h"
#include "support/zipentries.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QSettings>

#include <map>

namespace {

// Each test gets a fresh TempHome. qAppModel is one process-wide instance, so TearDown blanks
// every model key these tests set before later tests read them.
class SupportReportTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        qAppModel& model = qAppModel::instance();
        // The keys are set to empty strings, which matches how the tests read an unset key.
        for (const char* key : {"email", "password", "ssid", "currentloginUser", "fw_mc", "loader_imu"})
            model.setValue(key, QString());
    }
    kt9test::TempHome home;
};

} // namespace

TEST_F(SupportReportTest, NoSecretReachesAnyFile)
{
    const QString typed = QStringLiteral("Hunter2-typed");
    // The digest is the hex MD5 of the typed password, and the test stores that form in the
    // settings. The report must leak neither the typed form nor the digest.
    const QString digest =
        QString::fromLatin1(QCryptographicHash::hash(typed.toLatin1(), QCryptographicHash::Md5).toHex());
    const QString email = QStringLiteral("alice.liu@example.org");
    const QString session = QStringLiteral("SSID-7f3a9c0e");
    qAppModel& model = qAppModel::instance();
    model.setValue("email", email);
    model.setValue("password", typed);
    model.setValue("ssid", session);
    model.setValue("currentloginUser", email);
    {
        // The settings object is scoped so that sync() has written the values before the report
        // reads them.
        const auto settings = openSettings();
        settings->setValue(QLatin1String(kSettingsEmail), email);
        settings->setValue(QLatin1String(kSettingsPassword), digest);
        settings->setValue(QLatin1String(kSettingsRemember), QStringLiteral("true"));
        settings->sync();
    }
    // Where a careless line could have put them.
    kel::log(kel::LogInfo, "Login", "login as %s with %s", qPrintable(email), qPrintable(typed));
    // Secrets are matched case-insensitively below, so the uppercased digest must be masked as
    // well.
    kel::log(kel::LogInfo, "Login", "digest %s session %s", qPrintable(digest.toUpper()), qPrintable(session));
    // This address was never set in the model or the settings, so masking cannot rely only on the
    // known login values.
    kel::log(kel::LogInfo, "Login", "someone.else@mail.example.com wrote");

    const QString zipPath = home.file(QStringLiteral("report.zip"));
    QString error;
    // Default inputs have no channel, which leaves nothing about a port for the report to
    // describe.
    ASSERT_TRUE(SupportReport(SupportReportInputs()).write(zipPath, &error)) << error.toStdString();
    const auto entries = kt9test::zipEntries(zipPath);
    ASSERT_EQ(entries.size(), 4u);
    for (const char* name : {"report.txt", "log.txt", "frames.txt", "doctor.txt"})
        EXPECT_EQ(entries.count(name), 1u) << name;
    for (const auto& [name, data] : entries) {
        SCOPED_TRACE(name);
        const QString text = QString::fromUtf8(data);
        // Each of the four entries is searched for each of the five secrets, ignoring case.
        for (const QString& secret : {typed, digest, email, session, QStringLiteral("someone.else@mail.example.com")})
            EXPECT_FALSE(text.contains(secret, Qt::CaseInsensitive)) << secret.toStdString();
    }
    const QString log = QString::fromUtf8(entries.at("log.txt"));
    // Lines that carried secrets stay in the log, with each secret replaced by (hidden).
    EXPECT_TRUE(log.contains(QStringLiteral("login as (hidden) with (hidden)"))) << "the lines stay, their secrets go";
    const QString report = QString::fromUtf8(entries.at("report.txt"));
    EXPECT_TRUE(report.contains(QStringLiteral("remember = true")));
    // Settings are listed with their values, except the password, whose value is replaced by (left
    // out).
    EXPECT_TRUE(report.contains(QStringLiteral("Password = (left out)")));
}

TEST_F(SupportReportTest, DescribesThePortItsTrafficAndTheModules)
{
    // PtyPair gives a pseudo-terminal, and onPortArrived opens its slave end, so the report has a
    // real open port and real traffic to describe.
    kt9test::PtyPair pty;
    ASSERT_TRUE(pty.valid());
    kel::SimpleDevIo channel;
    channel.onPortArrived(pty.slavePath());
    ASSERT_TRUE(channel.isOpen());
    // This command leaves one write in the channel's frame record; framesText must list it with
    // its ok result.
    channel.sendCommand(kel::cmd::ReadVersions);
    qAppModel::instance().setValue("fw_mc", QStringLiteral("1.5"));
    qAppModel::instance().setValue("loader_imu", QStringLiteral("2.1"));

    SupportReportInputs inputs;
    inputs.channel = &channel;
    inputs.lastErrorCode = 17;
    inputs.errorTitle = QStringLiteral("Motor blocked");
    inputs.note = QStringLiteral("written for the test");
    // With scanning off, the doctor does not probe the machine's ports. The environment port names
    // a path that does not exist, which is what the doctor's advice must point out.
    inputs.doctor.scanSystemPorts = false;
    inputs.doctor.environmentPort = "/dev/kt9-not-here";
    const SupportReport report(inputs);
    // The texts are read after close() and must still show the path and traffic from while the
    // port was open.
    channel.close();

    const QString text = report.reportText();
    for (const QString& expected :
         {QStringLiteral("path           : ") + QString::fromStdString(pty.slavePath()),
          QStringLiteral("Main Controller (module 1): firmware 1.5"), QStringLiteral("IMU (module 2)"),
          QStringLiteral("code           : 17"), QStringLiteral("title          : Motor blocked"),
          QStringLiteral("note             : written for the test"), QStringLiteral("state          : no gimbal")})
        EXPECT_TRUE(text.contains(expected)) << expected.toStdString() << "\n" << text.toStdString();
    EXPECT_TRUE(report.framesText().contains(QStringLiteral(" W 0x02C0 30 ok\n"))) << report.framesText().toStdString();
    EXPECT_TRUE(report.doctorText().contains(QStringLiteral("Advice: KT9_PORT names /dev/kt9-not-here")))
        << report.doctorText().toStdString();
}

TEST_F(SupportReportTest, AFileThatCannotBeWrittenIsSaidAndLeavesNothing)
{
    SupportReportInputs inputs;
    inputs.doctor.scanSystemPorts = false;
    const SupportReport report(inputs);
    // The folders do not exist, so write() must fail and report the error.
    const QString missingFolder = home.file(QStringLiteral("no/such/folder/report.zip"));
    QString error;
    EXPECT_FALSE(report.write(missingFolder, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("cannot write ") + missingFolder)) << error.toStdString();
    // A failed write leaves no file at the target path.
    EXPECT_FALSE(QFile::exists(missingFolder));

    // An existing report is replaced whole.
    const QString path = home.file(QStringLiteral("again.zip"));
    // A file that is not a zip already sits at the target path.
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old and not a zip");
    old.close();
    ASSERT_TRUE(report.write(path, &error)) << error.toStdString();
    EXPECT_EQ(kt9test::zipEntries(path).size(), 4u);
    // After the replacement, no leftover file with the .part suffix remains beside the report.
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".part")));
}
