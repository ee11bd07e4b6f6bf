// The kept-firmware folder as the updater fills it and kt9-flash reads it:
// newest versions first by number, no more than three of a series, and a
// file that no longer matches its index never comes back out.

#include "upgrade/firmwarestore.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <string>
#include <vector>

using kel::FirmwareStore;
using kel::KeptFirmware;

namespace {

// Builds a repeatable image whose bytes depend on both the version text and the position, so
// different versions give different contents and a loaded image shows which version it came from.
// The default of 4000 bytes is the size checked after keep.
QByteArray imageOf(const QString& version, int size = 4000)
{
    QByteArray bytes(size, '\0');
    const QByteArray seed = version.toLatin1();
    // Each byte keeps the low 8 bits of seed character times 31 plus the index. For "1.2", byte 0
    // is 49 * 31 = 1519, which keeps 239.
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(seed[i % seed.size()] * 31 + i);
    return bytes;
}

// Turns a listing into "series version" strings in the store's own order, so one comparison checks
// both which entries are kept and their order.
std::vector<std::string> versions(const QList<KeptFirmware>& kept)
{
    std::vector<std::string> out;
    for (const KeptFirmware& k : kept)
        out.push_back((k.series + QLatin1Char(' ') + k.version).toStdString());
    return out;
}

// Each test gets a fresh temporary directory that is removed afterwards. folder() names a
// subfolder that does not exist until the store creates it.
class FirmwareStoreTest : public ::testing::Test {
protected:
    QTemporaryDir m_dir;
    QString folder() const { return m_dir.filePath("cache/firmware"); }
};

// Four versions of one series are kept, and the oldest by number, 1.2, is the one pushed out.
TEST_F(FirmwareStoreTest, KeepsTheThreeNewestVersionsOfEachSeriesByNumber)
{
    FirmwareStore store(folder());
    // "1.10" is newer than "1.9": a comparison of text would drop the wrong one.
    for (const char* v : {"1.2", "1.10", "1.9", "1.3"})
        ASSERT_TRUE(store.keep("KT9_mc", 1, v, imageOf(v), "fw.example.com"));
    // A second series with its own module is kept apart, so it does not count toward the three
    // KT9_mc versions.
    ASSERT_TRUE(store.keep("KT9_cmu", 12, "1.2", imageOf("c1.2"), "fw.example.com"));

    // The expected listing puts the KT9_cmu entry ahead of the KT9_mc ones, and within KT9_mc the
    // newest comes first.
    EXPECT_EQ(versions(store.list()),
              (std::vector<std::string>{"KT9_cmu 1.2", "KT9_mc 1.10", "KT9_mc 1.9", "KT9_mc 1.3"}));
    // Kept images are stored as "<series>-<version>.bin" in the folder, so this path is where 1.2
    // would have been.
    EXPECT_FALSE(QFile::exists(folder() + "/KT9_mc-1.2.bin")) << "a forgotten version keeps no file";
    // forModule filters by the module number that was passed to keep, here 1.
    EXPECT_EQ(versions(store.forModule(1)), (std::vector<std::string>{"KT9_mc 1.10", "KT9_mc 1.9", "KT9_mc 1.3"}));

    // The first entry is the newest version, 1.10, so the loaded bytes must match imageOf("1.10").
    const KeptFirmware newest = store.forModule(1).front();
    EXPECT_EQ(newest.size, 4000);
    EXPECT_EQ(newest.server, "fw.example.com");
    EXPECT_EQ(newest.date.date(), QDateTime::currentDateTimeUtc().date());
    QByteArray image;
    ASSERT_TRUE(store.load(newest, image));
    EXPECT_EQ(image, imageOf("1.10"));

    // The same version again replaces the one kept, and a second store on
    // the folder (another process) reads the same index.
    ASSERT_TRUE(store.keep("KT9_mc", 1, "1.9", imageOf("1.9b", 5000), "other.example.com"));
    // A store built fresh on the same folder sees the replacement, so keep must have written its
    // index to disk before returning.
    const QList<KeptFirmware> again = FirmwareStore(folder()).forModule(1);
    // The replaced 1.9 takes the place of the old entry instead of adding a fourth one, and it
    // stays in the middle of the order 1.10, 1.9, 1.3.
    ASSERT_EQ(again.size(), 3);
    EXPECT_EQ(again[1].size, 5000);
    EXPECT_EQ(again[1].server, "other.example.com");
}

TEST_F(FirmwareStoreTest, AFileThatNoLongerMatchesItsIndexIsDroppedNeverHandedOut)
{
    // Each kind of damage is applied to the newest file, 1.6, while the older 1.5 stays intact.
    struct Damage {
        const char* name;
        // Captureless lambdas convert to this plain function pointer.
        void (*apply)(QFile&);
        bool listed; ///< still listed until loaded (same length)
    };
    const Damage damages[] = {
        {"one byte changed", [](QFile& f) { f.open(QIODevice::ReadWrite); f.seek(100); f.write("X"); }, true},
        {"cut short", [](QFile& f) { f.resize(10); }, false},
        {"grown", [](QFile& f) { f.open(QIODevice::Append); f.write("tail"); }, false},
        {"removed", [](QFile& f) { f.remove(); }, false},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        // Each case starts from an empty folder, and the keeps that follow create it again.
        QDir(folder()).removeRecursively();
        FirmwareStore store(folder());
        ASSERT_TRUE(store.keep("KT9_mc", 1, "1.5", imageOf("1.5"), "s"));
        ASSERT_TRUE(store.keep("KT9_mc", 1, "1.6", imageOf("1.6"), "s"));
        {
            // The QFile lives in its own scope so that it is closed, and its writes are flushed,
            // before the store looks at the file.
            QFile file(folder() + "/KT9_mc-1.6.bin");
            d.apply(file);
        }
        // A file whose length changed, or that is gone, is already left out of the listing. A file
        // of the same length only shows its damage when it is loaded.
        QList<KeptFirmware> kept = store.forModule(1);
        ASSERT_EQ(kept.size(), d.listed ? 2 : 1);
        if (d.listed) {
            QByteArray image;
            QString why;
            // Loading a damaged file fails, leaves the output empty, gives a reason containing
            // "damaged" and deletes the file.
            EXPECT_FALSE(store.load(kept.front(), image, &why));
            EXPECT_TRUE(image.isEmpty());
            EXPECT_TRUE(why.contains("damaged")) << why.toStdString();
            EXPECT_FALSE(QFile::exists(folder() + "/KT9_mc-1.6.bin"));
        }
        // What is left is the older, sound image.
        kept = store.forModule(1);
        ASSERT_EQ(kept.size(), 1);
        EXPECT_EQ(kept.front().version, "1.5");
        QByteArray image;
        EXPECT_TRUE(store.load(kept.front(), image));
    }
}

TEST_F(FirmwareStoreTest, NamesFromTheServerCannotLeaveTheFolderAndABrokenIndexStartsAfresh)
{
    // Each hostile pair below has a parent-folder part, a slash or an empty field, and each keep
    // must refuse it with a reason.
    FirmwareStore store(folder());
    const struct {
        const char* series;
        const char* version;
    } hostile[] = {{"../KT9_mc", "1.6"}, {"KT9_mc", "../../1.6"}, {"KT9_mc", "1.6/x"}, {"", "1.6"}, {"KT9_mc", ""}};
    for (const auto& h : hostile) {
        SCOPED_TRACE(std::string(h.series) + " " + h.version);
        QString why;
        EXPECT_FALSE(store.keep(h.series, 1, h.version, imageOf("1.6"), "s", &why));
        EXPECT_FALSE(why.isEmpty());
    }
    EXPECT_TRUE(store.list().isEmpty());
    // The top of the temporary directory, where a version like "../../1.6" would point, holds no
    // file afterwards.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files).size(), 0);

    // An index that is not ours (cut off, or another program's) is set aside.
    QDir().mkpath(folder());
    QFile index(folder() + "/index.json");
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    // The JSON is cut off in the middle of a string, so it cannot be parsed.
    index.write("{\"images\": [{\"series\": \"KT9_mc\", \"version\": \"1.");
    index.close();
    // An index that cannot be read lists as empty instead of failing, and the next keep writes a
    // new one holding only its own image.
    EXPECT_TRUE(store.list().isEmpty());
    ASSERT_TRUE(store.keep("KT9_mc", 1, "1.6", imageOf("1.6"), "s"));
    EXPECT_EQ(versions(store.list()), (std::vector<std::string>{"KT9_mc 1.6"}));
}

TEST(FirmwareStoreFolder, IsBelowTheUsersCacheFolder)
{
    // qgetenv gives a null array when the variable is unset, which is how the restore below tells
    // "unset" apart from "set but empty".
    const QByteArray old = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", "/tmp/kt9-cache-test");
    // The default folder is the cache root from XDG_CACHE_HOME followed by VEX/KT9/firmware.
    EXPECT_EQ(FirmwareStore::defaultFolder(), "/tmp/kt9-cache-test/VEX/KT9/firmware");
    if (old.isNull())
        qunsetenv("XDG_CACHE_HOME");
    else
        qputenv("XDG_CACHE_HOME", old);
}

} // namespace
