/*
 * Sends the program's server requests and turns the XML replies into model values and signals.
 * Each request kind owns one entry of m_slots; a firmware check uses the module id as its slot.
 * track() binds a reply to its slot, takes its body in under a size limit and routes finished() to
 * onReplyFinished, which parses the reply and dispatches by slot. The server config reply writes
 * into the model the addresses that the other requests read. A slot's finished flag marks it as
 * free, and resetFinishedFlags frees them all.
 */
#include "online/datauploader.h"

#include "config/appsettings.h"
#include "config/qappmodel.h"
#include "debug/log.h"
#include "online/networkaccess.h"
#include "online/serverreplies.h"

#include <QDomDocument>
#include <QDomElement>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <limits>
#include <utility>

namespace {

constexpr char kNetworkTag[] = "Network";
constexpr char kDebugTag[] = "Debug";
// Set on a reply that was cut off for its size.
constexpr char kOversizedProperty[] = "kt9Oversized";

struct ModuleKeys {
    int id;
    const char* firmwareKey;
    const char* hardwareKey;
    const char* seriesSuffix;
};

// The receiver (9) has no fixed suffix: its name carries the frequency.
constexpr ModuleKeys kModules[] = {
    {1, "fw_mc", "hwid_mc", "_mc"},           {2, "fw_imu", "hwid_imu", "_imu"},
    {3, "fw_gps", "hwid_gps", "_gps"},        {4, "fw_led", "hwid_led", "_led"},
    {7, "fw_pmu", "hwid_pmu", "_pmu"},        {9, "fw_receiver", "hwid_receiver", nullptr},
    {10, "fw_nv08c", "hwid_nv08c", "_nv08c"}, {11, "fw_glonass", "hwid_glonass", "_glonass"},
    {12, "fw_cmu", "hwid_cmu", "_cmu"},
};

const ModuleKeys* findModule(int id)
{
    for (const ModuleKeys& m : kModules)
        if (m.id == id)
            return &m;
    return nullptr;
}

FirmwareDataInfo failedCheck(int moduleId)
{
    FirmwareDataInfo none;
    none.moduleId = moduleId;
    none.checkFailed = true;
    return none;
}

bool isFirmwareSlot(int slot)
{
    return slot >= 1 && slot <= 12;
}

// query_info_url + "?id=" + id + "&type=" + type + "&language=" + language.
QString queryInfoAddress(const QString& id, int type)
{
    qAppModel& model = qAppModel::instance();
    return infoPageAddress(model.value("query_info_url"), id, type, model.value("language"));
}

QByteArray utf8(const QString& text)
{
    return text.toUtf8();
}

} // namespace

DataUploader::DataUploader(QObject* parent) : QObject(parent)
{
    qRegisterMetaType<SoftwareInfo>();
    qRegisterMetaType<FirmwareDataInfo>();
}

DataUploader::~DataUploader()
{
    // The replies belong to the shared access manager, which outlives this
    // client: none may report to a half-destroyed client or stay behind.
    for (RequestSlot& slot : m_slots) {
        if (slot.reply) {
            // Disconnecting first stops the finished signal that abort() emits from reaching
            // onReplyFinished during destruction. deleteLater frees the reply on a later pass of
            // the event loop.
            slot.reply->disconnect(this);
            slot.reply->abort();
            slot.reply->deleteLater();
        }
    }
}

void DataUploader::setTransferTimeout(int ms)
{
    // Applies only to requests made afterwards, since post() and get() read it when they build
    // each request.
    m_transferTimeoutMs = ms;
}

// ---------------------------------------------------------------- requests

QNetworkReply* DataUploader::track(int slot, QNetworkReply* reply, qint64 limit)
{
    // A null reply leaves the slot untouched and is passed back as null.
    if (!reply)
        return nullptr;
    // Binding the reply and clearing finished marks the slot as busy. A newer reply in the same
    // slot replaces the older one, and takeBody then ignores the older one's data.
    m_slots[slot].reply = reply;
    m_slots[slot].finished = false;
    // Per reply: the manager's own finished() would bring the login's and
    // the firmware download's replies here too.
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onReplyFinished(reply); });
    connect(reply, &QNetworkReply::errorOccurred, this, [this, reply](QNetworkReply::NetworkError code) {
        networkError(static_cast<int>(code));
        // The number alone does not say which server failed, nor why.
        kel::log(kel::LogError, kNetworkTag, "%s: %s", utf8(reply->url().toString()).constData(),
                 utf8(reply->errorString()).constData());
    });
    // Announced larger than the limit: dropped before a byte of the body.
    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply, slot, limit](qint64, qint64 total) {
        // total is the announced size, or -1 when unknown, so only a known oversize triggers the
        // drop here; a body without an announced size is caught in takeBody.
        if (total > limit)
            dropOversized(slot, reply, limit);
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply, slot] { takeBody(slot, reply); });
    m_slots[slot].body.clear();
    m_slots[slot].limit = limit;
    return reply;
}

void DataUploader::takeBody(int slot, QNetworkReply* reply)
{
    RequestSlot& owner = m_slots[slot];
    // Ignores bytes from a reply that no longer owns the slot or was already dropped.
    if (owner.reply != reply || reply->property(kOversizedProperty).toBool())
        return;
    // When takeBounded returns false, the slot's limit has been passed and the reply is dropped.
    if (!takeBounded(reply, owner.body, owner.limit))
        dropOversized(slot, reply, owner.limit);
}

void DataUploader::dropOversized(int slot, QNetworkReply* reply, qint64 limit)
{
    // The property makes this run once per reply, so later progress or readyRead calls do nothing.
    if (reply->property(kOversizedProperty).toBool())
        return;
    reply->setProperty(kOversizedProperty, true);
    if (m_slots[slot].reply == reply)
        m_slots[slot].body.clear();
    kel::log(kel::LogError, kNetworkTag, "[%d] reply larger than %lld bytes, dropped", slot,
             static_cast<long long>(limit));
    // abort() ends the reply and emits finished, so onReplyFinished still runs and receives an
    // empty body.
    reply->abort();
}

QByteArray DataUploader::finishBody(int slot, QNetworkReply* reply)
{
    // Reads whatever arrived after the last readyRead before handing over. An oversized reply
    // yields an empty array; otherwise the slot's buffer is moved out and left empty.
    takeBody(slot, reply);
    if (reply->property(kOversizedProperty).toBool())
        return QByteArray();
    return std::exchange(m_slots[slot].body, QByteArray());
}

QNetworkReply* DataUploader::post(int slot, const QString& url, const QByteArray& body)
{
    QNetworkRequest request{QUrl(url)};
    // Sends a form-encoded body with the shared transfer timeout; every POST reply is held to
    // kMaxReplyBytes.
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    request.setTransferTimeout(m_transferTimeoutMs);
    return track(slot, networkAccess().post(request, body), kMaxReplyBytes);
}

QNetworkReply* DataUploader::get(int slot, const QString& url)
{
    // Only the document archive gets the larger kMaxDocArchiveBytes limit; every other GET is held
    // to kMaxReplyBytes.
    const qint64 limit = slot == kSlotDocDownload ? kMaxDocArchiveBytes : kMaxReplyBytes;
    QNetworkRequest request{QUrl(url)};
    request.setTransferTimeout(m_transferTimeoutMs);
    return track(slot, networkAccess().get(request), limit);
}

void DataUploader::fetchServerConfig()
{
    // Without a config address in the model, nothing is requested and no status signal is emitted.
    const QString url = qAppModel::instance().value("request_xml_url");
    if (url.isEmpty()) {
        kel::print("Server URL1 can not be null! \n");
        return;
    }
    kel::log(6, "Fetching Server config ...");
    get(kSlotServerConfig, url);
}

// The fields every check but the firmware one starts with: who asks, for
// which product, from which program version.
QByteArray DataUploader::programForm()
{
    qAppModel& model = qAppModel::instance();
    QByteArray body;
    model.appendField(body, "ssid");
    model.appendField(body, "series");
    model.appendField(body, "software");
    return body;
}

QNetworkReply* DataUploader::postGuarded(int slot, const QString& url, const QByteArray& body)
{
    // An exception from post() becomes a null reply, which the callers log as a network exception.
    try {
        return post(slot, url, body);
    } catch (const std::exception&) {
        return nullptr;
    }
}

void DataUploader::checkSoftware()
{
    const QString url = qAppModel::instance().value("software_update_server_url");
    if (url.isEmpty()) {
        kel::print("Server URL3 can not be null!\n");
        return;
    }
    post(kSlotSoftware, url, programForm());
}

QString DataUploader::moduleSeriesName(int moduleId)
{
    // Gives the model's series plus the module's suffix; for example, series "S1" and module 2
    // give "S1_imu". The receiver instead gets "_receiver" and its frequency without dots, so
    // "5.8" gives "S1_receiver58". An unknown id or a missing frequency yields an empty name.
    qAppModel& model = qAppModel::instance();
    const ModuleKeys* module = findModule(moduleId);
    if (!module)
        return QString();
    if (module->seriesSuffix)
        return model.value("series") + QLatin1String(module->seriesSuffix);
    QString frequency = model.value("receiver_freq");
    if (frequency.isEmpty()) {
        kel::log(kel::LogError, kDebugTag, "Receiver Freq not recognized!");
        return QString();
    }
    frequency.remove(QLatin1Char('.'));
    return model.value("series") + QStringLiteral("_receiver") + frequency;
}

bool DataUploader::checkFirmware(int moduleId)
{
    qAppModel& model = qAppModel::instance();
    const ModuleKeys* module = findModule(moduleId);
    // Refuses with false when a firmware slot is still busy, or when the model is upgrading.
    if (isFirmwareSlot(moduleId)) {
        const bool finished = m_slots[moduleId].finished;
        const int workState = model.workState();
        if (!finished || workState == qAppModel::kWorkUpgrading) {
            kel::log(kel::LogInfo, "", "IsReplyFinished[%d] = %d,Status:%d", moduleId, finished ? 1 : 0, workState);
            return false;
        }
    }
    // An id such as 5 passes the slot test but has no table entry, and is refused here.
    if (!module) {
        kel::log(kel::LogSuccess, "", "Firmware _DeviceId %d not found!", moduleId);
        return false;
    }

    QByteArray body;
    // Only the main controller's check also sends "sn". An empty main controller version is
    // logged, but the request still goes out.
    if (moduleId == 1) {
        if (model.value("fw_mc").isEmpty())
            kel::log(kel::LogError, "Error:MC Firmware version not valid !");
        model.appendField(body, "sn");
    }
    qAppModel::appendPair(body, QStringLiteral("hwid"), model.value(module->hardwareKey));
    qAppModel::appendPair(body, QStringLiteral("firmware"), model.value(module->firmwareKey));
    qAppModel::appendPair(body, QStringLiteral("series"), moduleSeriesName(moduleId));
    model.appendField(body, "ssid");
    model.appendField(body, "software");

    // The body carries sn (module 1 only), hwid, firmware, series, ssid and software, in that
    // order.
    QNetworkReply* reply = postGuarded(moduleId, model.value("firmware_update_server_url"), body);
    // The flag is cleared even when nothing went out: the slot stays busy
    // until a disconnection frees every slot, as a lost request would.
    m_slots[moduleId].finished = false;
    kel::log(6, "", "Checking new firmware...,_DeviceId = %d", moduleId);
    if (!reply)
        kel::log("requestFirmware error:network exception!");
    // True means a request was attempted, even when postGuarded returned null.
    return true;
}

void DataUploader::checkDocs()
{
    qAppModel& model = qAppModel::instance();
    // Without a software version in the model, the check is skipped without a log line.
    if (model.value("software").isEmpty())
        return;
    QByteArray body = programForm();
    // Adds the locally stored document version as the "doc" field.
    qAppModel::appendPair(body, QStringLiteral("doc"), storedDocVersion());
    if (!postGuarded(kSlotDocCheck, model.value("doc_update_url"), body))
        kel::print("requestVersions error:network exception!\n");
}

void DataUploader::checkNews()
{
    qAppModel& model = qAppModel::instance();
    if (model.value("software").isEmpty())
        return;
    if (!postGuarded(kSlotNews, model.value("news_update_url"), programForm()))
        kel::print("requestVersions error:network exception!\n");
}

void DataUploader::downloadDocs(const QString& url)
{
    // The address is the server's word; a file or any other scheme would
    // have the archive read from somewhere else than the server.
    const QUrl address(url);
    // An invalid address, or any scheme other than http or https, is logged and nothing is
    // fetched.
    if (!address.isValid() ||
        (address.scheme() != QLatin1String("http") && address.scheme() != QLatin1String("https"))) {
        kel::log(kel::LogError, kNetworkTag, "[Update Doc]refused archive address \"%s\": not a web address",
                 utf8(url).constData());
        return;
    }
    get(kSlotDocDownload, url);
}

// ---------------------------------------------------------------- state

void DataUploader::resetFinishedFlags()
{
    // Marks every slot as free, including slots whose replies may still arrive.
    for (RequestSlot& slot : m_slots)
        slot.finished = true;
}

bool DataUploader::isReplyFinished(int slot) const
{
    // A slot outside the range counts as not finished.
    return slot >= 0 && slot < kSlotCount && m_slots[slot].finished;
}

int DataUploader::slotOf(const QNetworkReply* reply) const
{
    // A null reply, or one bound to no slot, gives -1.
    for (int i = 0; i < kSlotCount; ++i)
        if (reply && m_slots[i].reply == reply)
            return i;
    return -1;
}

int DataUploader::compareVersions(const QString& current, const QString& offered)
{
    // Returns a positive value when `offered` is newer, a negative one when it is older, and 0
    // when they are equal; an empty or "0" current version always counts as older. Example: "1.2"
    // and "1.3.1" parse to {1,2,0,0} and {1,3,1,0}; the second parts differ, and 3 - 2 returns 1.
    if (current.isEmpty() || current == QLatin1String("0"))
        return 1;
    // A part that does not parse counts as 0, so "1.2" is "1.2.0.0". The
    // parts come from a server: they are read wide and held to the int range,
    // so an absurd part orders as the largest or smallest number instead of
    // wrapping round and turning an older version into a newer one.
    long long a[4] = {0, 0, 0, 0};
    long long b[4] = {0, 0, 0, 0};
    std::sscanf(current.toLatin1().constData(), "%lld.%lld.%lld.%lld", &a[0], &a[1], &a[2], &a[3]);
    std::sscanf(offered.toLatin1().constData(), "%lld.%lld.%lld.%lld", &b[0], &b[1], &b[2], &b[3]);
    constexpr long long kLow = std::numeric_limits<int>::min();
    constexpr long long kHigh = std::numeric_limits<int>::max();
    for (int i = 0; i < 4; ++i) {
        // Clamps both parts, then the difference, so the result stays in int range. Example: parts
        // -2147483648 and 2147483647 differ by 4294967295, which is clamped to 2147483647.
        const long long x = std::clamp(a[i], kLow, kHigh);
        const long long y = std::clamp(b[i], kLow, kHigh);
        if (x != y)
            return static_cast<int>(std::clamp(y - x, kLow, kHigh));
    }
    return 0;
}

// ---------------------------------------------------------------- replies

void DataUploader::networkError(int code)
{
    kel::log(kel::LogError, kNetworkTag, "Network error : %d", code);
}

void DataUploader::onReplyFinished(QNetworkReply* reply)
{
    // A reply bound to no slot, such as one replaced by a newer request in its slot, is only
    // freed.
    if (!reply)
        return;
    const int slot = slotOf(reply);
    if (slot < 0) {
        kel::log(kel::LogError, "Unknown Reply Type !");
        reply->deleteLater();
        return;
    }
    // The archive is binary, so it skips the XML reading; onDownloadFinished detaches the reply
    // itself.
    if (slot == kSlotDocDownload) {
        onDownloadFinished();
        m_slots[kSlotDocDownload].finished = true;
        return;
    }

    QDomDocument doc;
    ReplyForm form = ReplyForm::Empty;
    bool readFailed = false;
    try {
        // If readReplyDocument throws, the reply is handled like a network failure below.
        form = readReplyDocument(finishBody(slot, reply), doc);
    } catch (const std::exception&) {
        readFailed = true;
    }
    reply->deleteLater();
    m_slots[slot].reply = nullptr;
    // On a read failure, the config slot reports status 1 and a firmware slot reports a failed
    // check; any other slot just becomes free.
    if (readFailed) {
        kel::log(kel::LogSuccess, "", "[type = %d]Network Exception!!!", slot);
        m_slots[slot].finished = true;
        if (slot == kSlotServerConfig)
            emit serverAddressStatus(1);
        else if (isFirmwareSlot(slot))
            emit firmwareCheckResult(failedCheck(slot));
        return;
    }
    // Empty and unparsed replies free the slot in their own handlers; a parsed document frees it
    // just before dispatch.
    if (form == ReplyForm::Empty) {
        finishEmpty(slot);
        return;
    }

    kel::log(6, "", "[%d] ---- Network Reply OK!", slot);
    if (form == ReplyForm::Unparsed) {
        finishUnparsed(slot);
        return;
    }
    const QDomElement root = doc.documentElement();
    m_slots[slot].finished = true;
    // Any slot not named here is taken as a firmware slot keyed by module id.
    if (slot == kSlotServerConfig)
        applyServerConfig(root);
    else if (slot == kSlotDocCheck)
        takeDocReply(root);
    else if (slot == kSlotNews)
        takeNewsReply(root);
    else if (slot == kSlotSoftware)
        takeSoftwareReply(root);
    else
        takeFirmwareReply(slot, root);
}

void DataUploader::finishEmpty(int slot)
{
    // Each kind reports an empty outcome: status 1 for the config, a default SoftwareInfo, an
    // empty newsletter address with version 0, or a failed firmware check. The document check only
    // becomes free.
    kel::log(kel::LogSuccess, "", "[%d]Nothing received!", slot);
    m_slots[slot].finished = true;
    if (slot == kSlotServerConfig) {
        emit serverAddressStatus(1);
    } else if (slot == kSlotSoftware) {
        emit softwareCheckResult(SoftwareInfo());
    } else if (slot == kSlotNews) {
        emit showNewsLetter(QString(), 0);
    } else if (isFirmwareSlot(slot)) {
        // A refused connection or a dead server ends here too: nothing came,
        // so nothing is known about newer firmware.
        emit firmwareCheckResult(failedCheck(slot));
    }
}

void DataUploader::finishUnparsed(int slot)
{
    // Only the config and firmware slots report an unparsed reply; the software, document and news
    // slots just become free.
    kel::print("replay = %d ::XML parse error!\n", slot);
    m_slots[slot].finished = true;
    if (slot == kSlotServerConfig) {
        emit serverAddressStatus(1);
    } else if (isFirmwareSlot(slot)) {
        emit firmwareCheckResult(failedCheck(slot));
    }
}

void DataUploader::applyServerConfig(const QDomElement& root)
{
    qAppModel& model = qAppModel::instance();
    // On success, all twelve addresses are in the model before status 0 goes out, so a receiver of
    // that signal already reads them. A rejected config changes nothing in the model and sends
    // status 1.
    ServerAddresses addresses;
    if (!readServerConfig(root, model.value("language"), addresses)) {
        emit serverAddressStatus(1);
        return;
    }
    model.setValue("login_server_url", addresses.login);
    model.setValue("reg_server_url", addresses.registration);
    model.setValue("forget_password_url", addresses.forgotPassword);
    model.setValue("software_update_server_url", addresses.software);
    model.setValue("firmware_update_server_url", addresses.firmware);
    model.setValue("firmware_download_server_url", addresses.firmwareDownload);
    model.setValue("doc_update_url", addresses.doc);
    model.setValue("news_update_url", addresses.news);
    model.setValue("query_info_url", addresses.queryInfo);
    model.setValue("online_help_main_url", addresses.helpMain);
    model.setValue("online_help_tools_url", addresses.helpTools);
    model.setValue("online_help_info_url", addresses.helpInfo);
    m_serverConfigAvailable = true;
    emit serverAddressStatus(0);
}

void DataUploader::takeDocReply(const QDomElement& root)
{
    const DocAnnouncement doc = readDocReply(root);
    // Keeps the announced version even when it is 0. docsDownloaded later reports this version
    // along with the archive.
    m_announcedDocVersion = doc.version;
    if (m_announcedDocVersion == 0) {
        kel::log(kel::LogSuccess, "Docs is already newest!");
        return;
    }
    if (doc.url.isEmpty()) {
        kel::log(kel::LogError, kNetworkTag, "[%d] document version %d announced without an address", kSlotDocCheck,
                 m_announcedDocVersion);
        return;
    }
    downloadDocs(doc.url);
}

void DataUploader::takeNewsReply(const QDomElement& root)
{
    const NewsAnnouncement news = readNewsReply(root);
    // The newsletter's page address uses info type 1; firmware notes use type 0.
    emit showNewsLetter(queryInfoAddress(news.id, 1), news.version);
}

void DataUploader::takeFirmwareReply(int moduleId, const QDomElement& root)
{
    const FirmwareOffer offer = readFirmwareReply(root);
    FirmwareDataInfo info;
    info.moduleId = moduleId;
    info.fileUrl = offer.fileUrl;
    // A reply without a file address is reported with only moduleId set and every other field left
    // at its default.
    if (!info.fileUrl.isEmpty()) {
        info.version = offer.version;
        info.noteUrl = queryInfoAddress(offer.id, 0);
        info.size = offer.size;
        info.checksum = offer.checksum;
    }
    emit firmwareCheckResult(info);
}

void DataUploader::takeSoftwareReply(const QDomElement& root)
{
    const SoftwareOffer offer = readSoftwareReply(root);
    // The latest versions are stored and announced before the offer is examined, so they go out
    // even when no update is offered.
    m_latestFirmware = offer.latestFirmware;
    m_latestSoftware = offer.latestSoftware;
    emit latestVersion(m_latestFirmware, m_latestSoftware);

    if (!offer.offered) {
        kel::print("no software updates!\n");
        emit softwareCheckResult(SoftwareInfo());
        return;
    }
    // Status "2" also raises currentVersionDisabled, before the usual result.
    if (offer.status == QLatin1String("2"))
        emit currentVersionDisabled();
    kel::print("software :ver=%s,note=%s,url=%s,status=%s\n", utf8(offer.info.version).constData(),
               utf8(offer.info.note).constData(), utf8(offer.info.url).constData(), utf8(offer.status).constData());
    emit softwareCheckResult(offer.info);
}

void DataUploader::onDownloadFinished()
{
    QNetworkReply* reply = m_slots[kSlotDocDownload].reply;
    if (!reply)
        return;
    QByteArray bytes;
    bool failed = false;
    try {
        bytes = finishBody(kSlotDocDownload, reply);
    } catch (const std::exception&) {
        failed = true;
    }
    m_slots[kSlotDocDownload].reply = nullptr;
    reply->deleteLater();
    // An exception, a transport error or a size drop discards the bytes. An empty body from a
    // successful reply emits nothing either.
    failed = failed || reply->error() != QNetworkReply::NoError || reply->property(kOversizedProperty).toBool();
    // An error page or a cut-off archive is no archive.
    if (failed) {
        kel::log(kel::LogError, kNetworkTag, "[Update Doc]Network Exception!!!");
        return;
    }
    if (bytes.isEmpty())
        return;
    emit docsDownloaded(bytes, m_announcedDocVersion);
}
