/*
 * Sends the login form through the shared network access manager, collects the reply's body up to
 * a cap, and turns the parsed answer into the model's "ssid", the logged-in flag and the
 * remembered account. Only one attempt is live at a time: sendLogin drops the previous reply, and
 * handleReply only disposes of any reply that is not m_reply. A stored login reads the e-mail from
 * the settings and the password from the credential store, possibly on a later event-loop pass,
 * then sends as kAutomaticLogin. The logged-in flag is the one value guarded by a mutex, because
 * isLoggedIn may be read from other threads.
 */
#include "online/loginclient.h"

#include "config/appsettings.h"
#include "config/globalcfg.h"
#include "config/qappmodel.h"
#include "debug/log.h"
#include "online/datauploader.h"
#include "online/networkaccess.h"
#include "online/serverreplies.h"

#include <QCryptographicHash>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QUrl>

#include <exception>
#include <utility>

namespace {

constexpr char kLogTag[] = "Login";
// Shorter stored values cannot be a real account; the dialog asks instead.
constexpr int kMinStoredLength = 4;
// The answer is a few lines of XML, bounded as every reply of the servers.
constexpr qint64 kMaxLoginReplyBytes = DataUploader::kMaxReplyBytes;
// Set on a reply cut off for its size: what it holds is no answer.
constexpr char kOversizedProperty[] = "kt9LoginOversized";

} // namespace

// A null store falls back to makeCredentialStore(), so m_store is never null and credentialStore()
// can dereference it.
LoginClient::LoginClient(QObject* parent, std::unique_ptr<CredentialStore> store)
    : QObject(parent), m_store(store ? std::move(store) : makeCredentialStore()),
      m_transferTimeoutMs(DataUploader::kTransferTimeoutMs)
{}

LoginClient::~LoginClient()
{
    // The shared access manager outlives this client and would keep the reply.
    dropReply(true);
}

void LoginClient::dropReply(bool abort)
{
    if (!m_reply)
        return;
    // m_reply is cleared before disconnecting, so nothing reached through the reply's signals
    // afterwards takes it for the pending one; it is freed on the event loop rather than at once.
    QNetworkReply* previous = m_reply;
    m_reply = nullptr;
    m_body.clear();
    previous->disconnect(this);
    if (abort)
        previous->abort();
    previous->deleteLater();
}

QString LoginClient::passwordDigest(const QString& typed)
{
    // Characters outside Latin-1 are converted to '?' before hashing, so the digest is always 32
    // lowercase hex characters.
    return QString::fromLatin1(QCryptographicHash::hash(typed.toLatin1(), QCryptographicHash::Md5).toHex());
}

QString LoginClient::passwordToSend(const QString& typed)
{
    return GlobalCfg::instance().md5Password() ? passwordDigest(typed) : typed;
}

bool LoginClient::isLoggedIn() const
{
    QMutexLocker guard(&m_loggedInLock);
    return m_loggedIn;
}

bool LoginClient::storedRemember()
{
    // Only the exact text "true" counts; a missing key reads as an empty string and gives false.
    return openSettings()->value(QLatin1String(kSettingsRemember)).toString() == QLatin1String("true");
}

bool LoginClient::sendLogin(int loginType)
{
    // Stored even when nothing is sent, so loginType() reports the last attempt asked for.
    m_loginType = loginType;
    qAppModel& model = qAppModel::instance();
    const QString address = model.value("login_server_url");
    if (address.isEmpty())
        return false;

    // Only the latest attempt may decide the login state.
    dropReply();

    QByteArray body;
    model.appendField(body, "email");
    model.appendField(body, "password");
    model.appendField(body, "series");
    model.appendField(body, "language");

    QNetworkRequest request{QUrl(address)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    request.setTransferTimeout(m_transferTimeoutMs);
    QNetworkReply* reply = networkAccess().post(request, body);
    m_reply = reply;
    m_body.clear();
    // When the server announces a length above the cap, the reply is aborted before any of its
    // body is read; an unknown length arrives as -1 and passes.
    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply](qint64, qint64 total) {
        if (total > kMaxLoginReplyBytes)
            dropOversized(reply);
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] { takeBody(reply); });
    connect(reply, &QNetworkReply::errorOccurred, this,
            [this](QNetworkReply::NetworkError code) { networkError(static_cast<int>(code)); });
    connect(reply, &QNetworkReply::finished, this, &LoginClient::replyFinished);
    return true;
}

void LoginClient::takeBody(QNetworkReply* reply)
{
    // After dropOversized the body has been cleared, and later reads must not refill it.
    if (reply != m_reply || reply->property(kOversizedProperty).toBool())
        return;
    // takeBounded keeps at most cap + 1 bytes: with cap C and C bytes held, 5 more available
    // append just 1, the size becomes C + 1 and the reply is dropped.
    if (!takeBounded(reply, m_body, kMaxLoginReplyBytes))
        dropOversized(reply);
}

void LoginClient::dropOversized(QNetworkReply* reply)
{
    // Both the progress handler and takeBody can reach this, and the property makes the second
    // call do nothing.
    if (reply->property(kOversizedProperty).toBool())
        return;
    reply->setProperty(kOversizedProperty, true);
    m_body.clear();
    kel::log(kel::LogError, kLogTag, "login reply larger than %lld bytes, dropped",
             static_cast<long long>(kMaxLoginReplyBytes));
    // The abort ends the reply with OperationCanceledError, which handleReply reports as
    // kNoAnswerError.
    reply->abort();
}

void LoginClient::tryStoredLogin()
{
    if (!storedRemember()) {
        emit storedLoginUnavailable();
        return;
    }
    const QString email = openSettings()->value(QLatin1String(kSettingsEmail)).toString();
    m_store->readPassword(this, [this, email](const QString& password) {
        // For example, a three-character password never reaches the server; the dialog asks
        // instead.
        if (email.size() < kMinStoredLength || password.size() < kMinStoredLength) {
            emit storedLoginUnavailable();
            return;
        }
        qAppModel& model = qAppModel::instance();
        model.setValue("email", email);
        model.setValue("password", password);
        // Set so that a successful automatic login stores the account again.
        m_remember = true;
        sendLogin(kAutomaticLogin);
    });
}

void LoginClient::networkError(int code)
{
    kel::print("Network error : %d\n", code);
}

void LoginClient::replyFinished()
{
    handleReply(sender());
}

void LoginClient::handleReply(QObject* sender)
{
    auto* reply = qobject_cast<QNetworkReply*>(sender);
    if (!reply)
        return;
    if (reply != m_reply) {
        // A discarded attempt that finished anyway.
        reply->deleteLater();
        return;
    }
    // Drains whatever arrived after the last readyRead.
    takeBody(reply);
    const QByteArray body = std::exchange(m_body, QByteArray());
    // Cleared first, so a sendLogin made from a handler of the signals below starts fresh without
    // dropping this reply, which is freed here instead.
    m_reply = nullptr;

    // Cut off for its size or its silence: a part of an answer is none.
    if (reply->property(kOversizedProperty).toBool() || reply->error() == QNetworkReply::OperationCanceledError ||
        reply->error() == QNetworkReply::TimeoutError) {
        reply->deleteLater();
        emit loginFailed(kNoAnswerError);
        return;
    }
    LoginAnswer answer;
    try {
        answer = readLoginReply(body);
    } catch (const std::exception&) {
        reply->deleteLater();
        kel::print("Network Exception!!!\n");
        return;
    }
    reply->deleteLater();

    switch (answer.kind) {
    case LoginAnswer::NoAnswer: emit loginFailed(kNoAnswerError); return;
    case LoginAnswer::Unparsed: kel::print("qLogin::XML parse error\n"); return;
    case LoginAnswer::NoCode:
    case LoginAnswer::Session:
    case LoginAnswer::Refused: break;
    }
    kel::print("Login result:code = %s\n", qPrintable(answer.code));
    if (answer.kind == LoginAnswer::NoCode) {
        // Without a code the answer names no session: treating it as one
        // would log in with an empty identifier.
        kel::log(kel::LogError, kLogTag, "login reply without a code, ignored");
        return;
    }
    if (answer.kind == LoginAnswer::Session) {
        qAppModel& model = qAppModel::instance();
        // FirmwareDownload sends this "ssid" with every request it makes.
        model.setValue("ssid", answer.code);
        {
            QMutexLocker guard(&m_loggedInLock);
            m_loggedIn = true;
        }
        // The info page shows this user after any login, remembered or not.
        model.setValue("currentloginUser", model.value("email"));
        // The credentials are written before loginSucceeded, so its handlers already see the
        // stored account.
        storeCredentials();
        emit loginSucceeded(m_loginType);
        return;
    }
    emit loginFailed(answer.errorCode);
}

void LoginClient::storeCredentials()
{
    const auto settings = openSettings();
    if (!m_remember) {
        // The account remembered earlier stays for the next start.
        settings->setValue(QLatin1String(kSettingsRemember), QStringLiteral("false"));
        return;
    }
    qAppModel& model = qAppModel::instance();
    settings->setValue(QLatin1String(kSettingsEmail), model.value("email"));
    settings->setValue(QLatin1String(kSettingsRemember), QStringLiteral("true"));
    m_store->writePassword(model.value("password"));
}
