#pragma once
// The login state and its request: the account's session identifier comes
// from here, and the firmware news waits for it. No widgets: the login
// dialog drives this object and shows what it reports.

#include "online/credentialstore.h"

#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QNetworkReply;

class LoginClient : public QObject {
    Q_OBJECT
public:
    /// Login types: started by the Login button, or from the remembered account.
    enum : int { kAutomaticLogin = 0, kButtonLogin = 1 };
    /// The error code reported when the server's answer is empty.
    static constexpr int kNoAnswerError = 500;

    /// Without a store the keyring or the settings file is chosen (makeCredentialStore()).
    explicit LoginClient(QObject* parent = nullptr, std::unique_ptr<CredentialStore> store = nullptr);
    ~LoginClient() override;

    /// Lower-case hexadecimal MD5 of the password's Latin-1 bytes.
    static QString passwordDigest(const QString& typed);
    /// What is sent and stored for a typed password: its digest when the
    /// product configuration asks for one, else the text itself.
    static QString passwordToSend(const QString& typed);

    /// May be called from any thread.
    bool isLoggedIn() const;
    int loginType() const { return m_loginType; }
    bool isPending() const { return !m_reply.isNull(); }

    /// Whether a successful login remembers the account ("Remember Me").
    void setRemember(bool remember) { m_remember = remember; }
    bool remember() const { return m_remember; }
    /// The stored "remember" is "true".
    static bool storedRemember();

    /// Posts the model's "email", "password", "series" and "language" to its
    /// "login_server_url", dropping a reply still pending. False when the
    /// address is empty and nothing was sent.
    bool sendLogin(int loginType);

    /// Logs in with the remembered account, or emits storedLoginUnavailable()
    /// when there is none worth trying. The password may come from the
    /// keyring, so the outcome can arrive on a later pass of the event loop.
    void tryStoredLogin();

    CredentialStore& credentialStore() { return *m_store; }

    /// A server that falls silent this long ends the attempt as unanswered
    /// (the server client's time-out unless changed).
    void setTransferTimeout(int ms) { m_transferTimeoutMs = ms; }

    /// Reads a finished login reply (the sender of a reply's finished()); a
    /// reply other than the pending one is only disposed of.
    void handleReply(QObject* reply);

signals:
    void loginSucceeded(int loginType);
    /// `errorCode` is the server's "error_code", or kNoAnswerError.
    void loginFailed(int errorCode);
    void storedLoginUnavailable();

public slots:
    /// Prints a reply's network error code.
    void networkError(int code);
    void replyFinished();

private:
    void storeCredentials();

    void dropReply(bool abort = false);
    void takeBody(QNetworkReply* reply);
    void dropOversized(QNetworkReply* reply);

    std::unique_ptr<CredentialStore> m_store;
    QPointer<QNetworkReply> m_reply;
    /// The pending reply's body as far as it has come, never past the cap.
    QByteArray m_body;
    int m_loginType = kButtonLogin;
    bool m_remember = false;
    int m_transferTimeoutMs;
    mutable QMutex m_loggedInLock;
    bool m_loggedIn = false;
};
