#include "online/networkaccess.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

#include <algorithm>

namespace {

QMutex g_lock;
QPointer<QNetworkAccessManager> g_manager;

void limitReadBuffer(QNetworkReply* reply)
{
    if (!reply)
        return;
    // A reply with a body to send (a form post) starts its transfer only on
    // the next turn of the event loop, and a limit set before that start
    // never reaches the network thread: the body then comes as fast as the
    // server sends it, held in queued events until the GUI thread gets to
    // them. Setting it again once the transfer has started holds it; the
    // first call covers the replies that start at once (a get). Qt's network
    // thread only takes the limit after the transfer has begun there, so a
    // server on this machine that answers while this thread waits for the
    // processor between the two can still get one burst through.
    reply->setReadBufferSize(kReplyReadBufferBytes);
    QMetaObject::invokeMethod(
        reply, [reply] { reply->setReadBufferSize(kReplyReadBufferBytes); }, Qt::QueuedConnection);
}

// Bounds every reply the moment it exists: a get has begun before the
// manager hands it back, so each instruction between that start and the
// limit widens the window described above.
class BoundedAccessManager final : public QNetworkAccessManager {
public:
    using QNetworkAccessManager::QNetworkAccessManager;

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* outgoingData) override
    {
        QNetworkReply* reply = QNetworkAccessManager::createRequest(op, request, outgoingData);
        limitReadBuffer(reply);
        return reply;
    }
};

} // namespace

QNetworkAccessManager& networkAccess()
{
    QMutexLocker guard(&g_lock);
    if (!g_manager) {
        // Owned by the application so it goes before the event loop's
        // objects do; without one (a tool that never made it) it lives on.
        g_manager = new BoundedAccessManager(QCoreApplication::instance());
        g_manager->setObjectName(QStringLiteral("networkAccess"));
    }
    return *g_manager;
}

bool takeBounded(QNetworkReply* reply, QByteArray& body, qint64 cap)
{
    const qint64 room = cap + 1 - body.size();
    if (room > 0)
        body.append(reply->read(std::min(room, reply->bytesAvailable())));
    return body.size() <= cap;
}
