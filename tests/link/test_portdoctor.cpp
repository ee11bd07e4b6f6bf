// The connection doctor against pseudo-terminals and files, and the frame
// record the support report lists.

#include "codec/commandids.h"
#include "link/framerecord.h"
#include "link/portdoctor.h"
#include "link/simpledevio.h"
#include "linktestutil.h"
#include "support/ptypair.h"
#include "support/temphome.h"
#include "support/waitfor.h"

#include <gtest/gtest.h>

#include <QFile>

#include <csignal>
#include <cstring>
#include <fstream>
#include <regex>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

using namespace kel;
using kt9test::PtyPair;

namespace {

// Runs the doctor on one path, given as if named by the environment and with the system-port scan
// off, so each case expects exactly one finding: the named port.
DoctorFindings doctorOn(const std::string& path)
{
    DoctorOptions options;
    options.environmentPort = path;
    options.scanSystemPorts = false;
    return runPortDoctor(options);
}

// A child that opens `path`, takes the port as the program does (lock and
// exclusive mode), says so through a pipe and waits to be killed.
pid_t startHolder(const std::string& path, const char* name)
{
    // The pipe carries one byte from the child: 1 when it could open and lock the path, 0
    // otherwise.
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    const pid_t pid = ::fork();
    // In the child, PR_SET_NAME sets the short command name that the doctor should report as the
    // holder's command; Linux keeps at most 15 bytes, and "kt9-holder" fits.
    if (pid == 0) {
        ::prctl(PR_SET_NAME, name);
        // O_NONBLOCK keeps the open from waiting on the terminal, and O_NOCTTY keeps the pty from
        // becoming the child's controlling terminal.
        const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        // With LOCK_NB, flock fails at once instead of waiting when another process already holds
        // the lock.
        const char ok = (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) ? 1 : 0;
        if (fd >= 0)
            ::ioctl(fd, TIOCEXCL);
        [[maybe_unused]] ssize_t n = ::write(ready[1], &ok, 1);
        // The child never returns into the test. It sleeps until it is killed, so the caller must
        // kill and reap any pid returned.
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char ok = 0;
    // The parent closed its write end first, so read returns 0 if the child dies before writing. A
    // crashed child then counts as not started instead of hanging the test.
    const bool started = pid > 0 && ::read(ready[0], &ok, 1) == 1 && ok == 1;
    ::close(ready[0]);
    // A child that started but reported failure is killed and reaped here, so no stray process
    // keeps the pty.
    if (!started && pid > 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return -1;
    }
    return pid;
}

} // namespace

TEST(PortDoctor, SaysWhatIsWrongWithTheNamedPath)
{
    kt9test::TempHome home;
    PtyPair pty;
    ASSERT_TRUE(pty.valid());
    // A regular file in the temporary home. It exists, but it must be reported as not a serial
    // port.
    const std::string plainFile = home.path().toStdString() + "/notes.txt";
    std::ofstream(plainFile) << "not a port\n";
    struct Case {
        const char* what;
        std::string path;
        bool exists;
        bool usable;
        const char* advice;
    };
    // Each row pairs a path with what the doctor must say: whether it exists, whether it is
    // usable, and a phrase the one-line advice must contain.
    const Case cases[] = {
        {"missing path", "/dev/kt9-no-such-port", false, false, "does not exist"},
        {"plain file", plainFile, true, false, "is not a serial port"},
        {"free pty", pty.slavePath(), true, true, "can be opened"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DoctorFindings findings = doctorOn(c.path);
        ASSERT_EQ(findings.ports.size(), 1u);
        const PortFinding& port = findings.ports[0];
        EXPECT_TRUE(port.namedByEnvironment);
        EXPECT_EQ(port.exists, c.exists);
        EXPECT_EQ(port.usable(), c.usable);
        // With only the named port examined, the overall verdict must equal that port's own.
        EXPECT_EQ(findings.gimbalUsable(), c.usable);
        EXPECT_NE(findings.advice.find(c.advice), std::string::npos) << findings.advice;
        EXPECT_EQ(findings.advice.find('\n'), std::string::npos) << "one line of advice";
        const std::string text = findings.text();
        // The report text names the port together with the environment variable it came from, and
        // repeats the advice after "Advice: ".
        EXPECT_NE(text.find("Port " + c.path + " (KT9_PORT)"), std::string::npos) << text;
        EXPECT_NE(text.find("Advice: " + findings.advice), std::string::npos) << text;
    }
}

TEST(PortDoctor, NamesTheProcessThatHoldsThePort)
{
    PtyPair pty;
    ASSERT_TRUE(pty.valid());
    const pid_t holder = startHolder(pty.slavePath(), "kt9-holder");
    ASSERT_GT(holder, 0);
    // The doctor runs while the holder still has the port; the holder is killed and reaped only
    // afterwards.
    const DoctorFindings findings = doctorOn(pty.slavePath());
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);

    ASSERT_EQ(findings.ports.size(), 1u);
    const PortFinding& port = findings.ports[0];
    EXPECT_TRUE(port.held);
    EXPECT_FALSE(port.usable());
    ASSERT_FALSE(port.holders.empty());
    EXPECT_EQ(port.holders[0].pid, holder);
    // The command must match the name the holder set with PR_SET_NAME.
    EXPECT_EQ(port.holders[0].command, "kt9-holder");
    const std::string named = "process " + std::to_string(holder) + " (kt9-holder)";
    EXPECT_NE(findings.advice.find(named), std::string::npos) << findings.advice;
    // The padding in "held by           : " is part of the expected report layout, so changing the
    // label width breaks this check.
    EXPECT_NE(findings.text().find("held by           : " + named), std::string::npos) << findings.text();
}

// Needs root to become a user without rights; the user exists for this test
// only (an id no account has), so nothing of the machine is changed.
TEST(PortDoctor, TellsAUserWithoutRightsWhichGroupOwnsThePort)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "becoming another user needs root";
    PtyPair pty;
    ASSERT_TRUE(pty.valid());
    // Takes the first uid from 61000 that has no account, stopping at 62000. The groups are found
    // the same way, with the user's group starting just above the port's.
    uid_t uid = 61000;
    while (::getpwuid(uid) && uid < 62000)
        ++uid;
    gid_t portGroup = 61000;
    while (::getgrgid(portGroup) && portGroup < 62000)
        ++portGroup;
    gid_t userGroup = portGroup + 1;
    while (::getgrgid(userGroup) && userGroup < 62001)
        ++userGroup;
    // The pty goes to root and the new group with mode 0660, so only root and members of that
    // group may open it.
    ASSERT_EQ(::chown(pty.slavePath().c_str(), 0, portGroup), 0);
    ASSERT_EQ(::chmod(pty.slavePath().c_str(), 0660), 0);

    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        std::string answer = "failed to drop rights";
        // Supplementary groups are dropped and the gid is set before the uid, because after setuid
        // the process can no longer change its groups.
        if (::setgroups(0, nullptr) == 0 && ::setgid(userGroup) == 0 && ::setuid(uid) == 0) {
            const DoctorFindings findings = doctorOn(pty.slavePath());
            const PortFinding& p = findings.ports.at(0);
            // The child reports through the pipe as open or refused, errno, group, in or out, and
            // the advice, all separated by '|'.
            answer = std::string(p.mayOpen ? "open" : "refused") + "|" + std::to_string(p.openError) + "|" + p.group +
                     "|" + (p.inGroupNow ? "in" : "out") + "|" + findings.advice;
        }
        [[maybe_unused]] ssize_t n = ::write(report[1], answer.data(), answer.size());
        ::_exit(0);
    }
    ::close(report[1]);
    std::string answer;
    char buffer[1024];
    ssize_t n;
    // Reads until the child closes its end by exiting, since the answer may arrive in several
    // pieces.
    while ((n = ::read(report[0], buffer, sizeof buffer)) > 0)
        answer.append(buffer, static_cast<size_t>(n));
    ::close(report[0]);
    ::waitpid(child, nullptr, 0);

    const std::string group = std::to_string(portGroup); // no name: the group is the test's too
    // The nested finds cut the answer at its third '|'. With port group 61000,
    // "refused|<EACCES>|61000|out|You may not ..." becomes "refused|<EACCES>|61000".
    EXPECT_EQ(answer.substr(0, answer.find('|', answer.find('|', answer.find('|') + 1) + 1)),
              "refused|" + std::to_string(EACCES) + "|" + group)
        << answer;
    EXPECT_NE(answer.find("|out|"), std::string::npos) << answer;
    EXPECT_NE(answer.find("You may not open " + pty.slavePath()), std::string::npos) << answer;
    EXPECT_NE(answer.find("join the group " + group), std::string::npos) << answer;
}

TEST(FrameRecord, KeepsTheLatestFramesEachWayDescribedInOrder)
{
    FrameRecord record;
    // The written frame gets its checksum so that it is recorded as "ok".
    auto written = makeFrame(cmd::ReadVersions);
    fillChecksum(written.data(), static_cast<int>(written.size()));
    const auto reply = kt9test::replyFrame(cmd::VersionsReply, std::vector<uint8_t>(16, 0));
    // Ten more writes than the record keeps, so the oldest ten must be dropped.
    for (size_t i = 0; i < FrameRecord::kFramesEachWay + 10; ++i)
        record.record(FrameRecord::Direction::Written, written.data(), written.size());
    // Received frames are kept from their length field on, as the channel has them.
    record.record(FrameRecord::Direction::Received, reply.data() + kLeadInSize, reply.size() - kLeadInSize);
    std::vector<uint8_t> damaged(reply.begin() + kLeadInSize, reply.end());
    // Flipping every bit of the last byte makes the checksum check fail, so this copy is recorded
    // as "crc-error".
    damaged.back() ^= 0xFF;
    record.record(FrameRecord::Direction::Received, damaged.data(), damaged.size());

    EXPECT_EQ(record.count(FrameRecord::Direction::Written), FrameRecord::kFramesEachWay);
    const std::vector<std::string> lines = record.lines();
    // All the kept written frames plus both received ones.
    ASSERT_EQ(lines.size(), FrameRecord::kFramesEachWay + 2);
    // Each line begins with a timestamp and a space, 24 characters in all ("YYYY-MM-DD
    // HH:MM:SS.mmm "), which is why the checks below compare from offset 24.
    const std::regex stamp(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} )");
    EXPECT_TRUE(std::regex_search(lines.front(), stamp)) << lines.front();
    // After the stamp come the direction, the command id, a byte count and the checksum verdict,
    // as the expected strings spell them.
    EXPECT_EQ(lines.front().substr(24), "W 0x02C0 30 ok");
    EXPECT_EQ(lines[lines.size() - 2].substr(24), "R 0x02C1 47 ok");
    EXPECT_EQ(lines.back().substr(24), "R 0x02C1 47 crc-error");
}

TEST(FrameRecord, TheChannelRecordsWhatItWritesAndReceives)
{
    PtyPair pty;
    ASSERT_TRUE(pty.valid());
    SimpleDevIo channel;
    // The channel takes a port through onPortArrived; it must be open before the reply is written.
    channel.onPortArrived(pty.slavePath());
    ASSERT_TRUE(channel.isOpen());
    channel.sendCommand(cmd::ReadVersions);
    // The reply is written on the master side, so it reaches the channel as a received frame.
    ASSERT_TRUE(pty.write(kt9test::replyFrame(cmd::VersionsReply, std::vector<uint8_t>(16, 0))));
    // Waits until the channel's reader has recorded the reply. The lines are taken before close.
    ASSERT_TRUE(kt9test::waitFor([&] { return channel.frameRecord().count(FrameRecord::Direction::Received) == 1; }));
    const std::vector<std::string> lines = channel.frameRecord().lines();
    channel.close();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(24), "W 0x02C0 30 ok");
    EXPECT_EQ(lines[1].substr(24), "R 0x02C1 47 ok");
}
