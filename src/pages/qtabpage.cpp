#include "pages/qtabpage.h"

#include "config/qappmodel.h"

#include <QCoreApplication>

namespace {
QString& programFolderOverride()
{
    static QString folder;
    return folder;
}

QString& userDataFolderSetting()
{
    static QString folder;
    return folder;
}
} // namespace

qTabPage::qTabPage(QWidget* parent)
    : QWidget(parent), m_title(tr("Default")), m_language(qAppModel::instance().value("language"))
{
    setFocusPolicy(Qt::NoFocus);
    // Automatic connection: an emission on the listener thread is queued to
    // the GUI thread that owns the page.
    connect(this, &qTabPage::devValueChanged, this, &qTabPage::onUpdate);
}

qTabPage::~qTabPage()
{
    // No frame may reach a page that is going away.
    if (kel::DevIo* io = devIo())
        io->removeListener(this);
}

bool qTabPage::takeFrame(const uint8_t*)
{
    return false;
}

void qTabPage::onDevEvent(const kel::DevEvent* event)
{
    if (!event)
        return;
    const bool frame = event->kind == kel::kDevEventFrame && event->data;
    if (!frame && event->kind != kel::kDevEventDisconnected)
        return;
    bool taken;
    {
        QMutexLocker lock(&m_frameLock);
        taken = frame ? takeFrame(event->data) : takeDisconnect();
    }
    quint8 idle = 0;
    if (taken && m_updatePending.compare_exchange_strong(idle, 1))
        emit devValueChanged();
}

void qTabPage::onUpdate()
{
    // Cleared before the refresh, not after: a frame taken while refreshUi()
    // runs then queues a refresh of its own instead of waiting for the next
    // frame to be shown.
    m_updatePending.store(0);
    refreshUi();
}

void qTabPage::onVexSpinBoxValueChanged(int) {}

void qTabPage::onVexDoubleSpinBoxValueChanged(double) {}

QString qTabPage::programFolder()
{
    const QString& folder = programFolderOverride();
    return folder.isEmpty() ? QCoreApplication::applicationDirPath() : folder;
}

void qTabPage::setProgramFolder(const QString& folder)
{
    programFolderOverride() = folder;
}

QString qTabPage::userDataFolder()
{
    return userDataFolderSetting();
}

void qTabPage::setUserDataFolder(const QString& folder)
{
    userDataFolderSetting() = folder;
}
