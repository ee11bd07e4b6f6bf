#pragma once
// The debug console's "dlgup" on the GUI thread: a file dialog may only be
// made there, and the upgrade engine's start operations belong there too.
// The console calls run() from its own thread; the dialog then runs through
// a blocking queued call, so the console waits for the user's choice.

#include "console/guiupgraderunner.h"
#include "pages/internal/firmwarefiles.h"

#include <QObject>

#include <atomic>

namespace kel {
class DevUpgrade;
}

class DlgupRunner : public QObject {
    Q_OBJECT
public:
    /// Lives on the thread that creates it, which must be the GUI thread.
    explicit DlgupRunner(QObject* parent = nullptr);

    /// Set on the GUI thread before the console may call run().
    void setFileChooser(FileChooser chooser);
    /// Empty: the program-wide engine.
    void setUpgrade(kel::DevUpgrade* upgrade);

    /// Any thread. True when a file was chosen and handed to the engine;
    /// false when the dialog was cancelled. From another thread it waits
    /// for the GUI thread's event loop, so that loop must be running.
    bool run();
    /// run() as the console's runner.
    kel::GuiUpgradeRunner runner();

public slots:
    /// GUI thread: the "VUR" dialog and the engine's upgradeMc.
    bool runDialog();

private slots:
    /// The queued end of run(): runDialog() with its result in m_queuedResult.
    void runQueued();

private:
    FileChooser m_chooser;
    kel::DevUpgrade* m_upgrade = nullptr;
    // Handed back through a member, not a return argument: the caller reads
    // it after the blocking call, and only an atomic makes that hand-over
    // visible to ThreadSanitizer.
    std::atomic<bool> m_queuedResult{false};
};
