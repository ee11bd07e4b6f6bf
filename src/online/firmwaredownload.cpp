#include "online/firmwaredownload.h"

#include "config/qappmodel.h"
#include "debug/log.h"
#include "online/networkaccess.h"
#include "online/serverreplies.h"
#include "upgrade/flashsession.h"
#include "upgrade/firmwarestore.h"

#include <QCryptographicHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <utility>

FirmwareDownload::FirmwareDownload(QObject* parent)
    : QObject(parent), m_keptFolder(kel::FirmwareStore::defaultFolder())
{
    qRegisterMetaType<DownloadFailure>();
    qRegisterMetaType<FirmwareDataInfo>();
}

FirmwareDownload::~FirmwareDownload()
{
    cancel();
}

bool FirmwareDownload::imageMatches(const QByteArray& image, qint64 expectedSize, const QString& expectedChecksum)
{
    if (image.size() != expectedSize)
        return false;
    if (expectedChecksum.isEmpty())
        return true;
    const QByteArray digest = QCryptographicHash::hash(image, QCryptographicHash::Md5).toHex();
    return QString::fromLatin1(digest) == expectedChecksum.toLower();
}

bool FirmwareDownload::isPending() const
{
    return !m_reply.isNull();
}

bool FirmwareDownload::isTestPending() const
{
    return m_reply && m_kind == Kind::Test;
}

QNetworkReply* FirmwareDownload::post(const QString& url, const QByteArray& body, Kind kind)
{
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    request.setTransferTimeout(m_transferTimeoutMs);
    QNetworkReply* reply = networkAccess().post(request, body);
    if (!reply)
        return nullptr;
    m_reply = reply;
    m_kind = kind;
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] { onReadyRead(reply); });
    connect(reply, &QNetworkReply::errorOccurred, this,
            [this, reply](QNetworkReply::NetworkError code) { onError(reply, static_cast<int>(code)); });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onFinished(reply); });
    return reply;
}

QString FirmwareDownload::unflashable(const FirmwareDataInfo& offer)
{
    // Zero is what the server says when it has nothing; with a file it is no
    // image at all.
    if (offer.size <= 0)
        return QStringLiteral("no image of %1 bytes").arg(offer.size);
    return kel::FlashSession::imageRefusal(offer.moduleId, offer.size);
}

bool FirmwareDownload::start(const FirmwareDataInfo& offer)
{
    cancel();
    m_offer = offer;
    m_percent = -1;
    // Refused before the request: the announced size is the only bound on
    // what is taken in, and an image the flash would refuse must not get as
    // far as the question whether to flash it.
    const QString why = unflashable(offer);
    if (!why.isEmpty()) {
        kel::print("Download refused:%s\n", qPrintable(why));
        DownloadFailure failure;
        failure.reason = DownloadFailure::Unflashable;
        failure.expectedSize = offer.size;
        emit failed(failure);
        return false;
    }

    qAppModel& model = qAppModel::instance();
    QByteArray body;
    model.appendField(body, "ssid");
    qAppModel::appendPair(body, QStringLiteral("id"), offer.fileUrl);
    return post(model.value("firmware_download_server_url"), body, Kind::Image) != nullptr;
}

bool FirmwareDownload::requestTestFirmware(int moduleId, const QString& user, const QString& password)
{
    qAppModel& model = qAppModel::instance();
    QByteArray body;
    model.appendField(body, "ssid");
    qAppModel::appendPair(body, QStringLiteral("series"), DataUploader::moduleSeriesName(moduleId));
    qAppModel::appendPair(body, QStringLiteral("debug"), QStringLiteral("1"));
    qAppModel::appendPair(body, QStringLiteral("user"), user);
    qAppModel::appendPair(body, QStringLiteral("password"), password);

    cancel();
    const QUrl url(model.value("firmware_update_server_url"));
    if (!url.isValid() || url.isRelative() || !post(url.toString(), body, Kind::Test)) {
        kel::print("requestVersions error:network exception!\n");
        return false;
    }
    m_testModule = moduleId;
    return true;
}

void FirmwareDownload::cancel()
{
    drop(true);
}

void FirmwareDownload::drop(bool abort)
{
    m_image.clear();
    if (!m_reply)
        return;
    QNetworkReply* reply = m_reply;
    m_reply = nullptr;
    reply->disconnect(this);
    if (abort)
        reply->abort();
    reply->deleteLater();
}

void FirmwareDownload::onReadyRead(QNetworkReply* reply)
{
    if (reply != m_reply)
        return;
    const qint64 available = reply->bytesAvailable();
    if (m_kind == Kind::Test) {
        // A test reply is read whole once it has finished; one that outgrows
        // any answer is cut off here instead of piling up in the reply.
        if (available > kMaxTestReplyBytes) {
            const QByteArray head = reply->read(kMaxTestReplyBytes);
            drop(true);
            finishTest(head);
        }
        return;
    }
    const qint64 room = m_offer.size - m_image.size();
    if (available > room) {
        // More than announced can never pass the size check; do not hold a
        // server's endless stream in memory waiting for it to end.
        rejectImage(m_image.size() + available);
        return;
    }
    m_image.append(reply->read(available));
    if (m_offer.size <= 0)
        return;
    const int percent = static_cast<int>(static_cast<qint64>(m_image.size()) * 100 / m_offer.size);
    if (percent != m_percent) {
        m_percent = percent;
        emit progress(percent);
    }
}

void FirmwareDownload::onError(QNetworkReply* reply, int code)
{
    if (reply != m_reply)
        return;
    kel::print("Network error : %d\n", code);
    DownloadFailure failure;
    failure.networkCode = code;
    failure.testRequest = m_kind == Kind::Test;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (m_kind == Kind::Image && (status == 401 || status == 403))
        failure.reason = DownloadFailure::Refused;
    // Whatever part of the image came is no image; dropping the reply here
    // keeps this failure instead of a size complaint about a fragment. The
    // test request's answer still comes with its finish. Already failed: an
    // abort from its own error signal would be refused.
    if (m_kind == Kind::Image)
        drop(false);
    emit failed(failure);
}

void FirmwareDownload::onFinished(QNetworkReply* reply)
{
    if (reply != m_reply)
        return;
    if (m_kind == Kind::Test) {
        const QByteArray raw = reply->read(kMaxTestReplyBytes);
        drop(false);
        finishTest(raw);
        return;
    }
    onReadyRead(reply);
    if (reply == m_reply)
        finishImage();
}

void FirmwareDownload::finishImage()
{
    const QByteArray image = std::exchange(m_image, QByteArray());
    drop(false);
    if (!imageMatches(image, m_offer.size, m_offer.checksum)) {
        rejectImage(image.size());
        return;
    }
    kel::print("Download [%s] Success:%d bytes\n", qPrintable(DataUploader::moduleSeriesName(m_offer.moduleId)),
               static_cast<int>(image.size()));
    keepImage(image);
    emit imageReady(image);
}

void FirmwareDownload::rejectImage(qint64 received)
{
    drop(true);
    kel::print("Download error:%d,real size=%d\n", static_cast<int>(m_offer.size), static_cast<int>(received));
    DownloadFailure failure;
    failure.reason = DownloadFailure::BadImage;
    failure.expectedSize = m_offer.size;
    failure.receivedSize = received;
    emit failed(failure);
}

void FirmwareDownload::keepImage(const QByteArray& image) const
{
    if (m_keptFolder.isEmpty())
        return;
    // Not being able to keep a copy costs only the offline use: the store
    // has logged why, and the download itself has succeeded.
    const QUrl from(qAppModel::instance().value("firmware_download_server_url"));
    kel::FirmwareStore(m_keptFolder)
        .keep(DataUploader::moduleSeriesName(m_offer.moduleId), m_offer.moduleId, m_offer.version, image,
              from.host());
}

void FirmwareDownload::finishTest(const QByteArray& raw)
{
    const TestFirmwareAnswer answer = readTestFirmwareReply(raw);
    switch (answer.kind) {
    case TestFirmwareAnswer::NoAnswer: kel::print("Nothing received!\n"); break;
    case TestFirmwareAnswer::Unparsed: kel::log(kel::LogError, "Test Reply", "XML parse error!"); break;
    case TestFirmwareAnswer::Refused: emit testFirmwareRefused(); break;
    case TestFirmwareAnswer::Accepted: {
        FirmwareDataInfo info;
        const FirmwareOffer& offer = answer.offer;
        if (!offer.fileUrl.isEmpty()) {
            qAppModel& model = qAppModel::instance();
            info.moduleId = m_testModule;
            info.version = offer.version;
            info.fileUrl = offer.fileUrl;
            info.checksum = offer.checksum;
            info.size = offer.size;
            info.noteUrl = infoPageAddress(model.value("query_info_url"), offer.id, 0, model.value("language"));
        }
        emit testFirmwareOffered(info);
        break;
    }
    }
    emit testRequestEnded();
}
