/*
 * Puts the server client's methods behind the device session's online services. Each service holds
 * a QPointer, so once the client is deleted the services do nothing and serverConfigAvailable
 * returns false. The client's configuration status goes to the session's doAutoLogin.
 */
#include "online/sessionlink.h"

#include "model/devicesession.h"
#include "online/datauploader.h"

#include <QPointer>

void connectServerClient(DeviceSession& session, DataUploader& client)
{
    QObject::connect(&client, &DataUploader::serverAddressStatus, &session, &DeviceSession::doAutoLogin);
    // The session's current services are copied and written back, so the login members stay as
    // they were.
    OnlineServices services = session.onlineServices();
    QPointer<DataUploader> guarded(&client);
    services.checkFirmware = [guarded](int moduleId) {
        if (guarded)
            guarded->checkFirmware(moduleId);
    };
    services.resetFirmwareChecks = [guarded] {
        if (guarded)
            guarded->resetFinishedFlags();
    };
    services.fetchServerConfig = [guarded] {
        if (guarded)
            guarded->fetchServerConfig();
    };
    services.serverConfigAvailable = [guarded] { return guarded && guarded->hasServerConfig(); };
    session.setOnlineServices(services);
}
