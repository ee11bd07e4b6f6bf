#pragma once
// The program's one network access manager. Every client of the servers
// (the server client, the login, the firmware download) posts through it and
// connects to its own replies only; time-outs and size caps are set per
// request by each client, the read-buffer bound by the manager on every reply.

#include <QtGlobal>

class QByteArray;
class QNetworkAccessManager;
class QNetworkReply;

/// The shared manager, made on first use on the calling thread (the GUI
/// thread) and owned by the application object. Made again if it was
/// deleted, so a test executable's fixtures may come and go around it.
QNetworkAccessManager& networkAccess();

/// How much of a reply's body Qt's network thread may hold for its client
/// before it stops taking bytes from the socket.
constexpr qint64 kReplyReadBufferBytes = 256 * 1024;

/// Every reply of the shared manager is bounded from its creation: Qt's
/// network thread holds at most kReplyReadBufferBytes of its body for the
/// client, so a server faster than the GUI thread waits in its socket instead
/// of in this process. Clients must therefore read each body as it arrives
/// (readyRead): a reply left unread stops there and ends only by its
/// time-out.

/// Appends to `body` what `reply` has brought, never past `cap` + 1 bytes in
/// all (one byte over is enough to know) and never more than has come: a read
/// sets aside what it asks for. False once `body` is larger than `cap`.
bool takeBounded(QNetworkReply* reply, QByteArray& body, qint64 cap);
