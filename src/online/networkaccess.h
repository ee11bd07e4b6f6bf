#pragma once
// The program's one network access manager. Every client of the servers
// (the server client, the login, the firmware download) posts through it and
// connects to its own replies only; time-outs and size limits are set per
// request by each client, never on the manager.

#include <QtGlobal>

class QNetworkAccessManager;
class QNetworkReply;

/// The shared manager, made on first use on the calling thread (the GUI
/// thread) and owned by the application object. Made again if it was
/// deleted, so a test executable's fixtures may come and go around it.
QNetworkAccessManager& networkAccess();

/// How much of a reply's body Qt's network thread may hold for its client
/// before it stops taking bytes from the socket.
constexpr qint64 kReplyReadBufferBytes = 256 * 1024;

/// Bounds what `reply` holds between reads to kReplyReadBufferBytes, so a
/// server faster than the GUI thread waits in its socket instead of in this
/// process. The client must then read the body as it arrives (readyRead):
/// a reply left unread stops there and ends only by its time-out.
void limitReadBuffer(QNetworkReply* reply);
