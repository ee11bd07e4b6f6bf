/*
 * Turns the server client's reports and the device's error codes into signals for the main window,
 * and wires the server client and the login dialog into the device session. Error codes arrive
 * through onShowErrorMessage, which looks up an explanation only when a code differs from the last
 * explained one. onConnectionChanged forgets that code on a disconnect, so a new device's first
 * error is looked up again. Lookups use m_languageName, which starts as the application model's
 * "language" and changes with chooseLanguage.
 */
#include "online/onlinecoordinator.h"

#include "config/appsettings.h"
#include "config/docfolders.h"
#include "config/errorexplanation.h"
#include "config/language.h"
#include "config/qappmodel.h"
#include "debug/log.h"
#include "model/devicesession.h"
#include "online/datauploader.h"
#include "online/sessionlink.h"

#include <QLocale>
#include <QSettings>

#include <utility>

OnlineCoordinator::OnlineCoordinator(DeviceSession& session, const AppContext& context, QObject* parent)
    : QObject(parent), m_session(session), m_context(context), m_languageName(qAppModel::instance().value("language"))
{}

OnlineCoordinator::~OnlineCoordinator() = default;

void OnlineCoordinator::connectServerClient(DataUploader& client)
{
    // m_client is a QPointer, so checkSoftware and checkNews do nothing once the client has been
    // deleted.
    m_client = &client;
    // The configuration's status reaches the session's doAutoLogin, which
    // keeps the retries.
    ::connectServerClient(m_session, client);
    connect(&client, &DataUploader::showNewsLetter, this, &OnlineCoordinator::onShowNewsLetter);
    // Queued: the notice's own event loop must not run inside the reply
    // handler, which still delivers the software record after it.
    connect(&client, &DataUploader::currentVersionDisabled, this, &OnlineCoordinator::onSoftwareDisabled,
            Qt::QueuedConnection);
}

void OnlineCoordinator::setLoginServices(std::function<bool()> loggedIn, std::function<void(bool automatic)> showLogin)
{
    // The server client's services stay as they are.
    OnlineServices services = m_session.onlineServices();
    services.loggedIn = std::move(loggedIn);
    services.showLogin = std::move(showLogin);
    m_session.setOnlineServices(services);
}

void OnlineCoordinator::chooseLanguage(const QString& shortName)
{
    m_languageName = shortName;
    const QLocale::Language language = QLocale(shortName).language();
    const auto settings = openSettings();
    // The settings store gets the language's code, while m_languageName keeps the short name that
    // the explanation lookup uses.
    settings->setValue(kSettingsLanguage, languageToCode(language));
    if (language == QLocale::English)
        kel::print("App set language :English \n");
    else
        kel::print("App set language : %s\n", QLocale::languageToString(language).toUtf8().constData());
}

void OnlineCoordinator::onShowErrorMessage(int code)
{
    // Code 0 clears only the pending flag and keeps m_lastErrorCode. With codes 5, 0, 5, the
    // second 5 emits errorReported but no new errorExplained.
    if (code == 0) {
        m_errorPending = false;
        emit errorCleared();
        return;
    }
    m_errorPending = true;
    emit errorReported();
    if (code == m_lastErrorCode)
        return;
    m_lastErrorCode = code;
    ++m_errorLookups;
    const QStringList roots = docRoots(m_context.userDataFolder, m_context.dataFolder);
    // When no explanation is found, code 12 becomes the title "Error[12]" and the text "None".
    if (!readErrorExplanation(roots, m_languageName, code, m_errorTitle, m_errorText)) {
        m_errorTitle = tr("Error[%1]").arg(code);
        m_errorText = tr("None");
    }
    emit errorExplained(m_errorTitle, m_errorText);
}

void OnlineCoordinator::onConnectionChanged(bool connected)
{
    if (connected)
        return;
    // Only a disconnect resets the last code; connecting changes nothing.
    m_errorPending = false;
    m_lastErrorCode = 0;
}

void OnlineCoordinator::onShowNewsLetter(const QString& url, int version)
{
    if (version == 0) {
        emit announcementText(tr("No newsletter!"));
        return;
    }
    // Version 0 means no announcement. Otherwise isNew is true when the stored version is lower:
    // stored 3 and offered 4 gives true, offered 3 gives false.
    emit announcementOffered(url, version, storedNewsVersion() < version);
}

void OnlineCoordinator::onSoftwareDisabled()
{
    markCurrentVersion(true);
    emit softwareDisabled();
}

void OnlineCoordinator::checkSoftware()
{
    if (m_client)
        m_client->checkSoftware();
}

void OnlineCoordinator::checkNews()
{
    if (m_client)
        m_client->checkNews();
}
