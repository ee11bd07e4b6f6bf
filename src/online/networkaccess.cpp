#include "online/networkaccess.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QPointer>

namespace {

QMutex g_lock;
QPointer<QNetworkAccessManager> g_manager;

} // namespace

QNetworkAccessManager& networkAccess()
{
    QMutexLocker guard(&g_lock);
    if (!g_manager) {
        // Owned by the application so it goes before the event loop's
        // objects do; without one (a tool that never made it) it lives on.
        g_manager = new QNetworkAccessManager(QCoreApplication::instance());
        g_manager->setObjectName(QStringLiteral("networkAccess"));
    }
    return *g_manager;
}
