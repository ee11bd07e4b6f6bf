#pragma once
// The debug-mode console: a thread that reads command lines from the
// engineer's terminal (standard input) and runs them against a table of
// named commands. Everything it prints goes through the logging helpers.
//
// The console is the local engineer's own terminal: a line naming no
// command goes to the system shell as typed. It never executes anything
// from the network, nor from files other than the command lists "run" is
// given by the engineer.

#include "console/guiupgraderunner.h"
#include "debug/singleton.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <functional>
#include <mutex>

namespace kel {

class DevIo;
class DevModel;
class DevParser;
class DevScript;
class DevUpgrade;

namespace detail {
// Keeps a parameter out of template deduction: the context alone names the type.
template <class T>
struct Named {
    using type = T;
};
} // namespace detail

/// A command: its words after the name, and the object it was registered
/// with, by that object's own type. True when it succeeded.
template <class Context>
using ConsoleHandler = std::function<bool(const QStringList& args, Context* context)>;

/// The program-wide runner ("dlgup" fails with a message while none is set).
void setGuiUpgradeRunner(GuiUpgradeRunner runner);

/// Hands a line to the system shell; returns its exit status.
using ShellRunner = std::function<int(const QString& line)>;

class DevConsole : public QThread, public SingletonEx<DevConsole> {
    Q_OBJECT
public:
    /// Reads from `inputFd` (standard input in the program).
    explicit DevConsole(int inputFd = 0, QObject* parent = nullptr);
    ~DevConsole() override;

    /// Inserts or replaces a command. The handler takes its context by the
    /// context's own type, so a command cannot be handed an object of
    /// another kind; a null context needs the type named
    /// (`registerCommand<DevScript>(...)`).
    template <class Context>
    void registerCommand(const QString& name, int argCount,
                         ConsoleHandler<typename detail::Named<Context>::type> handler, Context* context,
                         const QString& help, const QString& description = QString())
    {
        insertCommand(
            name, argCount,
            [handler = std::move(handler), context](const QStringList& args) { return handler(args, context); }, help,
            description);
    }
    /// Registers the fifteen commands with the objects they act on; a null
    /// context makes its commands answer "Null Ptr has pass!".
    void registerContexts(DevScript* script, DevParser* parser, DevModel* model, DevUpgrade* upgradeEngine);

    /// Runs one command line; any thread may call it.
    bool execute(const QString& line);

    /// The channel "query", "close" and "open" use; the current one when null.
    void setDevIo(DevIo* channel) { m_channel.store(channel); }
    /// Replaces the shell the console hands unknown lines to (tests).
    void setShellRunner(ShellRunner runner);

    /// Set by "quit": the thread ends after the line it is running.
    bool quitRequested() const { return m_quitRequested.load(); }
    /// Ends the thread even while it waits for input, and waits for it.
    void stop();

    /// The longest line the console takes; longer input is refused.
    static constexpr int kMaxLineBytes = 64 * 1024;

protected:
    void run() override;

private:
    // The handler with its context bound: the table keeps no untyped pointer.
    using BoundHandler = std::function<bool(const QStringList& args)>;
    struct Command {
        int argCount = 0;
        BoundHandler handler;
        QString help;
        QString description;
    };
    void insertCommand(const QString& name, int argCount, BoundHandler handler, const QString& help,
                       const QString& description);
    void handleInputLine(const QByteArray& bytes);
    bool runList(const QString& path);
    DevIo* channel() const;

    mutable std::mutex m_tableLock;
    QMap<QString, Command> m_commands;
    ShellRunner m_shell;
    std::atomic<DevIo*> m_channel{nullptr};
    std::atomic<bool> m_quitRequested{false};
    std::atomic<bool> m_stopRequested{false};
    std::atomic<bool> m_runEnded{false};
    int m_inputFd;
    int m_wake[2] = {-1, -1};
};

} // namespace kel
