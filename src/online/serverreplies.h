#pragma once
// What the servers' small XML replies say, read without a network: the
// client's reply slots and the fuzz targets go through the same readers, so
// whatever a server may send is interpreted in one place.

#include "config/softwareinfo.h"

#include <QByteArray>
#include <QString>

class QDomDocument;
class QDomElement;

/// A reply body as the client sees it before its kind is read.
enum class ReplyForm { Empty, Unparsed, Document };

/// Percent-decodes `raw` (the servers encode their answers) and reads it as
/// XML into `doc`. Document means `doc` has a root element.
ReplyForm readReplyDocument(const QByteArray& raw, QDomDocument& doc);

/// The addresses of the server-configuration document.
struct ServerAddresses {
    QString login;
    QString registration;   // with "/" + language
    QString forgotPassword; // with "/" + language
    QString software;
    QString firmware;
    QString firmwareDownload;
    QString doc;
    QString news;
    QString queryInfo;
    QString helpMain;
    QString helpTools;
    QString helpInfo;
};

/// False when the document names no login server: it is then no
/// configuration at all, and `out` is left as it was.
bool readServerConfig(const QDomElement& root, const QString& language, ServerAddresses& out);

/// The help-document reply: the version offered (0: nothing newer) and its archive.
struct DocAnnouncement {
    int version = 0;
    QString url;
};
DocAnnouncement readDocReply(const QDomElement& root);

/// The announcement reply: the announcement's id and version.
struct NewsAnnouncement {
    QString id;
    int version = 0;
};
NewsAnnouncement readNewsReply(const QDomElement& root);

/// The firmware reply of one module. Without a file address nothing is
/// offered and every other field stays empty.
struct FirmwareOffer {
    QString fileUrl;
    QString version;
    QString id;
    qint64 size = 0; ///< 0 when absent, not a number or not positive
    QString checksum;
};
FirmwareOffer readFirmwareReply(const QDomElement& root);

/// The answer to the hidden test path's request for unreleased firmware.
/// Its texts are taken as they stand, untrimmed, as that path always has.
struct TestFirmwareAnswer {
    enum Kind {
        NoAnswer, ///< an empty body
        Unparsed, ///< no XML
        Refused,  ///< "code" is not "0": the user name or password was wrong
        Accepted, ///< `offer` holds the firmware; without a file address there is none
    };
    Kind kind = NoAnswer;
    FirmwareOffer offer;
};
/// Percent-decodes `raw` and reads it as a test reply.
TestFirmwareAnswer readTestFirmwareReply(const QByteArray& raw);

/// The address of an information page: `queryInfoUrl` + "?id=" + id +
/// "&type=" + type + "&language=" + language (type 0: release notes, 1: an
/// announcement).
QString infoPageAddress(const QString& queryInfoUrl, const QString& id, int type, const QString& language);

/// The software reply: the latest versions it names, and whether it offers
/// an update (its "code" is "1"); `info` and `status` only then.
struct SoftwareOffer {
    QString latestFirmware;
    QString latestSoftware;
    bool offered = false;
    SoftwareInfo info;
    QString status;
};
SoftwareOffer readSoftwareReply(const QDomElement& root);

/// The login reply.
struct LoginAnswer {
    enum Kind {
        NoAnswer, ///< an empty body
        Unparsed, ///< no XML
        NoCode,   ///< no "code": no session either
        Session,  ///< logged in; `code` is the session identifier
        Refused,  ///< code "0"; `errorCode` is the server's, 0 when not a number
    };
    Kind kind = NoAnswer;
    QString code;
    int errorCode = 0;
};
LoginAnswer readLoginReply(const QByteArray& raw);
