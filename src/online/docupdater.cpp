#include "online/docupdater.h"

#include "config/appsettings.h"
#include "debug/log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QThread>

#include <minizip/unzip.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>

namespace {

constexpr char kTag[] = "Docs";
constexpr char kArchiveFile[] = "doc.zip";
const QString kDocTree = QStringLiteral("doc");

// Help documents are pages and a few pictures. An entry or an archive far
// beyond these is not a document update but something filling the disk.
constexpr qint64 kMaxEntryBytes = 64LL * 1024 * 1024;
constexpr qint64 kMaxUnpackedBytes = kMaxDocUnpackedBytes;
// Zip stores a name's length in 16 bits.
constexpr uLong kNameBufferBytes = 65536;
constexpr int kReadChunkBytes = 64 * 1024;
// "Version made by" host 3 is Unix; its file mode sits in the high half of
// the external attributes.
constexpr uLong kHostUnix = 3;

struct UnzCloser {
    void operator()(void* file) const { unzClose(file); }
};
using UnzHandle = std::unique_ptr<void, UnzCloser>;

QByteArray local(const QString& text)
{
    return text.toLocal8Bit();
}

/// The absolute path an entry named `name` may be written to below `folder`,
/// or an empty string with `reason` set when it would leave the doc tree.
QString entryTarget(const QString& folder, QString name, bool folderEntry, QString& reason)
{
    // Archivers on Windows sometimes store backslashes; as separators they
    // could carry a ".." past the check below.
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (name.startsWith(QLatin1Char('/')) || (name.size() >= 2 && name.at(1) == QLatin1Char(':'))) {
        reason = QStringLiteral("absolute path");
        return QString();
    }
    QStringList parts;
    for (const QString& part : name.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("..")) {
            reason = QStringLiteral("'..' in its path");
            return QString();
        }
        if (part != QLatin1String("."))
            parts.append(part);
    }
    if (parts.isEmpty() || parts.first() != kDocTree) {
        reason = QStringLiteral("outside the doc tree");
        return QString();
    }
    // A file named like the tree would stand where the tree belongs, and
    // every document after it would fail.
    if (parts.size() == 1 && !folderEntry) {
        reason = QStringLiteral("a file in place of the doc tree");
        return QString();
    }
    // A link already in the tree could lead a write anywhere. The tree's
    // root itself may be a link the user made.
    QString path = folder + QLatin1Char('/') + kDocTree;
    for (int i = 1; i < parts.size(); ++i) {
        path += QLatin1Char('/') + parts.at(i);
        const QFileInfo info(path);
        if (info.isSymLink()) {
            reason = QStringLiteral("a link in its path");
            return QString();
        }
        if (!info.exists())
            break;
    }
    return folder + QLatin1Char('/') + parts.join(QLatin1Char('/'));
}

bool isLinkEntry(const unz_file_info64& info)
{
    return (info.version >> 8) == kHostUnix && S_ISLNK(static_cast<mode_t>(info.external_fa >> 16));
}

/// Writes the current entry to `target` through a temporary file beside it,
/// so a reader sees the old file or the whole new one. False with `error`
/// set when the entry is damaged or cannot be written; nothing is changed then.
bool writeEntry(unzFile zip, const QString& target, qint64& unpackedBytes, QString& error)
{
    const QString folder = QFileInfo(target).path();
    if (!QDir().mkpath(folder)) {
        error = QStringLiteral("cannot create its folder");
        return false;
    }
    // Not QSaveFile: it syncs every file to disk, which for a tree of small
    // documents multiplies the time the window stands still. A document lost
    // to a power cut comes back with the next update.
    QTemporaryFile out(folder + QStringLiteral("/.unpack-XXXXXX"));
    if (!out.open()) {
        error = out.errorString();
        return false;
    }
    if (unzOpenCurrentFile(zip) != UNZ_OK) {
        error = QStringLiteral("cannot read it from the archive");
        return false;
    }
    QByteArray buffer(kReadChunkBytes, Qt::Uninitialized);
    qint64 size = 0;
    for (;;) {
        const int count = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size()));
        if (count == 0)
            break;
        if (count < 0) {
            error = QStringLiteral("damaged data (%1)").arg(count);
            break;
        }
        size += count;
        if (size > kMaxEntryBytes || unpackedBytes + size > kMaxUnpackedBytes) {
            error = QStringLiteral("larger than a help document can be");
            break;
        }
        if (out.write(buffer.constData(), count) != count) {
            error = out.errorString();
            break;
        }
    }
    // Only the close compares the checksum of what was read with the stored
    // one, so its answer decides whether the entry is whole.
    const int closed = unzCloseCurrentFile(zip);
    if (error.isEmpty() && closed == UNZ_CRCERROR)
        error = QStringLiteral("checksum mismatch");
    else if (error.isEmpty() && closed != UNZ_OK)
        error = QStringLiteral("damaged data (%1)").arg(closed);
    if (error.isEmpty() && !out.flush())
        error = out.errorString();
    if (!error.isEmpty())
        return false;
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                       QFileDevice::ReadOther);
    // rename() replaces the old file in one step (QFile::rename would refuse
    // an existing one), and fails on a folder in the way.
    if (::rename(QFile::encodeName(out.fileName()).constData(), QFile::encodeName(target).constData()) != 0) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    out.setAutoRemove(false);
    unpackedBytes += size;
    return true;
}

/// Reads the archive's directory only: why it must be refused whole, or an
/// empty string. Each entry, even an empty one, becomes a file or a folder,
/// so the count is bounded as well as the bytes; the sizes are the archive's
/// word, and the unpack still counts what really comes.
QString refusalOfDirectory(unzFile zip, QByteArray& name)
{
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(zip, &global) == UNZ_OK && global.number_entry > static_cast<ZPOS64_T>(kMaxDocEntries))
        return QStringLiteral("%1 entries, more than the %2 help documents may have")
            .arg(static_cast<qulonglong>(global.number_entry))
            .arg(kMaxDocEntries);
    qint64 entries = 0;
    qint64 declared = 0;
    for (int step = unzGoToFirstFile(zip); step == UNZ_OK; step = unzGoToNextFile(zip)) {
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(zip, &info, name.data(), kNameBufferBytes, nullptr, 0, nullptr, 0) != UNZ_OK)
            break; // a damaged directory is the unpack's to report
        if (++entries > kMaxDocEntries)
            return QStringLiteral("more than the %1 entries help documents may have").arg(kMaxDocEntries);
        declared += static_cast<qint64>(std::min<ZPOS64_T>(info.uncompressed_size, kMaxUnpackedBytes + 1));
        if (declared > kMaxUnpackedBytes)
            return QStringLiteral("more than the %1 bytes help documents may unpack to").arg(kMaxUnpackedBytes);
    }
    return QString();
}

} // namespace

int extractAll(const QString& archiveName, const QString& folder, ExtractReport* report,
               const std::atomic<bool>* cancel)
{
    ExtractReport ignored;
    ExtractReport& result = report ? *report : ignored;
    result = ExtractReport();

    QString opened = archiveName;
    UnzHandle zip(unzOpen64(local(opened).constData()));
    if (!zip) {
        opened = archiveName + QStringLiteral(".zip");
        zip.reset(unzOpen64(local(opened).constData()));
    }
    if (!zip) {
        kel::print("Cannot open %s or %s.zip\n", local(archiveName).constData(), local(archiveName).constData());
        return -1;
    }
    kel::print("%s opened\n", local(opened).constData());

    QByteArray name(static_cast<int>(kNameBufferBytes), '\0');
    const QString refusal = refusalOfDirectory(zip.get(), name);
    if (!refusal.isEmpty()) {
        result.refusedArchive = refusal;
        kel::log(kel::LogError, kTag, "Refused the archive: %s; nothing unpacked", local(refusal).constData());
        return 0;
    }
    qint64 unpackedBytes = 0;
    for (int step = unzGoToFirstFile(zip.get()); step != UNZ_END_OF_LIST_OF_FILE; step = unzGoToNextFile(zip.get())) {
        if (cancel && cancel->load()) {
            result.failed = QStringLiteral("(stopped)");
            kel::log(kel::LogInfo, kTag, "Unpacking stopped as the program ends");
            return 0;
        }
        unz_file_info64 info{};
        if (step != UNZ_OK || unzGetCurrentFileInfo64(zip.get(), &info, name.data(), kNameBufferBytes, nullptr, 0,
                                                      nullptr, 0) != UNZ_OK) {
            result.failed = QStringLiteral("(the archive's directory)");
            kel::log(kel::LogError, kTag, "The archive's directory is damaged; unpacking stopped");
            return 0;
        }
        const QString stored = QString::fromUtf8(name.constData());
        const bool folderEntry = stored.endsWith(QLatin1Char('/')) || stored.endsWith(QLatin1Char('\\'));
        QString reason;
        const QString target = entryTarget(folder, stored, folderEntry, reason);
        if (target.isEmpty() || isLinkEntry(info)) {
            if (reason.isEmpty())
                reason = QStringLiteral("a link");
            kel::log(kel::LogError, kTag, "Refused archive entry %s: %s", local(stored).constData(),
                     local(reason).constData());
            result.refused.append(stored);
            continue;
        }
        QString error;
        const bool ok = folderEntry ? QDir().mkpath(target) : writeEntry(zip.get(), target, unpackedBytes, error);
        if (!ok) {
            if (error.isEmpty())
                error = QStringLiteral("cannot create the folder");
            kel::log(kel::LogError, kTag, "Cannot unpack %s: %s; unpacking stopped", local(stored).constData(),
                     local(error).constData());
            result.failed = stored;
            return 0;
        }
        result.written.append(stored);
    }
    return 0;
}

struct DocUpdater::Job {
    int version = 0;
    bool written = false; ///< the download is kept as the archive
    int opened = -1;      ///< extractAll's answer
    ExtractReport report;
};

/// The worker's answer, handed to the thread that applies it under a lock:
/// the queued "finished" alone is no ordering the race detector can see.
struct DocUpdater::JobHandOver {
    std::mutex lock;
    Job job;
};

DocUpdater::DocUpdater(const QString& folder, QObject* parent) : QObject(parent), m_folder(folder) {}

DocUpdater::~DocUpdater()
{
    if (!m_worker)
        return;
    m_cancel->store(true);
    m_worker->wait();
    delete m_worker;
}

QString DocUpdater::archivePath() const
{
    return m_folder + QLatin1Char('/') + QLatin1String(kArchiveFile);
}

void DocUpdater::install(const QByteArray& bytes, int version)
{
    if (bytes.isEmpty())
        return;
    kel::print("Download Doc Successfully!,DOC ver = %d\n", version);
    if (m_worker) {
        // The newer download replaces one still waiting; the running unpack
        // finishes first, as both write the same tree.
        m_pendingBytes = bytes;
        m_pendingVersion = version;
        return;
    }
    start(bytes, version);
}

void DocUpdater::start(const QByteArray& bytes, int version)
{
    // Thousands of small files take seconds to write: never on the thread
    // that draws the windows.
    auto handOver = std::make_shared<JobHandOver>();
    handOver->job.version = version;
    m_cancel = std::make_shared<std::atomic<bool>>(false);
    const QString folder = m_folder;
    const QString archive = archivePath();
    std::shared_ptr<std::atomic<bool>> cancel = m_cancel;
    m_worker = QThread::create([handOver, bytes, folder, archive, cancel] {
        QSaveFile file(archive);
        if (!QDir().mkpath(folder) || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() ||
            !file.commit()) {
            kel::log(kel::LogError, kTag, "Cannot write %s: %s", local(archive).constData(),
                     local(file.errorString()).constData());
            return;
        }
        ExtractReport report;
        const int opened = extractAll(archive, folder, &report, cancel.get());
        std::lock_guard<std::mutex> hold(handOver->lock);
        handOver->job.written = true;
        handOver->job.opened = opened;
        handOver->job.report = std::move(report);
    });
    m_worker->setObjectName(QStringLiteral("doc unpack"));
    connect(m_worker, &QThread::finished, this, [this, handOver] {
        m_worker->deleteLater();
        m_worker = nullptr;
        Job job;
        {
            std::lock_guard<std::mutex> hold(handOver->lock);
            job = handOver->job;
        }
        apply(job);
        if (!m_pendingBytes.isEmpty() && !m_worker) {
            const QByteArray next = std::exchange(m_pendingBytes, QByteArray());
            start(next, m_pendingVersion);
        }
    });
    m_worker->start();
}

void DocUpdater::apply(const Job& job)
{
    bool installed = false;
    if (!job.written || job.opened != 0) {
        // Kept for the next attempt when it did not open; nothing to undo.
    } else if (!job.report.refusedArchive.isEmpty()) {
        // Not documents but something filling the disk: not kept, and the
        // version stays so that a mended archive is fetched next time.
        QFile::remove(archivePath());
    } else if (job.report.failed == QLatin1String("(stopped)")) {
        // The program is ending; the archive stays for the next start.
    } else {
        kel::print("Unpack file OK!\n");
        QFile::remove(archivePath());
        storeDocVersion(job.version);
        installed = true;
    }
    emit finished(job.version, installed);
}
