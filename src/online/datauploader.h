#pragma once
// The program's client of the update servers. It first fetches the server-configuration
// document and copies the addresses it lists into the application model;
// every later request goes to one of those: the software check, the firmware
// check per module, the help-document check and download, the announcement
// check. Requests are form posts built from model values; the small XML
// replies turn into signals.
//
// One request of each kind is in flight at a time: a slot holds its reply
// and a "finished" flag that is false from sending until the reply has been
// handled. Everything runs on the GUI thread, through its event loop. The
// requests go through the program's one network access manager
// (networkAccess()), which the login and the firmware download share: this
// client hears only its own replies.

#include "config/softwareinfo.h"
#include "debug/singleton.h"

#include <QByteArray>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <memory>

class QDomElement;
class QNetworkReply;

/// The latest firmware of one module. All strings empty and size 0 (with
/// the module id set) means nothing is available, unless `checkFailed` says
/// that nobody could be asked.
struct FirmwareDataInfo {
    int moduleId = 0;
    QString version;
    QString noteUrl;
    QString fileUrl;
    qint64 size = 0;
    QString checksum;
    /// The check could not be made: no reply, a network error, or a reply
    /// that is no answer. Not the same as "nothing newer".
    bool checkFailed = false;

    bool isEmpty() const
    {
        return version.isEmpty() && noteUrl.isEmpty() && fileUrl.isEmpty() && size == 0 && checksum.isEmpty();
    }
};

Q_DECLARE_METATYPE(SoftwareInfo)
Q_DECLARE_METATYPE(FirmwareDataInfo)

class DataUploader : public QObject, public SingletonEx<DataUploader> {
    Q_OBJECT
public:
    enum Slot : int {
        kSlotServerConfig = 0,
        // 1..12: the firmware check of the module with that id.
        kSlotNews = 13,
        kSlotDocCheck = 14,
        kSlotDocDownload = 15,
        kSlotSoftware = 16,
        kSlotCount = 17,
    };

    /// A reply larger than this is cut off: the replies are a few lines of
    /// XML, and only the help-document archive is big.
    static constexpr qint64 kMaxReplyBytes = 1 << 20;
    static constexpr qint64 kMaxDocArchiveBytes = 64 << 20;
    /// A server that accepts the connection and then says nothing must not
    /// hold a slot (and with it the module's firmware checks) for ever.
    static constexpr int kTransferTimeoutMs = 30000;

    explicit DataUploader(QObject* parent = nullptr);
    ~DataUploader() override;

    void fetchServerConfig();
    void checkSoftware();
    /// False when refused: a check of the module is in flight, an upgrade
    /// runs, or the id names no module.
    bool checkFirmware(int moduleId);
    void checkDocs();
    void checkNews();
    void downloadDocs(const QString& url);

    /// A configuration document has been applied.
    bool hasServerConfig() const { return m_serverConfigAvailable; }
    /// Every slot may send again (the device went away, so checks asked
    /// for it must not block the next device's).
    void resetFinishedFlags();
    bool isReplyFinished(int slot) const;
    /// The "code" of the last help-document reply.
    int announcedDocVersion() const { return m_announcedDocVersion; }
    /// The texts of the last software reply's "latest" element.
    const QString& latestFirmware() const { return m_latestFirmware; }
    const QString& latestSoftware() const { return m_latestSoftware; }

    /// The series name the servers know a module's firmware by: the model's
    /// "series" plus the module's suffix; empty for an unknown module or a
    /// receiver whose frequency is not known.
    static QString moduleSeriesName(int moduleId);
    /// Positive when `offered` is newer than `current` (the difference of
    /// the first of the four numbers that differs), 0 when equal; 1 when
    /// nothing is installed (`current` empty or "0").
    static int compareVersions(const QString& current, const QString& offered);

    /// Lets a test keep replies in flight for less than the default.
    void setTransferTimeout(int ms);

signals:
    /// 0: the configuration was applied; 1: it could not be had.
    void serverAddressStatus(int status);
    void softwareCheckResult(const SoftwareInfo& info);
    void firmwareCheckResult(const FirmwareDataInfo& info);
    /// The announcement address and version; ("", 0) when there is none.
    void showNewsLetter(const QString& url, int version);
    void currentVersionDisabled();
    void latestVersion(const QString& firmware, const QString& software);
    /// The help-document archive arrived whole, with the version announced
    /// for it; writing and unpacking it is the receiver's.
    void docsDownloaded(const QByteArray& bytes, int version);

public slots:
    /// Logs a reply's network error code.
    void networkError(int code);
    void onReplyFinished(QNetworkReply* reply);
    void onDownloadFinished();

private:
    struct RequestSlot {
        QPointer<QNetworkReply> reply;
        bool finished = true;
        /// The reply's body as far as it has come: taken as it arrives, so
        /// Qt's read buffer stays bounded, and never longer than the limit.
        QByteArray body;
        qint64 limit = 0;
    };

    QNetworkReply* post(int slot, const QString& url, const QByteArray& body);
    /// post(), with a failure to send as no reply.
    QNetworkReply* postGuarded(int slot, const QString& url, const QByteArray& body);
    static QByteArray programForm();
    QNetworkReply* get(int slot, const QString& url);
    QNetworkReply* track(int slot, QNetworkReply* reply, qint64 limit);
    /// Moves what has arrived of `reply` into its slot's body; past the
    /// slot's limit the reply is dropped.
    void takeBody(int slot, QNetworkReply* reply);
    void dropOversized(int slot, QNetworkReply* reply, qint64 limit);
    /// The slot's body with the rest of a finished reply, or nothing when
    /// the reply was cut off for its size.
    QByteArray finishBody(int slot, QNetworkReply* reply);
    int slotOf(const QNetworkReply* reply) const;
    void finishEmpty(int slot);
    void finishUnparsed(int slot);
    void applyServerConfig(const QDomElement& root);
    void takeDocReply(const QDomElement& root);
    void takeNewsReply(const QDomElement& root);
    void takeFirmwareReply(int moduleId, const QDomElement& root);
    void takeSoftwareReply(const QDomElement& root);

    std::array<RequestSlot, kSlotCount> m_slots;
    int m_transferTimeoutMs = kTransferTimeoutMs;
    int m_announcedDocVersion = 0;
    bool m_serverConfigAvailable = false;
    QString m_latestFirmware;
    QString m_latestSoftware;
};
