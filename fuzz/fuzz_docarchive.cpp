// The help-document archive unpacked through minizip into a scratch tree of
// its own. Whatever the archive holds, nothing may appear outside the doc
// tree: the scratch root keeps only the archive and the data folder, the data
// folder only "doc" and a sentinel folder, the sentinel stays as it was, and
// the doc tree holds no link and no half-written file.
#include "online/docupdater.h"

#include "quietqt.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <cstdlib>

namespace {

QString g_root;
const QByteArray kSentinelText = "must stay\n";

QSet<QString> entriesOf(const QString& path)
{
    const QStringList names =
        QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    return QSet<QString>(names.begin(), names.end());
}

[[noreturn]] void finding(const char* what, const QString& detail)
{
    std::fprintf(stderr, "docarchive: %s: %s\n", what, qPrintable(detail));
    abort();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "docarchive: cannot write %s\n", qPrintable(path));
        std::exit(2);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kt9fuzz::silenceLogsAndQt();
    // Thousands of trees a minute: on a disk each folder removal waits for the
    // journal, so memory-backed /dev/shm is preferred where there is one.
    const QFileInfo shm(QStringLiteral("/dev/shm"));
    const QString parent = shm.isDir() && shm.isWritable() ? shm.filePath() : QDir::tempPath();
    QByteArray base = parent.toLocal8Bit() + "/kt9-fuzz-docs-XXXXXX";
    if (!mkdtemp(base.data())) {
        std::perror("docarchive: mkdtemp");
        std::exit(2);
    }
    g_root = QString::fromLocal8Bit(base);
    const QString sentinel = g_root + QStringLiteral("/a/sentinel");
    if (!QDir().mkpath(sentinel)) {
        std::fprintf(stderr, "docarchive: cannot create %s\n", qPrintable(sentinel));
        std::exit(2);
    }
    writeFile(sentinel + QStringLiteral("/keep"), kSentinelText);
    // The scratch tree goes with the process however the run ends but a crash,
    // whose tree is the evidence.
    std::atexit([] { QDir(g_root).removeRecursively(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString archive = g_root + QStringLiteral("/doc.zip");
    const QString folder = g_root + QStringLiteral("/a");
    const QString sentinel = folder + QStringLiteral("/sentinel");
    // Whatever else appears is a finding and ends the run, so the doc tree
    // is all there is to clean.
    QDir(folder + QStringLiteral("/doc")).removeRecursively();
    writeFile(archive, QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));

    ExtractReport report;
    const int status = extractAll(archive, folder, &report);
    if (status != 0 && status != -1)
        finding("unexpected status", QString::number(status));
    if (status == -1 && (!report.written.isEmpty() || !report.refused.isEmpty()))
        finding("an archive that did not open reported entries", report.written.join(QLatin1Char(',')));

    const QSet<QString> rootEntries = entriesOf(g_root);
    if (rootEntries != QSet<QString>{QStringLiteral("doc.zip"), QStringLiteral("a")})
        finding("written beside the data folder", QStringList(rootEntries.values()).join(QLatin1Char(',')));
    QSet<QString> folderEntries = entriesOf(folder);
    folderEntries.remove(QStringLiteral("doc"));
    if (folderEntries != QSet<QString>{QStringLiteral("sentinel")})
        finding("written beside the doc tree", QStringList(folderEntries.values()).join(QLatin1Char(',')));
    if (entriesOf(sentinel) != QSet<QString>{QStringLiteral("keep")})
        finding("written into the sentinel", sentinel);
    QFile keep(sentinel + QStringLiteral("/keep"));
    if (!keep.open(QIODevice::ReadOnly) || keep.readAll() != kSentinelText)
        finding("the sentinel changed", keep.fileName());

    const QString doc = folder + QStringLiteral("/doc");
    const QFileInfo docInfo(doc);
    if (docInfo.isSymLink() || (docInfo.exists() && !docInfo.isDir()))
        finding("the doc tree is no folder", doc);
    // An entry may itself be named like the unpack's temporary files.
    QSet<QString> written;
    for (QString name : report.written) {
        name.replace(QLatin1Char('\\'), QLatin1Char('/'));
        QStringList parts = name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        parts.removeAll(QStringLiteral("."));
        written.insert(folder + QLatin1Char('/') + parts.join(QLatin1Char('/')));
    }
    QDirIterator it(doc, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        if (info.isSymLink())
            finding("a link in the doc tree", info.filePath());
        if (info.fileName().startsWith(QLatin1String(".unpack-")) && !written.contains(info.filePath()))
            finding("a half-written file left behind", info.filePath());
    }
    return 0;
}
