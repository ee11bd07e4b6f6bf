#include "online/docupdater.h"

#include "config/appsettings.h"
#include "config/docfolders.h"
#include "config/errorexplanation.h"
#include "config/qappmodel.h"

#include "support/logcapture.h"
#include "support/temphome.h"
#include "support/waitfor.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <minizip/zip.h>

#include <sys/stat.h>

#include <vector>

using kt9test::LogCapture;
using kt9test::TempHome;
using kt9test::waitFor;

namespace {

// Thousands of entries on a busy machine.
constexpr int kUnpackWaitMs = 60000;

struct ZipEntry {
    QByteArray name;
    QByteArray content;
    bool deflate = true;
    uLong unixMode = 0; ///< written as a Unix entry's mode when set
};

/// An archive as the document server would send it, written by zlib's own
/// zip writer so the reader is not checked against itself.
QByteArray makeZip(const QString& scratch, const std::vector<ZipEntry>& entries)
{
    const QByteArray path = (scratch + "/made.zip").toLocal8Bit();
    zipFile zip = zipOpen64(path.constData(), APPEND_STATUS_CREATE);
    EXPECT_NE(zip, nullptr);
    if (!zip)
        return {};
    for (const ZipEntry& e : entries) {
        zip_fileinfo info{};
        info.external_fa = e.unixMode << 16;
        const uLong madeBy = e.unixMode ? (3u << 8) | 20u : 0u;
        const int method = e.deflate ? Z_DEFLATED : 0;
        EXPECT_EQ(zipOpenNewFileInZip4(zip, e.name.constData(), &info, nullptr, 0, nullptr, 0, nullptr, method,
                                       Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0, madeBy,
                                       0),
                  ZIP_OK)
            << e.name.constData();
        if (!e.content.isEmpty())
            zipWriteInFileInZip(zip, e.content.constData(), static_cast<unsigned>(e.content.size()));
        zipCloseFileInZip(zip);
    }
    zipClose(zip, nullptr);
    QFile file(QString::fromLocal8Bit(path));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    file.remove();
    return bytes;
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

class DocUpdaterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_oldDocVersion = qAppModel::instance().value("doc_version");
        qAppModel::instance().setValue("doc_version", "0");
    }
    void TearDown() override { qAppModel::instance().setValue("doc_version", m_oldDocVersion); }

    QString user(const QString& rel = QString()) const { return m_home.userData(rel); }

    /// Installs on the updater's worker and waits for the outcome applied
    /// back on this thread; false when none came.
    bool install(const QByteArray& bytes, int version)
    {
        int outcomes = 0;
        const QMetaObject::Connection c =
            QObject::connect(&m_updater, &DocUpdater::finished, [&outcomes](int, bool) { ++outcomes; });
        m_updater.install(bytes, version);
        const bool done = waitFor([&] { return outcomes > 0; }, kUnpackWaitMs);
        QObject::disconnect(c);
        return done;
    }

    TempHome m_home;
    DocUpdater m_updater{m_home.userData()};
    LogCapture m_log;
    QString m_oldDocVersion;
};

} // namespace

TEST_F(DocUpdaterTest, ErrorCodeEntryReplacesOlderTextsAndTheVersionMovesOn)
{
    const QString installed = m_home.file("installed");
    writeFile(installed + "/doc/en_US/errorcode/17.txt", "Installed title\nold");
    writeFile(user("doc/en_US/errorcode/17.txt"), "Earlier download\nolder");
    const QByteArray zip =
        makeZip(m_home.path(),
                {{"doc/", {}}, {"doc/en_US/", {}}, {"doc/en_US/errorcode/17.txt", "Yaw motor blocked\nFree the arm."}});

    ASSERT_TRUE(install(zip, 9));

    EXPECT_TRUE(m_log.contains("Download Doc Successfully!,DOC ver = 9\n"));
    EXPECT_TRUE(m_log.contains((m_updater.archivePath() + " opened\n").toStdString()));
    EXPECT_TRUE(m_log.contains("Unpack file OK!\n"));
    EXPECT_EQ(readFile(user("doc/en_US/errorcode/17.txt")), "Yaw motor blocked\nFree the arm.");
    EXPECT_EQ(QDir(user("doc/en_US/errorcode")).entryList(QDir::Files | QDir::Hidden), QStringList{"17.txt"})
        << "no temporary file left beside it";
    EXPECT_FALSE(QFile::exists(m_updater.archivePath()));
    EXPECT_FALSE(QFile::exists(m_home.file("doc.zip")));
    EXPECT_TRUE(readFile(appConfPath()).contains("doc_version=9"));
    EXPECT_EQ(storedDocVersion(), "9");

    // What the error window reads for code 17, in any language.
    QString title, text;
    ASSERT_TRUE(readErrorExplanation(docRoots(user(), installed), "zh_CN", 17, title, text));
    EXPECT_EQ(title, "Yaw motor blocked");
    EXPECT_EQ(text, "Free the arm.");
}

TEST_F(DocUpdaterTest, ArchiveThatDoesNotOpenStaysAndKeepsTheVersion)
{
    storeDocVersion(4);
    ASSERT_TRUE(install("<html>502 Bad Gateway</html>", 5));

    const std::string name = m_updater.archivePath().toStdString();
    EXPECT_TRUE(m_log.contains("Cannot open " + name + " or " + name + ".zip\n")) << m_log.text();
    EXPECT_FALSE(m_log.contains("Unpack file OK!"));
    EXPECT_EQ(readFile(m_updater.archivePath()), "<html>502 Bad Gateway</html>");
    EXPECT_EQ(storedDocVersion(), "4");

    // An empty download does nothing at all.
    m_log.clear();
    m_updater.install(QByteArray(), 6);
    EXPECT_EQ(m_log.text(), "");
    EXPECT_EQ(storedDocVersion(), "4");
}

TEST_F(DocUpdaterTest, EntryThatCannotBeWrittenStopsTheRestButTheVersionMovesOn)
{
    // A folder where the third file should go: even root cannot write it.
    QDir().mkpath(user("doc/c.txt"));
    const QByteArray zip =
        makeZip(m_home.path(),
                {{"doc/a.txt", "alpha"}, {"doc/b.txt", "bravo"}, {"doc/c.txt", "charlie"}, {"doc/d.txt", "delta"}});

    ASSERT_TRUE(install(zip, 3));

    EXPECT_EQ(readFile(user("doc/a.txt")), "alpha");
    EXPECT_EQ(readFile(user("doc/b.txt")), "bravo");
    EXPECT_TRUE(QFileInfo(user("doc/c.txt")).isDir());
    EXPECT_FALSE(QFile::exists(user("doc/d.txt")));
    EXPECT_TRUE(m_log.contains("Cannot unpack doc/c.txt")) << m_log.text();
    EXPECT_TRUE(m_log.contains("Unpack file OK!\n"));
    EXPECT_EQ(storedDocVersion(), "3");
}

TEST_F(DocUpdaterTest, ArchiveNameWithoutItsZipEnding)
{
    const QByteArray zip = makeZip(m_home.path(), {{"doc/a.txt", "alpha"}});
    writeFile(user("doc.zip"), zip);
    ExtractReport report;
    EXPECT_EQ(extractAll(user("doc"), user(), &report), 0);
    EXPECT_TRUE(m_log.contains((user("doc.zip") + " opened\n").toStdString()));
    EXPECT_EQ(report.written, QStringList{"doc/a.txt"});

    EXPECT_EQ(extractAll(user("missing"), user(), &report), -1);
    EXPECT_TRUE(m_log.contains("Cannot open " + user("missing").toStdString() + " or "));
}

TEST_F(DocUpdaterTest, EntriesLeavingTheDocTreeAreRefusedAndTheRestUnpacks)
{
    // A link the user's tree already holds, pointing out of it.
    const QString outside = m_home.file("outside");
    QDir().mkpath(outside);
    QDir().mkpath(user("doc/en_US"));
    ASSERT_TRUE(QFile::link(outside, user("doc/en_US/linked")));
    ASSERT_TRUE(QFile::link(m_home.file("outside/target.txt"), user("doc/en_US/file-link.txt")));
    writeFile(user("app.conf"), "[AppConfig_KT91.00]\ndoc_version=2\n");

    const QByteArray absolute = (m_home.file("abs-evil.txt")).toLocal8Bit();
    const std::vector<ZipEntry> entries = {
        {"doc/first.txt", "one"},
        {"../evil.txt", "x"},
        {"/tmp/evil.txt", "x"},
        {absolute, "x"},
        {"doc/../../evil2.txt", "x"},
        {"doc\\..\\..\\evil3.txt", "x"},
        {"C:/evil4.txt", "x"},
        {"app.conf", "[AppConfig_KT91.00]\ndoc_version=99\n"},
        {"doc/en_US/linked/evil5.txt", "x"},
        {"doc/en_US/file-link.txt", "x"},
        {"doc/en_US/made-link", "/etc/passwd", true, S_IFLNK | 0777},
        {"doc/last.txt", "two"},
    };
    writeFile(m_home.file("evil.zip"), makeZip(m_home.path(), entries));
    ExtractReport report;
    ASSERT_EQ(extractAll(m_home.file("evil.zip"), user(), &report), 0);

    EXPECT_EQ(report.written, (QStringList{"doc/first.txt", "doc/last.txt"}));
    EXPECT_EQ(report.refused.size(), 10);
    EXPECT_TRUE(report.failed.isEmpty());
    EXPECT_EQ(readFile(user("doc/first.txt")), "one");
    EXPECT_EQ(readFile(user("doc/last.txt")), "two");
    for (const QString& evil :
         {m_home.file("data/VEX/evil.txt"), m_home.file("data/VEX/evil2.txt"), m_home.file("data/VEX/evil3.txt"),
          QString::fromLocal8Bit(absolute), user("C:/evil4.txt"), outside + "/evil5.txt", outside + "/target.txt"})
        EXPECT_FALSE(QFile::exists(evil)) << evil.toStdString();
    EXPECT_TRUE(readFile(user("app.conf")).contains("doc_version=2"));
    EXPECT_FALSE(QFileInfo::exists(user("doc/en_US/made-link")));
    EXPECT_TRUE(m_log.contains("Refused archive entry ../evil.txt: '..' in its path")) << m_log.text();
    EXPECT_TRUE(m_log.contains("Refused archive entry /tmp/evil.txt: absolute path"));
    EXPECT_TRUE(m_log.contains("Refused archive entry doc/en_US/linked/evil5.txt: a link in its path"));
}

TEST_F(DocUpdaterTest, FileNamedLikeTheDocTreeIsRefused)
{
    // Found by fuzzing: the file took the tree's place, so every document
    // after it failed. A folder entry of that name is the tree and stays fine.
    for (const QByteArray& name : {QByteArray("doc"), QByteArray("./doc"), QByteArray("doc\\.")}) {
        SCOPED_TRACE(name.constData());
        QDir(user("doc")).removeRecursively();
        const std::vector<ZipEntry> entries = {{name, "not a tree"}, {"doc/", ""}, {"doc/page.html", "page"}};
        writeFile(m_home.file("named.zip"), makeZip(m_home.path(), entries));
        ExtractReport report;
        ASSERT_EQ(extractAll(m_home.file("named.zip"), user(), &report), 0);
        EXPECT_EQ(report.refused, QStringList{QString::fromLatin1(name)});
        EXPECT_EQ(report.written, (QStringList{"doc/", "doc/page.html"}));
        EXPECT_TRUE(report.failed.isEmpty());
        EXPECT_EQ(readFile(user("doc/page.html")), "page");
    }
    EXPECT_TRUE(m_log.contains("Refused archive entry doc: a file in place of the doc tree")) << m_log.text();
}

TEST_F(DocUpdaterTest, DamagedEntryFailsAndLeavesTheOldFile)
{
    writeFile(user("doc/b.txt"), "old bravo");
    // Stored, not compressed, so the text can be damaged in place.
    QByteArray zip = makeZip(
        m_home.path(),
        {{"doc/a.txt", "alpha", false}, {"doc/b.txt", "bravo-content", false}, {"doc/c.txt", "charlie", false}});
    const qsizetype at = zip.indexOf("bravo-content");
    ASSERT_GE(at, 0);
    zip[at] = 'B';
    writeFile(user("doc.zip"), zip);

    ExtractReport report;
    EXPECT_EQ(extractAll(user("doc.zip"), user(), &report), 0);
    EXPECT_EQ(report.failed, "doc/b.txt");
    EXPECT_EQ(report.written, QStringList{"doc/a.txt"});
    EXPECT_TRUE(m_log.contains("Cannot unpack doc/b.txt: checksum mismatch")) << m_log.text();
    EXPECT_EQ(readFile(user("doc/b.txt")), "old bravo");
    EXPECT_FALSE(QFile::exists(user("doc/c.txt")));
    EXPECT_EQ(QDir(user("doc")).entryList(QDir::Files | QDir::Hidden), (QStringList{"a.txt", "b.txt"}));
}

// Each entry becomes a file or a folder, so an archive of empty entries
// fills a disk's table of files under any byte cap; and the directory's word
// on the sizes is enough to know an archive will not fit. Either is refused
// before anything is written: the tree and its version stay as they were.
TEST_F(DocUpdaterTest, ArchiveBeyondTheCapsIsRefusedWholeBeforeAnythingIsWritten)
{
    std::vector<ZipEntry> flood;
    for (qint64 i = 0; i <= kMaxDocEntries; ++i)
        flood.push_back({"doc/flood/" + QByteArray::number(i), {}, false});
    QByteArray huge = makeZip(m_home.path(), {{"doc/first.txt", "one"}, {"doc/huge.txt", "small in truth"}});
    // The central directory's uncompressed size (offset 24 of each record)
    // of the second entry says 4 GiB.
    const qsizetype record = huge.indexOf("PK\x01\x02", huge.indexOf("PK\x01\x02") + 4);
    ASSERT_GT(record, 0);
    huge.replace(record + 24, 4, QByteArray("\xf0\xff\xff\xff", 4));

    const struct {
        const char* name;
        QByteArray zip;
        const char* reason;
    } cases[] = {
        {"one entry too many", makeZip(m_home.path(), flood), "more than the 10000 help documents may have"},
        {"declared larger than documents unpack to", huge, "more than the 536870912 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        storeDocVersion(4);
        writeFile(user("doc/kept.txt"), "kept");
        LogCapture log;
        ASSERT_TRUE(install(c.zip, 5));
        EXPECT_TRUE(log.contains("Refused the archive: ")) << log.text();
        EXPECT_TRUE(log.contains(c.reason)) << log.text();
        EXPECT_FALSE(log.contains("Unpack file OK!"));
        EXPECT_EQ(QDir(user("doc")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList{"kept.txt"});
        EXPECT_EQ(readFile(user("doc/kept.txt")), "kept");
        EXPECT_EQ(storedDocVersion(), "4");
        EXPECT_FALSE(QFile::exists(m_updater.archivePath())) << "not kept to be refused again";
    }
}

// The window goes on drawing while an archive unpacks: install() hands the
// work to another thread and returns, and the outcome comes back on this one.
TEST_F(DocUpdaterTest, UnpacksOnAWorkerAndAppliesTheOutcomeOnTheCallersThread)
{
    const QByteArray first = makeZip(m_home.path(), {{"doc/a.txt", "first"}});
    const QByteArray second = makeZip(m_home.path(), {{"doc/a.txt", "second"}});
    std::vector<std::pair<int, bool>> outcomes;
    QThread* appliedOn = nullptr;
    QObject::connect(&m_updater, &DocUpdater::finished, [&](int version, bool installed) {
        outcomes.emplace_back(version, installed);
        appliedOn = QThread::currentThread();
    });
    m_updater.install(first, 6);
    EXPECT_TRUE(m_updater.isBusy());
    EXPECT_EQ(storedDocVersion(), "0") << "not stored before the unpack has ended";
    // A second download during the unpack waits for it.
    m_updater.install(second, 7);
    ASSERT_TRUE(waitFor([&] { return outcomes.size() == 2; }, kUnpackWaitMs));
    EXPECT_EQ(outcomes, (std::vector<std::pair<int, bool>>{{6, true}, {7, true}}));
    EXPECT_EQ(appliedOn, QThread::currentThread());
    EXPECT_FALSE(m_updater.isBusy());
    EXPECT_EQ(readFile(user("doc/a.txt")), "second");
    EXPECT_EQ(storedDocVersion(), "7");
}
