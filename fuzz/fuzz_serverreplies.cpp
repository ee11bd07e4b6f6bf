// Everything the servers may answer, read as the client reads it: the body
// is percent-decoded and parsed once, then every kind of reply is read from
// it (configuration, help documents, announcements, firmware, software), the
// versions it names are compared as the update checks do, and the same bytes
// are read as a login reply and as the test path's firmware reply.
#include "online/datauploader.h"
#include "online/serverreplies.h"

#include "quietqt.h"

#include <QByteArray>
#include <QDomDocument>
#include <QDomElement>
#include <QString>

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kt9fuzz::silenceLogsAndQt();
    return 0;
}

namespace {

void compareBothWays(const QString& a, const QString& b)
{
    const int forward = DataUploader::compareVersions(a, b);
    (void)DataUploader::compareVersions(b, a);
    // Nothing installed always means the offer is newer.
    if ((a.isEmpty() || a == QLatin1String("0")) && forward != 1)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray raw(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    const LoginAnswer login = readLoginReply(raw);
    switch (login.kind) {
    case LoginAnswer::NoAnswer:
    case LoginAnswer::Unparsed:
    case LoginAnswer::NoCode:
        if (!login.code.isEmpty())
            abort();
        break;
    case LoginAnswer::Session:
        // A session is never empty nor the refusal's "0".
        if (login.code.isEmpty() || login.code == QLatin1String("0"))
            abort();
        break;
    case LoginAnswer::Refused:
        if (login.code != QLatin1String("0"))
            abort();
        break;
    }

    // The test path's answer: only an accepted one names firmware, and a
    // size is never negative.
    const TestFirmwareAnswer test = readTestFirmwareReply(raw);
    if ((test.kind != TestFirmwareAnswer::Accepted && !test.offer.fileUrl.isEmpty()) || test.offer.size < 0)
        abort();

    QDomDocument doc;
    const ReplyForm form = readReplyDocument(raw, doc);
    if (form != ReplyForm::Document)
        return 0;
    const QDomElement root = doc.documentElement();
    if (root.isNull())
        abort();

    ServerAddresses addresses;
    if (readServerConfig(root, QStringLiteral("zh_CN"), addresses) && addresses.login.isEmpty())
        abort();

    const DocAnnouncement docs = readDocReply(root);
    const NewsAnnouncement news = readNewsReply(root);
    (void)docs;
    (void)news;

    const FirmwareOffer firmware = readFirmwareReply(root);
    if (firmware.size < 0)
        abort();
    if (firmware.fileUrl.isEmpty() &&
        (!firmware.version.isEmpty() || !firmware.id.isEmpty() || firmware.size != 0 || !firmware.checksum.isEmpty()))
        abort();
    compareBothWays(QStringLiteral("1.2.3.4"), firmware.version);

    const SoftwareOffer software = readSoftwareReply(root);
    if (!software.offered && (!software.info.version.isEmpty() || software.info.mustUpdate))
        abort();
    compareBothWays(software.latestFirmware, software.latestSoftware);
    compareBothWays(software.info.version, firmware.version);
    return 0;
}
