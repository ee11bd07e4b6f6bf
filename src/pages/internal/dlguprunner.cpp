#include "pages/internal/dlguprunner.h"

#include "config/appsettings.h"
#include "debug/log.h"
#include "upgrade/devupgrade.h"

#include <QThread>

#include <utility>

DlgupRunner::DlgupRunner(QObject* parent) : QObject(parent), m_chooser(dialogFileChooser()) {}

void DlgupRunner::setFileChooser(FileChooser chooser)
{
    m_chooser = chooser ? std::move(chooser) : dialogFileChooser();
}

void DlgupRunner::setUpgrade(kel::DevUpgrade* upgrade)
{
    m_upgrade = upgrade;
}

bool DlgupRunner::run()
{
    if (QThread::currentThread() == thread())
        return runDialog();
    bool started = false;
    // By name, not a functor: the call's event is then made and freed inside
    // Qt, whose own locking hands it over to the GUI thread.
    if (!QMetaObject::invokeMethod(this, "runDialog", Qt::BlockingQueuedConnection, Q_RETURN_ARG(bool, started))) {
        kel::log(kel::LogError, "dlgup", "the dialog could not be run on the GUI thread");
        return false;
    }
    return started;
}

std::function<bool()> DlgupRunner::runner()
{
    return [this] { return run(); };
}

bool DlgupRunner::runDialog()
{
    const QString path = m_chooser(nullptr, QStringLiteral("VUR"), storedDirectory(kSettingsPathFirm),
                                   QStringLiteral("Firmware (*.bin *.enc)"));
    if (path.isEmpty())
        return false;
    storeDirectoryOf(kSettingsPathFirm, path);
    kel::DevUpgrade* upgrade = m_upgrade ? m_upgrade : kel::DevUpgrade::instance();
    if (!upgrade) {
        kel::log(kel::LogError, "dlgup", "no upgrade engine for %s", qPrintable(path));
        return false;
    }
    upgrade->upgradeMc(path);
    return true;
}
