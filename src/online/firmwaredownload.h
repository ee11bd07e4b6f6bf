#pragma once
// The firmware updater's requests: the download of a module's image, checked
// against the size and MD5 digest the server announced, and the hidden test
// path's request for unreleased firmware. One of them is pending at a time;
// starting either drops whatever was pending. No widgets: the updater dialog
// starts these and shows what they report.
//
// The image is taken as it arrives and never grows past the announced size:
// a server that sends more is refused at the first byte too many, and no
// memory is set aside from the announced size before the bytes are there.
// Everything runs on the GUI thread through the program's one network
// access manager.

#include "online/datauploader.h"

#include <QByteArray>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>

class QNetworkReply;

/// Why a request ended without its result.
struct DownloadFailure {
    enum Reason {
        NetworkError, ///< `networkCode` says which
        BadImage,     ///< the image's length or digest is not the announced one
        Unflashable,  ///< the announced image could never be flashed; nothing was asked for
        Refused,      ///< the server refused the session (HTTP 401 or 403): a new login may help
    };
    Reason reason = NetworkError;
    int networkCode = 0;
    qint64 expectedSize = 0;
    /// The bytes that came; of an image longer than announced, as many as had
    /// come when it was refused.
    qint64 receivedSize = 0;
    /// The failure belongs to the test request, whose answer still follows.
    bool testRequest = false;
};

Q_DECLARE_METATYPE(DownloadFailure)

class FirmwareDownload : public QObject {
    Q_OBJECT
public:
    /// A server that accepts the request and then falls silent for this long
    /// ends it with a network error.
    static constexpr int kDefaultTransferTimeoutMs = 30000;
    /// The test reply is a few lines of XML; anything larger is not one.
    static constexpr qint64 kMaxTestReplyBytes = 64 * 1024;

    explicit FirmwareDownload(QObject* parent = nullptr);
    ~FirmwareDownload() override;

    /// Posts the model's "ssid" and the record's `fileUrl` (as "id") to the
    /// model's "firmware_download_server_url" for an image of the record's
    /// `size` bytes whose digest is its `checksum` (empty: any image of that
    /// length). False when nothing went out; an offer the flash would refuse
    /// (see unflashable) is not asked for and fails as Unflashable at once.
    bool start(const FirmwareDataInfo& offer);

    /// Why an image announced by `offer` could never be flashed (a size that
    /// is not positive or over the engine's limit, a module it has no form
    /// for); empty when it could.
    static QString unflashable(const FirmwareDataInfo& offer);

    /// Posts the test request for module `moduleId` with the tester's
    /// account to the model's "firmware_update_server_url". False, and the
    /// failure printed, when it cannot be sent.
    bool requestTestFirmware(int moduleId, const QString& user, const QString& password);

    /// Drops the pending request; nothing more is reported for it.
    void cancel();

    bool isPending() const;
    bool isTestPending() const;

    void setTransferTimeout(int ms) { m_transferTimeoutMs = ms; }
    /// Where checked images are kept for use without the network (the
    /// user's firmware cache by default; empty keeps nothing).
    void setKeptFolder(const QString& folder) { m_keptFolder = folder; }
    QString keptFolder() const { return m_keptFolder; }
    int transferTimeout() const { return m_transferTimeoutMs; }

    /// Whether `image` is `expectedSize` bytes long and, unless
    /// `expectedChecksum` is empty, has that lowercase hexadecimal MD5 digest.
    static bool imageMatches(const QByteArray& image, qint64 expectedSize, const QString& expectedChecksum);

signals:
    /// Bytes received × 100 ÷ the announced size, each time it changes.
    void progress(int percent);
    /// The whole image, of the announced size and digest.
    void imageReady(const QByteArray& image);
    void failed(const DownloadFailure& failure);
    /// The test request was accepted; a record without a file (module 0)
    /// means there is no test firmware.
    void testFirmwareOffered(const FirmwareDataInfo& info);
    /// The test request's account was refused.
    void testFirmwareRefused();
    /// The test request's answer has been handled, whatever it said.
    void testRequestEnded();

private:
    enum class Kind { Image, Test };

    QNetworkReply* post(const QString& url, const QByteArray& body, Kind kind);
    void drop(bool abort);
    void onReadyRead(QNetworkReply* reply);
    void onError(QNetworkReply* reply, int code);
    void onFinished(QNetworkReply* reply);
    void finishImage();
    void rejectImage(qint64 received);
    void finishTest(const QByteArray& raw);
    void keepImage(const QByteArray& image) const;

    QPointer<QNetworkReply> m_reply;
    Kind m_kind = Kind::Image;
    FirmwareDataInfo m_offer;
    int m_testModule = 0;
    QByteArray m_image;
    int m_percent = -1;
    int m_transferTimeoutMs = kDefaultTransferTimeoutMs;
    QString m_keptFolder;
};
