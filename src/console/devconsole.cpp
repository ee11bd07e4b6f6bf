/*
 * Runs the debug console. A thread polls the input descriptor and a wake-up pipe, splits the
 * incoming bytes into lines and hands each line to execute. execute looks the first word up in the
 * command table and calls its bound handler, or passes the whole line to the shell runner.
 * registerContexts fills the table with the built-in commands, each wrapped so that a null context
 * fails. The table and the shell runner are shared under m_tableLock and copied out before use, so
 * handlers run unlocked; stop and "quit" end the thread through flags and a byte on the wake-up
 * pipe.
 */
#include "console/devconsole.h"

#include "codec/framecodec.h"
#include "console/consoletext.h"
#include "console/devparser.h"
#include "console/devscript.h"
#include "debug/log.h"
#include "link/devio.h"
#include "model/devmodel.h"
#include "protocol/devackid.h"
#include "protocol/devvalue.h"

#include <cerrno>
#include <cstring>
#include <type_traits>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// The process environment, handed unchanged to the spawned shell.
extern char** environ;

namespace kel {

namespace {

// Guards g_guiUpgradeRunner, which the GUI layer sets and the console thread reads.
std::mutex g_runnerLock;
GuiUpgradeRunner g_guiUpgradeRunner;

// A list that runs itself would recurse until the stack gave out.
constexpr int kMaxRunDepth = 8;
// Kept per thread, so lists run from different threads count their nesting separately.
thread_local int t_runDepth = 0;

// Local 8-bit text for the %s arguments of print.
QByteArray local(const QString& text)
{
    return text.toLocal8Bit();
}

// Spawned rather than forked: the program has several threads, and
// posix_spawn does not copy them into a half-alive child.
int runShell(const QString& line)
{
    QByteArray command = local(line);
    // These are writable arrays because the argv of posix_spawn holds char pointers, which string
    // literals cannot supply.
    char shell[] = "/bin/sh";
    char dashC[] = "-c";
    char* argv[] = {shell, dashC, command.data(), nullptr};
    pid_t pid = -1;
    if (::posix_spawn(&pid, shell, nullptr, nullptr, argv, environ) != 0)
        return -1;
    int status = 0;
    // The wait is retried when a signal interrupts it, so the child is reaped; a child that ended
    // by a signal reports -1, as does a failed spawn.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// "on" or "off"; anything else is no switch at all.
bool readSwitch(const QString& word, bool& on)
{
    if (word == QLatin1String("on"))
        on = true;
    else if (word == QLatin1String("off"))
        on = false;
    else
        return false;
    return true;
}

uint16_t readU16Word(const QString& word)
{
    // The word is parsed by textToValue as a 16-bit unsigned value; "query" and "setcrc" both read
    // their number this way.
    DevValue value(kDevTypeInt16u);
    textToValue(word, value);
    return value.as<uint16_t>();
}

bool nullContext()
{
    // Shared by every built-in command whose context is missing; the false makes the line count as
    // a failed command.
    print("Null Ptr has pass!\n");
    return false;
}

} // namespace

void setGuiUpgradeRunner(GuiUpgradeRunner runner)
{
    std::lock_guard<std::mutex> guard(g_runnerLock);
    g_guiUpgradeRunner = std::move(runner);
}

DevConsole::DevConsole(int inputFd, QObject* parent) : QThread(parent), m_shell(runShell), m_inputFd(inputFd)
{
    // Close-on-exec keeps the pipe out of the shells that runShell spawns; non-blocking keeps stop
    // and "quit" from stalling on a full pipe.
    if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        log(LogError, "Console", "no wake-up pipe: the console thread is stopped by time-out");
        // With -1 at both ends, run polls the input alone with a half-second time-out, and stop
        // and quit skip the write.
        m_wake[0] = m_wake[1] = -1;
    }
}

DevConsole::~DevConsole()
{
    // The thread is stopped first, so it is no longer polling the pipe when its ends are closed.
    stop();
    for (int fd : m_wake) {
        if (fd >= 0)
            ::close(fd);
    }
}

void DevConsole::insertCommand(const QString& name, int argCount, BoundHandler handler, const QString& help,
                               const QString& description)
{
    std::lock_guard<std::mutex> guard(m_tableLock);
    // QMap::insert replaces an existing entry of the same name.
    m_commands.insert(name, Command{argCount, std::move(handler), help, description});
}

void DevConsole::setShellRunner(ShellRunner runner)
{
    std::lock_guard<std::mutex> guard(m_tableLock);
    // An empty runner brings back the default shell, so execute always has a runner to call.
    m_shell = runner ? std::move(runner) : ShellRunner(runShell);
}

DevIo* DevConsole::channel() const
{
    DevIo* set = m_channel.load();
    // A channel set by setDevIo takes precedence; otherwise currentDevIo is asked on each call, so
    // a channel that changes later is picked up.
    return set ? set : currentDevIo();
}

void DevConsole::registerContexts(DevScript* script, DevParser* parser, DevModel* model, DevUpgrade* upgradeEngine)
{
    // The context type is deduced from the pointer, so each handler lambda is checked against the
    // object it is registered with.
    auto reg = [this](const char* name, int args, auto* context, const char* help, auto handler) {
        using Context = std::remove_pointer_t<decltype(context)>;
        // Every built-in command refuses to run without the object it acts on.
        registerCommand<Context>(
            QString::fromLatin1(name), args,
            [handler = std::move(handler)](const QStringList& a, Context* ctx) {
                return ctx ? handler(a, ctx) : nullContext();
            },
            context, QString::fromLatin1(help));
    };
    // Commands that act on the console itself are registered with this as their context.
    DevConsole* self = this;

    reg("cmd", 1, script, "cmd [file]", [](const QStringList& a, DevScript* ctx) { return ctx->runFile(a[0]); });
    reg("query", 1, self, "query [cmdid]", [](const QStringList& a, DevConsole* ctx) {
        ctx->channel()->sendCommand(readU16Word(a[0]));
        return true;
    });
    reg("showall", 0, model, "", [](const QStringList&, DevModel* ctx) {
        QString section;
        bool first = true;
        // A group line is printed whenever the group differs from the previous key's; first forces
        // one for the opening key even when its group is empty and so equals the empty starting
        // section.
        for (const auto& [key, value] : ctx->values()) {
            QString group, name;
            splitKey(key, group, name);
            if (first || group != section) {
                print("%s ->\n", local(group).constData());
                section = group;
                first = false;
            }
            print("%-10s%-10s\n", local(name).constData(), local(valueToText(value)).constData());
        }
        return true;
    });
    // The engine is what the upgrade runs on; the runner, installed by the
    // GUI layer, asks for the file and starts it there.
    reg("dlgup", 0, upgradeEngine, "Upgrade select file", [](const QStringList&, DevUpgrade*) {
        GuiUpgradeRunner runner;
        {
            // The runner is copied under the lock and called after the lock is released, so a
            // dialog that runs long does not block setGuiUpgradeRunner.
            std::lock_guard<std::mutex> guard(g_runnerLock);
            runner = g_guiUpgradeRunner;
        }
        if (!runner) {
            print("dlgup: no upgrade dialog in this run (the main window is not up)\n");
            return false;
        }
        return runner();
    });
    reg("addparser", 1, parser, "addparser [file]",
        [](const QStringList& a, DevParser* ctx) { return ctx->addParser(a[0]); });
    reg("getparsers", 0, parser, "", [](const QStringList&, DevParser* ctx) {
        ctx->printParsers();
        return true;
    });
    reg("echoparser", 1, parser, "", [](const QStringList& a, DevParser* ctx) {
        bool on = false;
        if (!readSwitch(a[0], on))
            return false;
        ctx->setEcho(on);
        return true;
    });
    reg("setcrc", 1, self, "", [](const QStringList& a, DevConsole*) {
        // Stored in the shared crcSeed; getcrc shows it in hexadecimal.
        crcSeed.store(readU16Word(a[0]));
        log(LogSuccess, "default", "current crc %X", static_cast<unsigned>(crcSeed.load()));
        return true;
    });
    reg("getcrc", 0, self, "", [](const QStringList&, DevConsole*) {
        log(LogSuccess, "default", "current crc %X, %s", static_cast<unsigned>(crcSeed.load()),
            crcEnabled.load() ? "on" : "off");
        return true;
    });
    reg("run", 1, self, "run command list", [](const QStringList& a, DevConsole* ctx) { return ctx->runList(a[0]); });
    reg("close", 0, self, "", [](const QStringList&, DevConsole* ctx) {
        ctx->channel()->close();
        print("Close ok!\n");
        return true;
    });
    reg("open", 0, self, "", [](const QStringList&, DevConsole* ctx) { return ctx->channel()->reopen(); });
    reg("enablecrc", 1, self, "", [](const QStringList& a, DevConsole*) {
        // Any word other than "on", a typo included, turns the check off.
        crcEnabled.store(a[0] == QLatin1String("on"));
        return true;
    });
    reg("quit", 0, self, "", [](const QStringList&, DevConsole* ctx) {
        // run sees this flag after the current line returns and then leaves its loop.
        ctx->m_quitRequested.store(true);
        // Typed on the Internal page, it must not wait for the next line.
        if (ctx->m_wake[1] >= 0) {
            const char byte = 1;
            // Because the pipe is non-blocking, a full pipe drops the byte instead of blocking; a
            // single unread byte is already enough to wake the poll.
            [[maybe_unused]] ssize_t n = ::write(ctx->m_wake[1], &byte, 1);
        }
        return true;
    });
    reg("ioecho", 1, self, "", [](const QStringList& a, DevConsole*) {
        bool on = false;
        if (!readSwitch(a[0], on))
            return false;
        DevAckID* ack = DevAckID::instance();
        if (!ack)
            return nullContext();
        ack->setEcho(on);
        return true;
    });
}

bool DevConsole::execute(const QString& line)
{
    if (line.isEmpty())
        return false;
    QStringList words = splitWords(line);
    if (words.isEmpty())
        return false;
    // The remaining words are the arguments, counted against the command's argCount.
    const QString name = words.takeFirst();

    if (name == QLatin1String("help")) {
        std::unique_lock<std::mutex> guard(m_tableLock);
        // The table is copied so that printing runs without the lock.
        const QMap<QString, Command> table = m_commands;
        guard.unlock();
        auto printEntry = [](const QString& entryName, const Command& command) {
            print("%-12s [%2d] : %s\n", local(entryName).constData(), command.argCount,
                  local(command.help).constData());
        };
        if (words.isEmpty()) {
            for (auto it = table.cbegin(); it != table.cend(); ++it)
                printEntry(it.key(), it.value());
        } else if (const auto it = table.find(words[0]); it != table.cend()) {
            printEntry(it.key(), it.value());
            print("%s\n", local(it.value().description).constData());
        } else {
            print("Unknown command [%s]\n", local(words[0]).constData());
        }
        return true;
    }

    // Copied out, so a handler may register commands or run a list that
    // comes back here.
    std::unique_lock<std::mutex> guard(m_tableLock);
    // While no command is registered, nothing goes to the shell and the line simply fails.
    if (m_commands.isEmpty())
        return false;
    const auto it = m_commands.constFind(name);
    if (it == m_commands.cend()) {
        const ShellRunner shell = m_shell;
        guard.unlock();
        // The whole line, name included, goes to the shell; the exit status is ignored and the
        // line counts as done.
        shell(line);
        return true;
    }
    const Command command = it.value();
    guard.unlock();
    // The count must match exactly: "cmd" without its file, or with two files, fails without
    // calling the handler.
    if (words.size() != command.argCount)
        return false;
    return command.handler(words);
}

bool DevConsole::runList(const QString& path)
{
    // A list that runs itself stops with this message once it reaches depth 8, instead of
    // recursing further.
    if (t_runDepth >= kMaxRunDepth) {
        print("run %s: lists nested more than %d deep\n", local(path).constData(), kMaxRunDepth);
        return false;
    }
    QByteArray content;
    if (!readToolFile(path, content))
        return false;
    QList<QByteArray> lines = content.split('\n');
    // A file ending in "\n" splits into one empty element after it, which is dropped here; an
    // empty line elsewhere stays and reports an error, since execute refuses it.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast(); // the end of the last line, not a line of its own
    // The depth is raised only after the file is read, so a failed read leaves it unchanged; the
    // decrement below pairs with this increment.
    ++t_runDepth;
    for (int i = 0; i < lines.size(); ++i) {
        QByteArray bytes = lines[i];
        if (bytes.endsWith('\r'))
            bytes.chop(1);
        const QString text = QString::fromLocal8Bit(bytes);
        if (execute(text))
            print("%-76sOK!\n", local(text).constData());
        else
            print("[%4d]Error command : %s\n", i + 1, local(text).constData());
    }
    --t_runDepth;
    // Returns true once the list was read, whatever its lines did; each line's outcome is printed
    // instead.
    return true;
}

void DevConsole::handleInputLine(const QByteArray& raw)
{
    QByteArray bytes = raw;
    if (bytes.endsWith('\r'))
        bytes.chop(1);
    const QString line = QString::fromLocal8Bit(bytes);
    // The failure message echoes the bytes with the CR already removed.
    if (!execute(line))
        print("Error command : %s\n", bytes.constData());
}

void DevConsole::run()
{
    // Tells stop() the thread's last use of the wake-up pipe is over, in a
    // way the thread checker sees (QThread::wait is outside its view).
    struct Ended {
        std::atomic<bool>& flag;
        // Runs on every return from run, the error paths included.
        ~Ended() { flag.store(true, std::memory_order_release); }
    } ended{m_runEnded};
    QByteArray pending;
    bool discarding = false; // inside a line that was too long
    char buffer[4096];
    while (!m_quitRequested.load() && !m_stopRequested.load()) {
        struct pollfd fds[2] = {{m_inputFd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        // Without a wake-up pipe the stop flag is looked at twice a second.
        const int r = ::poll(fds, m_wake[0] >= 0 ? 2 : 1, m_wake[0] >= 0 ? -1 : 500);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            log(LogError, "Console", "cannot wait for input: %s", std::strerror(errno));
            return;
        }
        // A wake-up byte ends the thread at once; the byte is never read, because the thread does
        // not poll again.
        if (m_wake[0] >= 0 && fds[1].revents != 0)
            return;
        // An input descriptor that is not open ends the thread.
        if (fds[0].revents & POLLNVAL)
            return;
        // POLLHUP and POLLERR go on to the read, which then returns 0 or fails, and the thread
        // ends below.
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
            continue;
        const ssize_t n = ::read(m_inputFd, buffer, sizeof buffer);
        // EAGAIN covers a non-blocking input that poll woke before any data was ready.
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0) {
            // The terminal or pipe is gone: run what was typed, then stop
            // reading; the program itself goes on.
            if (!pending.isEmpty() && !discarding)
                handleInputLine(pending);
            return;
        }
        pending.append(buffer, static_cast<int>(n));
        int start = 0;
        // Each pass takes one complete line from start; bytes after the last newline stay in
        // pending for the next read.
        for (int end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n', start)) {
            const QByteArray line = pending.mid(start, end - start);
            start = end + 1;
            // The first newline after a refused over-long line ends that line; its tail is dropped
            // here instead of being run as a line.
            if (discarding) {
                discarding = false;
                continue;
            }
            // A complete line can exceed the limit by up to one buffer, because pending is trimmed
            // only after the scan: 65,000 pending bytes plus a 4,096-byte read ending in a newline
            // give a 69,096-byte line, which is refused here.
            if (line.size() > kMaxLineBytes) {
                print("Error command : line longer than %d bytes\n", kMaxLineBytes);
                continue;
            }
            handleInputLine(line);
            if (m_quitRequested.load() || m_stopRequested.load())
                return;
        }
        pending.remove(0, start);
        // A partial line past the limit is dropped at once, so pending stays bounded; with a
        // 70,000-byte line, pending passes 65,536 after 17 reads, is cleared, and the rest up to
        // the newline is skipped.
        if (pending.size() > kMaxLineBytes) {
            if (!discarding)
                print("Error command : line longer than %d bytes\n", kMaxLineBytes);
            discarding = true;
            pending.clear();
        }
    }
}

void DevConsole::stop()
{
    // The flag is set before the byte is written, so run finds it set whichever wake-up reaches
    // it.
    m_stopRequested.store(true);
    if (m_wake[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] ssize_t n = ::write(m_wake[1], &byte, 1);
    }
    // Without the pipe, the wait lasts until a poll time-out lets run see the flag: at most half a
    // second, plus the time of any line being run.
    if (isRunning())
        wait();
    (void)m_runEnded.load(std::memory_order_acquire);
}

} // namespace kel
