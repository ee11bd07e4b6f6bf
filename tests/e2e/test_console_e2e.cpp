// The debug console as the bench engineer uses it: kt9-assistant in debug
// mode with its standard input on a pipe, against the simulated gimbal.

#include "support/simfixture.h"
#include "support/temphome.h"
#include "support/waitfor.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

using kt9test::TempHome;
using kt9test::waitFor;

namespace {

const QString kAssistant = QStringLiteral(KT9_ASSISTANT);

void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// Waits until the output holds `text` after `from`; its position, or -1.
qsizetype waitForText(QProcess& process, QByteArray& output, const char* text, qsizetype from = 0)
{
    waitFor(
        [&] {
            output += process.readAll();
            return output.indexOf(text, from) >= 0;
        },
        15000);
    return output.indexOf(text, from);
}

} // namespace

TEST(ConsoleProcess, CommandsOnAPipeAgainstTheSimulator)
{
    TempHome home;
    writeFile(home.file("mode.txt"), "ac08127c78dd4c5df1a405e9fbc0a583\n");
    // The second line names a command with the wrong number of words; the
    // third is no command, so the shell runs it.
    writeFile(home.file("list.txt"), "getcrc\nquery 1 2\ntrue\n");
    kt9test::SimGimbal gimbal;
    ASSERT_TRUE(gimbal.started());

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("KT9_PORT", QString::fromStdString(gimbal.path()));
    env.insert("LANG", "C.UTF-8");
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(home.path());
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(kAssistant, {home.file("list.txt")});
    ASSERT_TRUE(process.waitForStarted(5000));
    QByteArray out;

    // The list runs before the main window opens.
    const qsizetype error = waitForText(process, out, "[   2]Error command : query 1 2\n");
    ASSERT_GE(error, 0) << out.constData();
    const QByteArray trueLine = "true" + QByteArray(72, ' ') + "OK!\n";
    EXPECT_GE(waitForText(process, out, trueLine.constData()), 0) << out.constData();
    const qsizetype windowShown = waitForText(process, out, "splash closed");
    ASSERT_GE(windowShown, 0) << out.constData();
    EXPECT_LT(error, windowShown);

    process.write("help\n");
    // The last line in name order ends the listing.
    ASSERT_GE(waitForText(process, out, "showall      [ 0] : \n"), 0) << out.constData();
    const qsizetype help = out.indexOf("addparser    [ 1] : addparser [file]\n");
    ASSERT_GE(help, 0);
    EXPECT_LT(help, out.indexOf("run          [ 1] : run command list\n", help));
    EXPECT_LT(out.indexOf("run          [ 1]", help), out.indexOf("showall      [ 0] : \n", help));

    process.write("query 101\nquery 0x2E5\n");
    EXPECT_TRUE(waitFor([&] { return gimbal->requestCount(0x0065) == 1 && gimbal->requestCount(0x02E5) == 1; }, 15000));

    process.write("setcrc 0x34\nenablecrc off\ngetcrc\nsetcrc 18\nenablecrc on\nioecho off\nclose\n");
    EXPECT_GE(waitForText(process, out, "current crc 34, off"), 0) << out.constData();
    EXPECT_GE(waitForText(process, out, "Close ok!\n"), 0) << out.constData();
    const uint64_t before = gimbal->requestCount(0x0066);
    process.write("open\nquery 102\n");
    EXPECT_TRUE(waitFor([&] { return gimbal->requestCount(0x0066) == before + 1; }, 15000));

    // "quit" ends the console: later lines go unread; the program runs on.
    // The three lines come in one read, run one after another: a "getcrc"
    // run after "quit" would print right behind the first one's answer,
    // long before the program has handled its termination.
    out += process.readAll();
    const qsizetype beforeQuit = out.size();
    process.write("getcrc\nquit\ngetcrc\n");
    const qsizetype marker = waitForText(process, out, "current crc", beforeQuit);
    ASSERT_GE(marker, beforeQuit) << out.constData();
    EXPECT_EQ(process.state(), QProcess::Running);
    process.terminate();
    ASSERT_TRUE(waitFor([&] { return process.state() == QProcess::NotRunning; }, 15000)) << out.constData();
    out += process.readAll();
    EXPECT_EQ(out.indexOf("current crc", marker + 1), -1) << out.constData();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << out.constData();
}
