#pragma once
// What the main window shows from the servers and the device's error codes,
// decided here once: the explanation of an error code (looked up once per
// new code), whether an announcement is news, what a disabled version
// means, and the wiring of the server client and the login dialog to the
// device session. It holds no widget: the window connects to its signals and
// draws. GUI thread only.

#include "config/appcontext.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class DataUploader;
class DeviceSession;

class OnlineCoordinator : public QObject {
    Q_OBJECT
public:
    /// `session` outlives the coordinator. The language of the error
    /// explanations is the application model's "language" at construction.
    OnlineCoordinator(DeviceSession& session, const AppContext& context, QObject* parent = nullptr);
    ~OnlineCoordinator() override;

    /// The server client's configuration status goes to the session's
    /// automatic login and its services to the session; its announcements
    /// and disabled-version notice come here. The client may be deleted
    /// first; what it served then does nothing.
    void connectServerClient(DataUploader& client);
    /// What the session asks of the login dialog: whether somebody is logged
    /// in, and to open it (with `automatic`, to try the stored account).
    void setLoginServices(std::function<bool()> loggedIn, std::function<void(bool automatic)> showLogin);

    const QString& languageName() const { return m_languageName; }
    /// Makes `shortName` (e.g. "zh_CN") the language of the next start in
    /// the settings store, and of the explanations from now on.
    void chooseLanguage(const QString& shortName);

    /// The code whose explanation was given last (0 before the first), the
    /// explanation, and how many times an explanation was looked up.
    int lastErrorCode() const { return m_lastErrorCode; }
    const QString& errorTitle() const { return m_errorTitle; }
    const QString& errorText() const { return m_errorText; }
    int errorLookups() const { return m_errorLookups; }
    /// The device's last report was an error (a code other than 0).
    bool errorPending() const { return m_errorPending; }

signals:
    /// A code other than 0 arrived: the way back to its explanation shows.
    void errorReported();
    /// A new code's explanation, to be shown unless it is already.
    void errorExplained(const QString& title, const QString& text);
    /// Code 0: the explanation goes away.
    void errorCleared();
    /// There is no announcement; `text` says so.
    void announcementText(const QString& text);
    /// The announcement page at `url`. With `isNew` it is newer than the one
    /// the user chose not to see again: `version` is to be kept and the
    /// announcements shown.
    void announcementOffered(const QString& url, int version, bool isNew);
    /// This version is marked disabled for the next starts; the notice
    /// follows and the program ends.
    void softwareDisabled();

public slots:
    void onShowErrorMessage(int code);
    void onShowNewsLetter(const QString& url, int version);
    void onSoftwareDisabled();
    /// A new device's errors are news even when their codes repeat.
    void onConnectionChanged(bool connected);
    /// The windows' requests, passed to the server client when there is one.
    void checkSoftware();
    void checkNews();

private:
    DeviceSession& m_session;
    const AppContext m_context;
    QPointer<DataUploader> m_client;
    QString m_languageName;

    bool m_errorPending = false;
    int m_lastErrorCode = 0;
    QString m_errorTitle;
    QString m_errorText;
    int m_errorLookups = 0;
};
