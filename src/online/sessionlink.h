#pragma once
// Puts the server client behind the device session's online services: the
// configuration fetch with its retries, the firmware checks after a login,
// and the release of every slot when the device goes away.

class DataUploader;
class DeviceSession;

/// Fills the session's server-client services with `client` (keeping what
/// the login dialog set) and hands the configuration's status to the
/// session's doAutoLogin. The client must outlive the session's use of it
/// or be deleted first; the services then do nothing.
void connectServerClient(DeviceSession& session, DataUploader& client);
