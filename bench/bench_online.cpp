// Help documents: unpacking the program's own doc tree from a zip archive,
// which blocks the window while it runs, against copying the same files
// plainly (the floor any unpack into files has to pay).
#include "online/docupdater.h"

#include "debug/log.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <minizip/zip.h>

#include <vector>

namespace {

// Measures unpacking the help document tree from a zip archive against writing the same files
// directly with QFile. docFiles reads every file under the document source folder once and caches
// the list, and makeArchive deflates that list into one archive in a scratch folder. Each
// benchmark iteration writes the tree into a fresh numbered folder and then deletes it with timing
// paused, so only the write is measured. setCounters reports the file count and the bytes written
// across all iterations.
struct DocFile {
    QString relative; // "doc/..."
    QByteArray content;
};

const std::vector<DocFile>& docFiles()
{
    // The static lambda runs on the first call only, so reading the source tree is paid once,
    // before the first archive is built.
    static const std::vector<DocFile> files = [] {
        std::vector<DocFile> list;
        const QDir root(QStringLiteral(KT9_DOC_SOURCE));
        QDirIterator it(root.path(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            // A file that cannot be opened is left out of the list, and so out of the archive, the
            // counts and the byte total.
            if (file.open(QIODevice::ReadOnly))
                list.push_back({QStringLiteral("doc/") + root.relativeFilePath(file.fileName()), file.readAll()});
        }
        return list;
    }();
    return files;
}

QString makeArchive(const QString& folder)
{
    const QString path = folder + QStringLiteral("/doc.zip");
    zipFile zip = zipOpen64(path.toLocal8Bit().constData(), APPEND_STATUS_CREATE);
    for (const DocFile& f : docFiles()) {
        // Value-initialised, so each entry gets zero date and attribute fields.
        zip_fileinfo info{};
        zipOpenNewFileInZip(zip, f.relative.toUtf8().constData(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                            Z_DEFAULT_COMPRESSION);
        zipWriteInFileInZip(zip, f.content.constData(), static_cast<unsigned>(f.content.size()));
        zipCloseFileInZip(zip);
    }
    zipClose(zip, nullptr);
    return path;
}

class QuietLog : public kel::LogSink {
public:
    void write(const char*, size_t) override {}
};

void setCounters(benchmark::State& state)
{
    qint64 bytes = 0;
    for (const DocFile& f : docFiles())
        bytes += f.content.size();
    state.counters["files"] = static_cast<double>(docFiles().size());
    // Bytes are the summed content size times iterations, e.g. 2 MB of documents over 10
    // iterations gives 20 MB.
    state.SetBytesProcessed(state.iterations() * bytes);
}

void BM_ExtractDocArchive(benchmark::State& state)
{
    QTemporaryDir scratch;
    const QString archive = makeArchive(scratch.path());
    QuietLog quiet;
    // Logging from extraction goes to a sink that drops it, and the previous sink is put back
    // after the loop.
    kel::LogSink* previous = kel::setLogSink(&quiet);
    int round = 0;
    for (auto _ : state) {
        // A new folder per round ("1", "2", ...) means extraction never meets files left from an
        // earlier round.
        const QString target = scratch.filePath(QString::number(++round));
        if (extractAll(archive, target) != 0)
            state.SkipWithError("the archive did not open");
        state.PauseTiming();
        QDir(target).removeRecursively();
        state.ResumeTiming();
    }
    kel::setLogSink(previous);
    setCounters(state);
}
BENCHMARK(BM_ExtractDocArchive)->Unit(benchmark::kMillisecond);

void BM_WriteDocTreePlainly(benchmark::State& state)
{
    QTemporaryDir scratch;
    int round = 0;
    for (auto _ : state) {
        const QString target = scratch.filePath(QString::number(++round));
        for (const DocFile& f : docFiles()) {
            const QString path = target + QLatin1Char('/') + f.relative;
            // Parent folders are created as part of the timed work, as an unpack into files would
            // also have to do.
            QDir().mkpath(QFileInfo(path).path());
            QFile out(path);
            if (!out.open(QIODevice::WriteOnly) || out.write(f.content) != f.content.size())
                state.SkipWithError("cannot write");
        }
        state.PauseTiming();
        QDir(target).removeRecursively();
        state.ResumeTiming();
    }
    setCounters(state);
}
BENCHMARK(BM_WriteDocTreePlainly)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The application object exists before any benchmark runs, so the Qt file and folder classes
    // have one.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
