#pragma once
// The debug-mode console: a thread that reads command lines from the
// engineer's terminal (standard input) and runs them against a table of
// named commands. Everything it prints goes through the logging helpers.
//
// The console is the local engineer's own terminal: a line naming no
// command goes to the system shell as typed. It never executes anything
// from the network, nor from files other than the command lists "run" is
// given by the engineer.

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

/// A command: its words after the name, and the context it was registered
/// with. True when it succeeded.
using ConsoleHandler = std::function<bool(const QStringList& args, void* context)>;

/// Runs "dlgup": asks for a firmware file and starts the main controller's
/// upgrade with it; true when it started. Installed by the GUI layer, which
/// alone may open a dialog; it is called on the console thread or, from the
/// Internal page, on the GUI thread.
using GuiUpgradeRunner = std::function<bool()>;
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

    /// Inserts or replaces a command.
    void registerCommand(const QString& name, int argCount, ConsoleHandler handler, void* context,
                         const QString& help, const QString& description = QString());
    /// Registers the fifteen commands with the objects they act on; a null
    /// context makes its commands answer "Null Ptr has pass!".
    void registerContexts(DevScript* script, DevParser* parser, DevModel* model, void* upgradeEngine);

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
    struct Command {
        int argCount = 0;
        ConsoleHandler handler;
        void* context = nullptr;
        QString help;
        QString description;
    };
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
