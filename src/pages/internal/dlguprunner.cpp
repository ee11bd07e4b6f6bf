/*
 * Runs the "dlgup" firmware choice on the runner's own thread. run() calls runDialog() directly
 * when it is already there; otherwise it blocks on a queued call and reads the answer back from an
 * atomic. runDialog() asks the chooser for a file, remembers its directory and hands the path to
 * the engine's upgradeMc.
 */
#include "pages/internal/dlguprunner.h"

#include "config/appsettings.h"
#include "debug/log.h"
#include "upgrade/devupgrade.h"

#include <QThread>

#include <utility>

DlgupRunner::DlgupRunner(QObject* parent) : QObject(parent), m_chooser(dialogFileChooser()) {}

void DlgupRunner::setFileChooser(FileChooser chooser)
{
    // An empty chooser falls back to the real dialog, so runDialog never calls an empty function.
    m_chooser = chooser ? std::move(chooser) : dialogFileChooser();
}

void DlgupRunner::setUpgrade(kel::DevUpgrade* upgrade)
{
    m_upgrade = upgrade;
}

bool DlgupRunner::run()
{
    // A blocking queued call to an object on the calling thread would deadlock, so that case runs
    // directly.
    if (QThread::currentThread() == thread())
        return runDialog();
    m_queuedResult.store(false);
    // By name, not a functor: the call's event is then made and freed inside
    // Qt, whose own locking hands it over to the GUI thread.
    if (!QMetaObject::invokeMethod(this, "runQueued", Qt::BlockingQueuedConnection)) {
        kel::log(kel::LogError, "dlgup", "the dialog could not be run on the GUI thread");
        return false;
    }
    return m_queuedResult.load();
}

void DlgupRunner::runQueued()
{
    m_queuedResult.store(runDialog());
}

kel::GuiUpgradeRunner DlgupRunner::runner()
{
    // The runner captures this, so it must not be called after this object is gone.
    return kel::GuiUpgradeRunner([this] { return run(); });
}

bool DlgupRunner::runDialog()
{
    const QString path = m_chooser(nullptr, QStringLiteral("VUR"), storedDirectory(kSettingsPathFirm),
                                   QStringLiteral("Firmware (*.bin *.enc)"));
    if (path.isEmpty())
        return false;
    // The directory is stored before the engine check, so the next dialog opens there even when no
    // engine was found.
    storeDirectoryOf(kSettingsPathFirm, path);
    kel::DevUpgrade* upgrade = m_upgrade ? m_upgrade : kel::DevUpgrade::instance();
    if (!upgrade) {
        kel::log(kel::LogError, "dlgup", "no upgrade engine for %s", qPrintable(path));
        return false;
    }
    upgrade->upgradeMc(path);
    return true;
}
