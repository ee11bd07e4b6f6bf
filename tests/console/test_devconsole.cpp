// The console's interpreter, its commands on a live channel to the simulated
// gimbal, and its thread on a pipe.

#include "console/devconsole.h"

#include "codec/framecodec.h"
#include "console/devparser.h"
#include "console/devscript.h"
#include "consolefixture.h"
#include "model/devmodel.h"
#include "protocol/devackid.h"
#include "support/logcapture.h"
#include "upgrade/devupgrade.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using kel::DevConsole;
using kt9test::LogCapture;
using kt9test::waitFor;

namespace {

// A console with one recording command "rec" of two arguments and a shell
// that only notes what it was handed.
struct Recording {
    // Each Recording owns its own console, reading lines from inputFd and defaulting to 0.
    // Handlers can run on the console's thread while the test reads the results, so every access
    // to calls and shell goes through lock.
    explicit Recording(int inputFd = 0) : console(inputFd)
    {
        // "rec" takes exactly two arguments, and its context is this Recording. The line cases
        // show that "rec a" and "rec a b c" fail without the handler being called.
        console.registerCommand(
            "rec", 2,
            [](const QStringList& args, Recording* self) {
                std::lock_guard<std::mutex> guard(self->lock);
                self->calls.push_back(args);
                return true;
            },
            this, "rec [a] [b]", "records its words");
        // The runner returns 0 and only notes the line. The LineHandling table shows that a line
        // the table does not know, with this runner, makes execute return true.
        console.setShellRunner([this](const QString& line) {
            std::lock_guard<std::mutex> guard(lock);
            shell.push_back(line);
            return 0;
        });
    }
    // Returns a copy made under the lock, so the caller compares a snapshot that the console's
    // thread cannot change during the comparison.
    std::vector<QStringList> recorded()
    {
        std::lock_guard<std::mutex> guard(lock);
        return calls;
    }
    std::vector<QString> shellLines()
    {
        std::lock_guard<std::mutex> guard(lock);
        return shell;
    }

    DevConsole console;
    // Guards calls and shell, which the "rec" handler and the shell runner fill.
    std::mutex lock;
    std::vector<QStringList> calls;
    std::vector<QString> shell;
};

// crcSeed and crcEnabled are program-wide: every test leaves them as it found them.
struct CrcRestore {
    // The member initialisers read both globals when a test builds this object. A test that
    // declares it first also destroys it last, after everything that changed the values.
    ~CrcRestore()
    {
        kel::crcSeed.store(seed);
        kel::crcEnabled.store(enabled);
    }
    uint16_t seed = kel::crcSeed.load();
    bool enabled = kel::crcEnabled.load();
};

// Whether `registerCommand` takes this handler with a context of this type.
template <class Handler, class Context, class = void>
struct Registrable : std::false_type {};
// Chosen only when the registerCommand call expression compiles for this Handler and Context*.
// Otherwise substitution fails quietly and the false primary template applies.
template <class Handler, class Context>
struct Registrable<Handler, Context,
                   std::void_t<decltype(std::declval<DevConsole&>().registerCommand(
                       QString(), 0, std::declval<Handler>(), std::declval<Context*>(), QString()))>> : std::true_type {
};

using ScriptHandler = bool (*)(const QStringList&, kel::DevScript*);
// A command's context is the object its handler acts on, by type: one of
// another kind, or any old pointer, is refused when the program is built.
static_assert(Registrable<ScriptHandler, kel::DevScript>::value);
// A handler written for DevScript cannot be bound to a DevParser.
static_assert(!Registrable<ScriptHandler, kel::DevParser>::value);
static_assert(!Registrable<ScriptHandler, int>::value);
// registerContexts takes a script, parser, model and upgrade object in exactly that order.
static_assert(std::is_invocable_v<decltype(&DevConsole::registerContexts), DevConsole&, kel::DevScript*,
                                  kel::DevParser*, kel::DevModel*, kel::DevUpgrade*>);
static_assert(!std::is_invocable_v<decltype(&DevConsole::registerContexts), DevConsole&, kel::DevScript*,
                                   kel::DevParser*, kel::DevModel*, int*>);
// The same four pointers in the wrong order are also refused.
static_assert(!std::is_invocable_v<decltype(&DevConsole::registerContexts), DevConsole&, kel::DevParser*,
                                   kel::DevScript*, kel::DevModel*, kel::DevUpgrade*>);
// The runner type has no implicit conversion from a std::function<bool()>, so the dlgup test
// builds one explicitly from its lambda.
static_assert(!std::is_convertible_v<std::function<bool()>, kel::GuiUpgradeRunner>);

// One input line, the value execute should return, and the argument lists and shell lines it
// should produce.
struct LineCase {
    const char* line;
    bool result;
    std::vector<QStringList> calls;
    std::vector<QString> shell;
};

} // namespace

TEST(Console, LineHandling)
{
    const LineCase cases[] = {
        {"", false, {}, {}},
        {" \t  ", false, {}, {}},
        {"rec a b", true, {{"a", "b"}}, {}},
        {"\t rec  a\t\tb ", true, {{"a", "b"}}, {}},
        {"rec a", false, {}, {}},
        {"rec a b c", false, {}, {}},
        // Not in the table: to the shell as typed, spaces and all.
        {"ls  -l\t/tmp", true, {}, {"ls  -l\t/tmp"}},
    };
    // A fresh Recording for each case keeps calls from one line out of the next case's results.
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.line);
        Recording r;
        EXPECT_EQ(r.console.execute(QString::fromLatin1(c.line)), c.result);
        EXPECT_EQ(r.recorded(), c.calls);
        EXPECT_EQ(r.shellLines(), c.shell);
    }
    // An empty table runs nothing, not even the shell.
    DevConsole empty;
    // The comma expression sets the flag and returns 0, so the runner would report success if it
    // were called.
    bool shellCalled = false;
    empty.setShellRunner([&](const QString&) { return shellCalled = true, 0; });
    EXPECT_FALSE(empty.execute("ls"));
    EXPECT_FALSE(shellCalled);
}

// Each entry pads the name to a 13-character field, then prints the argument count in a two-wide
// bracket and the usage text. Commands are listed even though every object passed is null.
TEST(Console, HelpListsTheCommandsInNameOrder)
{
    LogCapture out;
    DevConsole console;
    console.registerContexts(nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(console.execute("help"));
    EXPECT_EQ(out.text(), "addparser    [ 1] : addparser [file]\n"
                          "close        [ 0] : \n"
                          "cmd          [ 1] : cmd [file]\n"
                          "dlgup        [ 0] : Upgrade select file\n"
                          "echoparser   [ 1] : \n"
                          "enablecrc    [ 1] : \n"
                          "getcrc       [ 0] : \n"
                          "getparsers   [ 0] : \n"
                          "ioecho       [ 1] : \n"
                          "open         [ 0] : \n"
                          "query        [ 1] : query [cmdid]\n"
                          "quit         [ 0] : \n"
                          "run          [ 1] : run command list\n"
                          "setcrc       [ 1] : \n"
                          "showall      [ 0] : \n");

    // "help NAME" prints the entry and then its description line, which is blank for run. An
    // unknown name prints a message but still returns true.
    out.clear();
    EXPECT_TRUE(console.execute("help run"));
    EXPECT_TRUE(console.execute("help nosuch"));
    EXPECT_EQ(out.text(), "run          [ 1] : run command list\n\nUnknown command [nosuch]\n");

    Recording r;
    out.clear();
    EXPECT_TRUE(r.console.execute("help rec"));
    EXPECT_EQ(out.text(), "rec          [ 2] : rec [a] [b]\nrecords its words\n");

    // The same name again replaces the entry, help and handler alike.
    r.console.registerCommand(
        "rec", 1, [](const QStringList&, Recording*) { return false; }, &r, "rec [a]");
    out.clear();
    EXPECT_TRUE(r.console.execute("help rec"));
    EXPECT_EQ(out.text(), "rec          [ 1] : rec [a]\n\n");
    EXPECT_FALSE(r.console.execute("rec a"));
    EXPECT_FALSE(r.console.execute("rec a b"));
    EXPECT_TRUE(r.recorded().empty());
}

// Every command bound to one of the four objects prints the same message and returns false when
// that object is null.
TEST(Console, CommandsWithoutTheirObjectRefuse)
{
    LogCapture out;
    DevConsole console;
    console.registerContexts(nullptr, nullptr, nullptr, nullptr);
    for (const char* line : {"cmd a.txt", "showall", "dlgup", "addparser d.txt", "getparsers", "echoparser on"}) {
        SCOPED_TRACE(line);
        out.clear();
        EXPECT_FALSE(console.execute(line));
        EXPECT_EQ(out.text(), "Null Ptr has pass!\n");
    }
    // ioecho's object is the acknowledgement logger, looked up when it runs.
    out.clear();
    // No DevAckID exists in this test, so the lookup finds nothing.
    EXPECT_FALSE(console.execute("ioecho off"));
    EXPECT_EQ(out.text(), "Null Ptr has pass!\n");
}

TEST(Console, RunPrintsEachLineWithItsNumber)
{
    LogCapture out;
    kt9test::Files files;
    Recording r;
    r.console.registerContexts(nullptr, nullptr, nullptr, nullptr);
    const QString list = files.write("list.txt", "rec a b\r\nrec a\nno-such-program-here x\n\nrun list.txt\n");
    ASSERT_TRUE(r.console.execute("run " + list));
    const std::string text = out.text();
    EXPECT_NE(text.find(std::string("rec a b") + std::string(76 - 7, ' ') + "OK!\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[   2]Error command : rec a\n"), std::string::npos) << text;
    EXPECT_NE(text.find("no-such-program-here x" + std::string(76 - 22, ' ') + "OK!\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[   4]Error command : \n"), std::string::npos) << text;
    EXPECT_EQ(r.shellLines(), std::vector<QString>{"no-such-program-here x"});

    // A list naming itself by a path that does not exist here fails its line;
    // one that really runs itself stops at a depth, not at the stack's end.
    out.clear();
    const QString self = files.path("self.txt");
    files.write("self.txt", ("run " + self + "\n").toLocal8Bit());
    // Each nested run reads the same file again until a depth limit prints the message. The outer
    // call still returns true.
    EXPECT_TRUE(r.console.execute("run " + self));
    EXPECT_NE(out.text().find("nested more than"), std::string::npos);
    // A list file that cannot be opened makes run itself fail.
    EXPECT_FALSE(r.console.execute("run " + files.path("missing.txt")));
}

// 101 in decimal is 0x0065, and "0x101" is read as hex, so the simulator sees two different ids.
TEST(Console, QueryReadsDecimalThenHexadecimal)
{
    kt9test::LiveLink link;
    ASSERT_TRUE(link.connected());
    DevConsole console;
    console.registerContexts(nullptr, nullptr, nullptr, nullptr);
    // query sends through the channel handed over here.
    console.setDevIo(&link.channel);
    EXPECT_TRUE(console.execute("query 101"));
    EXPECT_TRUE(console.execute("query 0x101"));
    EXPECT_TRUE(waitFor([&] { return link.sim().requestCount(0x0065) == 1 && link.sim().requestCount(0x0101) == 1; }));
    EXPECT_FALSE(console.execute("query"));
    EXPECT_FALSE(console.execute("query 1 2"));
}

TEST(Console, ChecksumEchoAndPortCommandsActOnTheLiveChannel)
{
    CrcRestore restore;
    LogCapture out;
    kt9test::LiveLink link;
    ASSERT_TRUE(link.connected());
    // Created before ioecho runs so that the lookup made when the command runs finds this logger.
    kel::DevAckID ack;
    DevConsole console;
    console.registerContexts(nullptr, nullptr, nullptr, nullptr);
    console.setDevIo(&link.channel);

    // The hex seed 0x34 is echoed as "34", so the seed is printed in hex.
    EXPECT_TRUE(console.execute("setcrc 0x34"));
    EXPECT_EQ(kel::crcSeed.load(), 0x34);
    EXPECT_TRUE(console.execute("enablecrc off"));
    EXPECT_FALSE(kel::crcEnabled.load());
    EXPECT_TRUE(console.execute("getcrc"));
    EXPECT_NE(out.text().find("current crc 34\n"), std::string::npos) << out.text();
    EXPECT_NE(out.text().find("current crc 34, off\n"), std::string::npos) << out.text();
    EXPECT_TRUE(console.execute("enablecrc yes")); // anything but "on" is off
    EXPECT_FALSE(kel::crcEnabled.load());
    EXPECT_TRUE(console.execute("enablecrc on"));
    EXPECT_TRUE(kel::crcEnabled.load());
    // Without a prefix, 18 is read as decimal and stored as 0x12.
    EXPECT_TRUE(console.execute("setcrc 18"));
    EXPECT_EQ(kel::crcSeed.load(), 0x12);

    EXPECT_TRUE(console.execute("ioecho off"));
    EXPECT_FALSE(ack.echo());
    // Unlike enablecrc, ioecho accepts only on and off. Anything else returns false and leaves the
    // echo unchanged.
    EXPECT_FALSE(console.execute("ioecho maybe"));
    EXPECT_FALSE(ack.echo());
    EXPECT_TRUE(console.execute("ioecho on"));
    EXPECT_TRUE(ack.echo());

    out.clear();
    // close and open act on the same channel that setDevIo installed.
    EXPECT_TRUE(console.execute("close"));
    EXPECT_NE(out.text().find("Close ok!\n"), std::string::npos) << out.text();
    EXPECT_FALSE(link.channel.isOpen());
    EXPECT_TRUE(console.execute("open"));
    EXPECT_TRUE(link.channel.isOpen());
    // Answered again: the port is really back.
    EXPECT_TRUE(console.execute("query 0x101"));
    // The count is exactly 1 because this test's simulator had not been queried for 0x0101 before.
    EXPECT_TRUE(waitFor([&] { return link.sim().requestCount(0x0101) == 1; }));
}

TEST(Console, DlgupRunsTheInstalledRunner)
{
    LogCapture out;
    DevConsole console;
    kel::DevUpgrade engine;
    console.registerContexts(nullptr, nullptr, nullptr, &engine);
    // With no runner installed, dlgup fails with a message even though an upgrade object is
    // present.
    EXPECT_FALSE(console.execute("dlgup"));
    EXPECT_NE(out.text().find("no upgrade dialog"), std::string::npos);

    int calls = 0;
    bool answer = true;
    // dlgup returns the runner's answer, and each call invokes the runner once.
    kel::setGuiUpgradeRunner(kel::GuiUpgradeRunner([&] { return ++calls, answer; }));
    EXPECT_TRUE(console.execute("dlgup"));
    answer = false; // cancelled
    EXPECT_FALSE(console.execute("dlgup"));
    EXPECT_EQ(calls, 2);
    // The runner is program-wide and captures this test's locals, so it is removed before they go
    // out of scope.
    kel::setGuiUpgradeRunner(nullptr);
}

// The thread on a pipe: "quit" ends the thread after its line and the
// object stays usable; a line longer than the console takes is refused
// whole; the end of input ends the reading.
TEST(ConsoleThread, QuitEndsTheThreadOnly)
{
    int fds[2];
    // The console reads the read end, fds[0], and the test writes to fds[1].
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    LogCapture out;
    Recording r(fds[0]);
    r.console.registerContexts(nullptr, nullptr, nullptr, nullptr);
    r.console.start();
    // In order, the input holds a line too long to take, a valid rec, a rec missing its arguments,
    // quit, and a rec that must never run.
    const std::string input = std::string(DevConsole::kMaxLineBytes + 10, 'x') + "\nrec a b\nrec\nquit\nrec c d\n";
    ASSERT_EQ(::write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    ASSERT_TRUE(r.console.wait(QDeadlineTimer(20000)));
    EXPECT_TRUE(r.console.quitRequested());
    // Only "a b" is recorded: the long line and bare "rec" fail, and "rec c d" comes after quit.
    EXPECT_EQ(r.recorded(), (std::vector<QStringList>{{"a", "b"}}));
    EXPECT_NE(out.text().find("Error command : line longer than"), std::string::npos);
    EXPECT_NE(out.text().find("Error command : rec\n"), std::string::npos);
    // After the thread ends, execute still works when called directly on the test's thread.
    EXPECT_TRUE(r.console.execute("rec e f"));
    ::close(fds[0]);
    ::close(fds[1]);

    // End of input: the line typed without its end still runs.
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    Recording eof(fds[0]);
    eof.console.start();
    // The line has no newline. Closing the write end gives the reader end of input, which must
    // still run "rec g h".
    ASSERT_EQ(::write(fds[1], "rec g h", 7), 7);
    ::close(fds[1]);
    ASSERT_TRUE(eof.console.wait(QDeadlineTimer(20000)));
    EXPECT_EQ(eof.recorded(), (std::vector<QStringList>{{"g", "h"}}));
    ::close(fds[0]);
}

// Nothing is ever written and the write end stays open, so the thread stays blocked in its read
// until stop. The inner block destroys the console before its descriptors are closed.
TEST(ConsoleThread, StopEndsAThreadWaitingForInput)
{
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    {
        DevConsole console(fds[0]);
        console.start();
        // Waiting until the thread runs ensures that stop interrupts a started thread, not one
        // still starting.
        ASSERT_TRUE(waitFor([&] { return console.isRunning(); }));
        console.stop();
        EXPECT_TRUE(console.isFinished());
    }
    ::close(fds[0]);
    ::close(fds[1]);
}
