#pragma once
// The program's one network access manager. Every client of the servers
// (the server client, the login, the firmware download) posts through it and
// connects to its own replies only; time-outs and size limits are set per
// request by each client, never on the manager.

class QNetworkAccessManager;

/// The shared manager, made on first use on the calling thread (the GUI
/// thread) and owned by the application object. Made again if it was
/// deleted, so a test executable's fixtures may come and go around it.
QNetworkAccessManager& networkAccess();
