/*
 * Keeps downloaded firmware images in one folder, with a JSON index beside them, and hands them
 * back only after checking them again. keep takes the index lock file, writes the image, then
 * reads the index, replaces any entry of the same series and version, sorts, trims each series to
 * its newest kKeptPerSeries and writes the index whole. list, forModule and load read the index
 * and drop entries whose file is missing, has the wrong length or fails its MD5 digest; they do it
 * through forget, which takes the same lock. readIndex skips entries that fail validation, so the
 * next write leaves them out.
 */
#include "upgrade/firmwarestore.h"

#include "debug/log.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>

namespace kel {

namespace {

// File names inside the folder; the lock file guards every read-modify-write of the index.
const QString kIndexName = QStringLiteral("index.json");
const QString kLockName = QStringLiteral("index.lock");
// Another process changing the index takes milliseconds; a lock held longer
// belongs to a process that hangs.
constexpr int kLockWaitMs = 5000;

// Series and versions come from the server and become file names: letters,
// digits and a few marks only, so nothing can point outside the folder.
bool fitForFileName(const QString& text)
{
    // The first character may not be '.' or '-', so names like ".x" or "-x" are refused, and a
    // name has at most 64 characters.
    static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9_.-]{0,63}$"));
    // Any "..", even inside "1..2", is refused as well.
    return allowed.match(text).hasMatch() && !text.contains(QStringLiteral(".."));
}

QString md5Hex(const QByteArray& bytes)
{
    // toHex gives lowercase digits, matching the md5 that fromJson lowers, so the two compare as
    // plain strings.
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

QJsonObject toJson(const KeptFirmware& e)
{
    QJsonObject o;
    o[QStringLiteral("series")] = e.series;
    o[QStringLiteral("module")] = e.moduleId;
    o[QStringLiteral("version")] = e.version;
    // JSON numbers are doubles; every size up to kMaxImageBytes fits one exactly.
    o[QStringLiteral("size")] = static_cast<double>(e.size);
    o[QStringLiteral("md5")] = e.md5;
    // Stored as ISO text in UTC; fromJson parses it back with the same format.
    o[QStringLiteral("date")] = e.date.toUTC().toString(Qt::ISODate);
    o[QStringLiteral("server")] = e.server;
    o[QStringLiteral("file")] = e.file;
    return o;
}

bool fromJson(const QJsonObject& o, KeptFirmware& e)
{
    e.series = o.value(QStringLiteral("series")).toString();
    e.moduleId = o.value(QStringLiteral("module")).toInt();
    e.version = o.value(QStringLiteral("version")).toString();
    e.size = static_cast<qint64>(o.value(QStringLiteral("size")).toDouble());
    e.md5 = o.value(QStringLiteral("md5")).toString().toLower();
    e.date = QDateTime::fromString(o.value(QStringLiteral("date")).toString(), Qt::ISODate);
    e.server = o.value(QStringLiteral("server")).toString();
    e.file = o.value(QStringLiteral("file")).toString();
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{32}$"));
    // An entry is accepted only when its series, version and file would pass as file names, its
    // size lies in 1..kMaxImageBytes and md5 is 32 lowercase hex digits; a hand-edited file name
    // such as "../x" is therefore refused.
    return fitForFileName(e.series) && fitForFileName(e.version) && fitForFileName(e.file) && e.size > 0 &&
           e.size <= FirmwareStore::kMaxImageBytes && hex.match(e.md5).hasMatch();
}

// By series, then newest version first, then newest download.
void sortEntries(QList<KeptFirmware>& entries)
{
    std::stable_sort(entries.begin(), entries.end(), [](const KeptFirmware& a, const KeptFirmware& b) {
        if (a.series != b.series)
            return a.series < b.series;
        // Example: "1.10" sorts before "1.9" within a series; two entries with equal versions put
        // the later download first.
        const int c = FirmwareStore::compareVersions(a.version, b.version);
        if (c != 0)
            return c > 0;
        return a.date > b.date;
    });
}

} // namespace

QString KeptFirmware::label() const
{
    // The version, " of ", then the UTC calendar date in ISO form.
    return version + QStringLiteral(" of ") + date.toUTC().date().toString(Qt::ISODate);
}

QString FirmwareStore::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
           QStringLiteral("/VEX/KT9/firmware");
}

FirmwareStore::FirmwareStore(const QString& folder) : m_folder(folder) {}

int FirmwareStore::compareVersions(const QString& a, const QString& b)
{
    const QStringList left = a.split(QLatin1Char('.'));
    const QStringList right = b.split(QLatin1Char('.'));
    // A shorter version is padded with zeros: "1.6" equals "1.6.0", and "1.10" against "1.9" gives
    // 1 since 10 > 9. A part that is not a number, such as "1b", reads 0.
    for (int i = 0; i < std::max(left.size(), right.size()); ++i) {
        const qlonglong l = i < left.size() ? left[i].toLongLong() : 0;
        const qlonglong r = i < right.size() ? right[i].toLongLong() : 0;
        if (l != r)
            return l < r ? -1 : 1;
    }
    return 0;
}

QList<KeptFirmware> FirmwareStore::readIndex() const
{
    QList<KeptFirmware> entries;
    QFile file(QDir(m_folder).filePath(kIndexName));
    // No index yet is the normal empty case: no entries and no log line.
    if (!file.exists())
        return entries;
    // An index over kMaxIndexBytes is treated as unreadable rather than parsed.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxIndexBytes) {
        log(LogError, "Firmware", "kept firmware: cannot read the index %s", qPrintable(file.fileName()));
        return entries;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(file.read(kMaxIndexBytes), &parseError);
    // A damaged index yields no entries; the next write replaces it with only the entries that
    // call passes.
    if (!doc.isObject()) {
        log(LogError, "Firmware", "kept firmware: the index %s is damaged (%s); starting a new one",
            qPrintable(file.fileName()), qPrintable(parseError.errorString()));
        return entries;
    }
    const QJsonArray items = doc.object().value(QStringLiteral("images")).toArray();
    for (const QJsonValue& item : items) {
        KeptFirmware e;
        // Entries failing fromJson are skipped without a log line and vanish from the file at the
        // next write.
        if (fromJson(item.toObject(), e))
            entries.append(e);
    }
    return entries;
}

bool FirmwareStore::writeIndex(const QList<KeptFirmware>& entries, QString* error) const
{
    QJsonArray items;
    for (const KeptFirmware& e : entries)
        items.append(toJson(e));
    QJsonObject root;
    root[QStringLiteral("images")] = items;
    QSaveFile file(QDir(m_folder).filePath(kIndexName));
    // QSaveFile writes a temporary file and commit renames it over the index, so a reader sees the
    // old index or the new one whole; on any failure the old one stays.
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(root).toJson()) < 0 || !file.commit()) {
        if (error)
            *error = file.fileName() + QStringLiteral(": ") + file.errorString();
        return false;
    }
    return true;
}

bool FirmwareStore::keep(const QString& series, int moduleId, const QString& version, const QByteArray& image,
                         const QString& server, QString* error)
{
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        log(LogError, "Firmware", "kept firmware: %s", qPrintable(why));
        return false;
    };
    // Checked before touching the disk, because series and version make up the file name.
    if (!fitForFileName(series) || !fitForFileName(version))
        return fail(QStringLiteral("\"%1\" version \"%2\" is not fit for a file name").arg(series, version));
    if (image.isEmpty() || image.size() > kMaxImageBytes)
        return fail(QStringLiteral("an image of %1 bytes is not kept").arg(image.size()));
    if (!QDir().mkpath(m_folder))
        return fail(m_folder + QStringLiteral(": cannot be made"));

    // The lock is held until return, across the image write and the index read-modify-write, so
    // two processes keeping at once cannot drop each other's entry.
    QLockFile lock(QDir(m_folder).filePath(kLockName));
    if (!lock.tryLock(kLockWaitMs))
        return fail(m_folder + QStringLiteral(": another program holds the index"));

    KeptFirmware entry;
    entry.series = series;
    entry.moduleId = moduleId;
    entry.version = version;
    entry.size = image.size();
    entry.md5 = md5Hex(image);
    entry.date = QDateTime::currentDateTimeUtc();
    entry.server = server;
    // For example "KT9_mc" and "1.6" give "KT9_mc-1.6.bin"; keeping the same version again
    // overwrites that file.
    entry.file = series + QLatin1Char('-') + version + QStringLiteral(".bin");

    QSaveFile out(QDir(m_folder).filePath(entry.file));
    if (!out.open(QIODevice::WriteOnly) || out.write(image) != image.size() || !out.commit())
        return fail(out.fileName() + QStringLiteral(": ") + out.errorString());

    QList<KeptFirmware> entries = readIndex();
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&](const KeptFirmware& e) { return e.series == series && e.version == version; }),
                  entries.end());
    entries.append(entry);
    sortEntries(entries);
    // Past the newest few of a series an image is only taking room.
    QList<KeptFirmware> kept;
    int ofSeries = 0;
    QString current;
    // entries is grouped by series, newest first; the counter restarts at each new series. With
    // 1.9, 1.8, 1.7 and 1.6 kept, 1.6 counts 4 and its file is deleted.
    for (const KeptFirmware& e : entries) {
        ofSeries = e.series == current ? ofSeries + 1 : 1;
        current = e.series;
        if (ofSeries <= kKeptPerSeries)
            kept.append(e);
        else
            QFile::remove(QDir(m_folder).filePath(e.file));
    }
    QString why;
    if (!writeIndex(kept, &why))
        return fail(why);
    return true;
}

QList<KeptFirmware> FirmwareStore::list()
{
    QList<KeptFirmware> present;
    QList<KeptFirmware> gone;
    for (const KeptFirmware& e : readIndex()) {
        // Only presence and length are checked here; the digest is checked in load.
        const QFileInfo info(QDir(m_folder).filePath(e.file));
        (info.isFile() && info.size() == e.size ? present : gone).append(e);
    }
    // Each gone entry takes the lock and rewrites the index once.
    for (const KeptFirmware& e : gone)
        forget(e);
    sortEntries(present);
    return present;
}

QList<KeptFirmware> FirmwareStore::forModule(int moduleId)
{
    QList<KeptFirmware> out;
    for (const KeptFirmware& e : list())
        if (e.moduleId == moduleId)
            out.append(e);
    // Sorted again by version alone across series; the sort is stable, so equal versions keep
    // list's order of series and then newest download.
    std::stable_sort(out.begin(), out.end(), [](const KeptFirmware& a, const KeptFirmware& b) {
        return FirmwareStore::compareVersions(a.version, b.version) > 0;
    });
    return out;
}

bool FirmwareStore::load(const KeptFirmware& entry, QByteArray& image, QString* error)
{
    image.clear();
    QFile file(QDir(m_folder).filePath(entry.file));
    // The file name is checked again because the entry comes from the caller, not from the index.
    if (!fitForFileName(entry.file) || !file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.fileName() + QStringLiteral(": cannot be read");
        return false;
    }
    // Read one byte past the recorded length, so a file that grew is seen.
    const QByteArray bytes = file.read(std::min(entry.size, kMaxImageBytes) + 1);
    file.close();
    if (bytes.size() != entry.size || md5Hex(bytes) != entry.md5) {
        if (error)
            *error = QStringLiteral("%1: damaged (not the %2 bytes kept); it has been removed")
                         .arg(file.fileName())
                         .arg(entry.size);
        log(LogError, "Firmware", "kept firmware %s is damaged; removed", qPrintable(file.fileName()));
        // The damaged file and its entry are removed, so list no longer offers them.
        forget(entry);
        return false;
    }
    image = bytes;
    return true;
}

void FirmwareStore::forget(const KeptFirmware& entry)
{
    QLockFile lock(QDir(m_folder).filePath(kLockName));
    // If the lock cannot be had within kLockWaitMs nothing is removed; the entry stays and a later
    // list or load meets it again.
    if (!lock.tryLock(kLockWaitMs))
        return;
    // The image goes first, so an entry left behind by a failed index write is dropped by the next
    // list.
    QFile::remove(QDir(m_folder).filePath(entry.file));
    QList<KeptFirmware> entries = readIndex();
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&](const KeptFirmware& e) { return e.file == entry.file; }),
                  entries.end());
    writeIndex(entries, nullptr);
}

} // namespace kel
