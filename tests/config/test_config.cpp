/*
 * Covers the configuration side: built-in constants, the form bodies and XML file written by the
 * application model, owner-only file permissions and concurrent use of the model. It also covers
 * the resource catalogue, values kept in the settings store and app.conf, language selection from
 * config.xml and language packs, and lookup of error explanation texts. TempHome gives a test a
 * scratch home in which settings, data and program files are created. The model and GlobalCfg are
 * singletons, so tests that change a model value set it back before they return.
 */
#include "config/appsettings.h"
#include "config/docfolders.h"
#include "config/errorexplanation.h"
#include "config/globalcfg.h"
#include "config/language.h"
#include "config/qappmodel.h"
#include "ui/qresources.h"

#include "support/logcapture.h"
#include "support/temphome.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QSettings>
#include <QTranslator>
#include <QUrl>

#include <atomic>
#include <ostream>
#include <thread>
#include <utility>
#include <vector>

#include <sys/stat.h>

using kt9test::LogCapture;
using kt9test::TempHome;

namespace {

QByteArray readFile(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened reads as an empty array, so contains() checks on it simply
    // fail.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& content)
{
    // Creates the parent folders first, so nested paths such as language/x.qm can be written
    // directly.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// The smallest file QTranslator accepts: the .qm magic and no messages.
const QByteArray kEmptyQm = QByteArray::fromHex("3CB86418CAEF9C95CD211CBF60A1BDDD");

} // namespace

// ---------------------------------------------------------------- GlobalCfg

TEST(GlobalCfg, Defaults)
{
    // The values in use when nothing overrides them. The link commands and checksum seed match the
    // ones the codec tests build frames with.
    const GlobalCfg& cfg = GlobalCfg::instance();
    EXPECT_EQ(cfg.firmwareMinor(), 0);
    EXPECT_EQ(cfg.firmwareHide(), 0);
    EXPECT_EQ(cfg.softwareVersion(), "1.00");
    EXPECT_EQ(cfg.docVersion(), "0");
    EXPECT_EQ(cfg.linkRequestCommand(), 0x0101);
    EXPECT_EQ(cfg.linkReplyCommand(), 0x0102);
    EXPECT_EQ(cfg.frameCrcSeed(), 0x0012);
    EXPECT_TRUE(cfg.frameCrcEnabled());
    EXPECT_EQ(cfg.product(), "KT9");
    EXPECT_EQ(cfg.exportFormatVersion(), 5);
    EXPECT_EQ(cfg.buildDate(), 20130624);
    EXPECT_EQ(cfg.settingsApplication(), "KT9");
    EXPECT_EQ(cfg.exportProductName(), "KT9");
    EXPECT_EQ(cfg.splashImage(), ":/Utility/res/splash_background_kt9.png");
    EXPECT_EQ(cfg.exportReserved(), 0);
    EXPECT_EQ(cfg.exportBlockSize(), 8);
    EXPECT_TRUE(cfg.md5Password());
}

TEST(GlobalCfg, ServerConfigurationAddress)
{
    // The built-in address uses a host under .invalid, a top-level name reserved never to resolve.
    const QString builtIn = GlobalCfg::defaultRequestXmlUrl();
    EXPECT_TRUE(builtIn.startsWith("http://"));
    EXPECT_TRUE(builtIn.endsWith("/Ostra/config.xml"));
    EXPECT_TRUE(QUrl(builtIn).host().endsWith(".invalid"));

    // The earlier value is saved and put back at the end, so other tests see the environment as it
    // was.
    const QByteArray old = qgetenv("KT9_CONFIG_URL");
    qunsetenv("KT9_CONFIG_URL");
    EXPECT_EQ(GlobalCfg::resolveRequestXmlUrl(), builtIn);
    // An empty override counts as unset and gives the built-in address.
    qputenv("KT9_CONFIG_URL", "");
    EXPECT_EQ(GlobalCfg::resolveRequestXmlUrl(), builtIn);
    qputenv("KT9_CONFIG_URL", "http://127.0.0.1:8123/Ostra/config.xml");
    EXPECT_EQ(GlobalCfg::resolveRequestXmlUrl(), "http://127.0.0.1:8123/Ostra/config.xml");
    // A null result from qgetenv means the variable was unset, so it is unset again rather than
    // left as an empty string.
    if (old.isNull())
        qunsetenv("KT9_CONFIG_URL");
    else
        qputenv("KT9_CONFIG_URL", old);
}

// ---------------------------------------------------------------- qAppModel

TEST(AppModel, FormEncoding)
{
    struct Case {
        const char* body;
        QString name;
        QString value;
        const char* expected;
    };
    // appendPair adds '&' only when the body is not empty and percent-encodes both name and value.
    // Unreserved characters stay as they are, and other text is encoded as UTF-8 bytes: "ü"
    // becomes %C3%BC.
    const Case cases[] = {
        {"", "a b", "x&y", "a%20b=x%26y"},
        {"k=v", "ssid", "", "k=v&ssid="},
        {"", "keep", "AZaz09-._~", "keep=AZaz09-._~"},
        {"", "e", QString::fromUtf8("ü/=+%?"), "e=%C3%BC%2F%3D%2B%25%3F"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        QByteArray body = c.body;
        qAppModel::appendPair(body, c.name, c.value);
        EXPECT_EQ(body, QByteArray(c.expected));
    }

    qAppModel model;
    model.setValue("email", "me@example.invalid");
    QByteArray body;
    model.appendField(body, "email");
    // For a key the model lacks, appendField appends an empty value and, as the count check shows,
    // adds the key to the model.
    model.appendField(body, "series"); // unknown: empty, and now present
    EXPECT_EQ(body, "email=me%40example.invalid&series=");
    EXPECT_EQ(model.values().count("series"), 1u);
}

TEST(AppModel, UnknownKeyIsAddedAndSavedInKeyOrder)
{
    TempHome home;
    qAppModel model;
    model.setValue("software", "1.00");
    model.setValue("fw_mc", QString::fromUtf8("1.0 <&> ü"));
    // Reading an unknown key returns an empty string and adds the key, so it is saved as an empty
    // element.
    EXPECT_EQ(model.value("sn"), QString()); // reading adds it
    // A key with a space is not a valid XML element name: save skips it, logs the key and still
    // returns true.
    model.setValue("bad key", "skipped");    // no XML name

    LogCapture capture;
    ASSERT_TRUE(model.save("model.xml"));
    EXPECT_TRUE(capture.contains("bad key"));

    const QByteArray text = readFile(home.file("model.xml"));
    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(text)) << text.constData();
    const QDomElement root = doc.documentElement();
    EXPECT_EQ(root.tagName(), "Assistant");
    QStringList names, values;
    for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        names << e.tagName();
        values << e.text();
    }
    // Elements come out in key order, not in the order they were set; the markup characters in
    // fw_mc survive the round trip as given.
    EXPECT_EQ(names, QStringList({"fw_mc", "sn", "software"}));
    EXPECT_EQ(values, QStringList({QString::fromUtf8("1.0 <&> ü"), "", "1.00"}));
    EXPECT_TRUE(text.contains("\n <fw_mc>")) << "indentation of 1";

    // Saving into a folder that does not exist fails rather than creating the folder.
    EXPECT_FALSE(model.save(home.file("no/such/dir/model.xml")));
}

namespace {

unsigned fileMode(const QString& file)
{
    struct stat info {};
    // Returns only the permission bits, or 01000 when stat fails, a value that no 0600 check can
    // match.
    return ::stat(QFile::encodeName(file).constData(), &info) == 0 ? (info.st_mode & 0777) : 01000u;
}

} // namespace

// Debug mode keeps the password digest, the session and the e-mail here.
TEST(AppModel, SavedFileIsOwnerOnlyWhateverTheUmaskOrAnEarlierFile)
{
    TempHome home;
    // Under umask 022 a new file would normally be 0644, so getting 0600 shows that save sets the
    // mode itself.
    const mode_t oldMask = ::umask(022);
    qAppModel model;
    model.setValue("ssid", "0123456789abcdef");
    const QString fresh = home.file("model.xml");
    EXPECT_TRUE(model.save(fresh));
    EXPECT_EQ(fileMode(fresh), 0600u);

    const QString earlier = home.file("earlier.xml");
    writeFile(earlier, "<Assistant/>");
    // An earlier file readable by group and others is narrowed to owner-only when saved over, and
    // its content is replaced.
    ASSERT_TRUE(QFile::setPermissions(earlier, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                   QFileDevice::ReadGroup | QFileDevice::ReadOther));
    EXPECT_TRUE(model.save(earlier));
    EXPECT_EQ(fileMode(earlier), 0600u);
    EXPECT_TRUE(readFile(earlier).contains("0123456789abcdef"));
    ::umask(oldMask);
}

TEST(AppModel, States)
{
    qAppModel model;
    // A new model starts idle with no tools busy; the check below pins kWorkUpgrading to 1.
    EXPECT_EQ(model.workState(), qAppModel::kWorkIdle);
    EXPECT_EQ(model.toolsBusyState(), 0);
    model.setWorkState(qAppModel::kWorkUpgrading);
    model.setToolsBusyState(1);
    EXPECT_EQ(model.workState(), 1);
    EXPECT_EQ(model.toolsBusyState(), 1);
}

// Network handlers and the console write while the GUI thread reads and
// builds form bodies; run under ThreadSanitizer too.
TEST(AppModel, ConcurrentWritersAndReaders)
{
    qAppModel model;
    constexpr int kRounds = 5000;
    std::atomic<bool> stop{false};
    // Each writer sets only its own key, 5000 times, and also changes the shared work state.
    auto writer = [&](const QByteArray& key) {
        for (int i = 0; i < kRounds; ++i) {
            model.setValue(key, QString("value %1 of %2").arg(i).arg(QString::fromLatin1(key)));
            model.setWorkState(i % 4);
        }
    };
    std::thread a(writer, QByteArray("ssid")), b(writer, QByteArray("sn"));
    std::thread reader([&] {
        while (!stop) {
            QByteArray body;
            model.appendField(body, "ssid");
            model.appendField(body, "sn");
            const QString sn = model.value("sn");
            // A reader may see "sn" before its first write, as empty, but never a value carrying
            // another key's text.
            EXPECT_TRUE(sn.isEmpty() || sn.endsWith("of sn")) << qPrintable(sn);
            (void)model.workState();
        }
    });
    a.join();
    b.join();
    // stop is set only after both writers finish, so the reader overlaps all of their writes.
    stop = true;
    reader.join();
    // The last write wins: round kRounds - 1 = 4999.
    EXPECT_EQ(model.value("ssid"), QString("value %1 of ssid").arg(kRounds - 1));
}

// ---------------------------------------------------------------- qResources

TEST(Resources, CatalogueEntries)
{
    // The catalogue registers itself while it lives: no instance before, this object during its
    // lifetime, none again after destruction.
    EXPECT_EQ(qResources::instance(), nullptr);
    {
        qResources res;
        EXPECT_EQ(qResources::instance(), &res);
        res.load();
        EXPECT_EQ(res.titleBasic(), "Basic");
        EXPECT_EQ(res.titleInternal(), "Internal");
        EXPECT_EQ(res.labelStyle(qResources::LabelTip), "QLabel {font:bold 12px \"Arial\";color:red}");
        EXPECT_EQ(res.spinBoxStyle(0), "font : normal  \"Arial\";color: rgb(11, 163, 212);");
        EXPECT_EQ(res.spinBoxStyle(1), "font : normal \"Arial\"; color : black;");
        // Index 2 shares index 1's style, while index 3 is outside the table and gives a null
        // string.
        EXPECT_EQ(res.spinBoxStyle(2), res.spinBoxStyle(1));
        EXPECT_TRUE(res.spinBoxStyle(3).isNull());
        EXPECT_EQ(res.windowIcon(), ":/root/Icons/stelvar_KT9.ico");
        EXPECT_EQ(res.appTitle(), "KT9");
        EXPECT_EQ(res.logoImage(), ":/Utility/res/logo_KT9.png");
        EXPECT_TRUE(res.upgradeWarning().startsWith("<font color=red><b>Do you really want to upgrade the Firmware?"));
        EXPECT_TRUE(res.upgradeWarning().endsWith("propellers.</b></font>"));
        EXPECT_EQ(res.networkErrorText(),
                  "Network error,please check you connection to the internet and restart the application! ");

        // imageTriple returns three paths in the order normal, hover, focus.
        const QString* info = res.imageTriple(qResources::PageInfoNormal);
        EXPECT_EQ(info[0], ":/Utility/res/page_info_normal_t.png");
        EXPECT_EQ(info[1], ":/Utility/res/page_info_hover_t.png");
        EXPECT_EQ(info[2], ":/Utility/res/page_info_focus_t.png");
        EXPECT_EQ(res.image(qResources::ScrollUpPressed), ":/Utility/res/scroll_up_hover.png");

        // The sub-page tab table: item0, item9, item2 … item9.
        ASSERT_EQ(res.subPageTabCount(), 10);
        // Slot 1 of the tab table uses item9's images, so item9 appears in two slots and item1 in
        // none.
        const int order[] = {0, 9, 2, 3, 4, 5, 6, 7, 8, 9};
        for (int i = 0; i < 10; ++i) {
            const QString* t = res.subPageTabImages(i);
            EXPECT_EQ(t[0], QString(":/Utility/res/subpage_tab_item%1_normal_stelvar.png").arg(order[i]));
            EXPECT_EQ(t[1], QString(":/Utility/res/subpage_tab_item%1_hover_stelvar.png").arg(order[i]));
            // All tabs share one focus image.
            EXPECT_EQ(t[2], ":/Utility/res/subpage_tab_item_focus_stelvar.png");
        }
        // An index past the last tab gives nullptr rather than a triple.
        EXPECT_EQ(res.subPageTabImages(10), nullptr);

        QStringList paths = res.imagePaths();
        // imagePaths lists each path once, even though item9's images sit in two slots.
        EXPECT_EQ(paths.removeDuplicates(), 0);
        for (const char* p : {":/root/Icons/stelvar_KT9.ico", ":/Utility/res/skip_normal.png",
                              ":/Utility/res/subpage_tab_item9_hover_stelvar.png", ":/Utility/res/send_stelvar.png"})
            EXPECT_TRUE(paths.contains(p)) << p;
        // item1 is in no slot, so its image is absent from the list.
        EXPECT_FALSE(paths.contains(":/Utility/res/subpage_tab_item1_normal_stelvar.png"));
        for (const QString& p : paths)
            EXPECT_TRUE(p.startsWith(":/")) << qPrintable(p);

        res.setDebugMode(true);
        res.setLanguage(QLocale::German);
        EXPECT_TRUE(res.isDebugMode());
        EXPECT_EQ(res.language(), QLocale::German);
    }
    EXPECT_EQ(qResources::instance(), nullptr);
}

// ---------------------------------------------------------------- stored settings

TEST(Settings, DisabledVersionStaysDisabled)
{
    TempHome home;
    // The stored mark is keyed by the model's "software" value, so that value is set first.
    qAppModel::instance().setValue("software", "1.00");
    EXPECT_TRUE(isCurrentVersionEnabled());

    // Marking writes "<version>=true" into the settings file below the temporary home.
    markCurrentVersion(true);
    // A fresh store, as after a restart, reads it from the file.
    EXPECT_FALSE(isCurrentVersionEnabled());
    EXPECT_TRUE(readFile(home.file("config/VEX/KT9.conf")).contains("1.00=true"));
    // The second check reads the store again and still finds the mark.
    EXPECT_FALSE(isCurrentVersionEnabled());

    markCurrentVersion(false);
    EXPECT_TRUE(isCurrentVersionEnabled());

    // An integer 1 in the store means disabled too; other versions are not.
    QSettings(kSettingsOrganization, "KT9").setValue("1.00", 1);
    EXPECT_FALSE(isCurrentVersionEnabled());
    qAppModel::instance().setValue("software", "1.01");
    EXPECT_TRUE(isCurrentVersionEnabled());
    // The model outlives the test, so the version is set back for later tests.
    qAppModel::instance().setValue("software", "1.00");
}

TEST(Settings, FileIsReadableByItsOwnerOnly)
{
    TempHome home;
    const QString file = home.file("config/VEX/KT9.conf");
    // Same as fileMode: the permission bits, or 01000 when stat fails.
    const auto mode = [&file] {
        struct stat info {};
        return ::stat(QFile::encodeName(file).constData(), &info) == 0 ? (info.st_mode & 0777) : 01000u;
    };

    // Owner-only from its first write, not only once the writer is done:
    // the plain write-back of the store, before any tightening, finds it so.
    {
        // Under umask 022 a new file would otherwise be 0644.
        const mode_t oldMask = ::umask(022);
        const auto first = openSettings();
        first->setValue(kSettingsEmail, "me@example.invalid");
        // The qualified call runs QSettings' own sync and skips any override in the type
        // openSettings returns. The mode checked is therefore the one the file had from its first
        // write.
        first->QSettings::sync();
        EXPECT_EQ(mode(), 0600u);
        ::umask(oldMask);
    }

    // Kept so by any writer of the store.
    markCurrentVersion(false);
    EXPECT_EQ(mode(), 0600u);

    // A file left readable by an earlier version is tightened when opened.
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                    QFileDevice::ReadOther);
    // Opening the store narrows a file left at 0644 back to 0600.
    EXPECT_TRUE(openSettings()->contains("1.00"));
    EXPECT_EQ(mode(), 0600u);

    // Rewriting the file keeps it so, and syncOwnerOnly reports success.
    const auto settings = openSettings();
    settings->setValue(kSettingsRemember, "false");
    // syncOwnerOnly writes the new value and returns true; the file stays at 0600.
    EXPECT_TRUE(syncOwnerOnly(*settings));
    EXPECT_EQ(mode(), 0600u);
    EXPECT_TRUE(readFile(file).contains("remember=false"));
}

TEST(Settings, AppConfVersions)
{
    TempHome home;
    qAppModel& model = qAppModel::instance();
    // The group name joins a fixed prefix, the product name and the software version, with no
    // separator between the last two.
    EXPECT_EQ(appConfGroup(), "AppConfig_KT91.00");

    model.setValue("doc_version", "0");
    // With no app.conf yet, the doc version falls back to the model's value and the news version
    // to 0.
    EXPECT_EQ(storedDocVersion(), "0"); // no app.conf yet
    EXPECT_EQ(storedNewsVersion(), 0);

    storeDocVersion(7);
    storeNewsVersion(5);
    // app.conf goes into the user data folder, not the current directory.
    EXPECT_FALSE(QFile::exists(home.file("app.conf"))) << "not in the working directory";
    const QByteArray conf = readFile(home.userData("app.conf"));
    EXPECT_TRUE(conf.contains("[AppConfig_KT91.00]")) << conf.constData();
    EXPECT_TRUE(conf.contains("doc_version=7"));
    EXPECT_TRUE(conf.contains("news_version=5"));

    EXPECT_EQ(storedDocVersion(), "7");
    // Reading the stored doc version also copies it into the model.
    EXPECT_EQ(model.value("doc_version"), "7");
    EXPECT_EQ(storedNewsVersion(), 5);
    // The model outlives the test, so its doc version is reset.
    model.setValue("doc_version", "0");
}

// ---------------------------------------------------------------- languages

namespace {

struct LanguageCase {
    const char* title;
    int storedCode; // -1: nothing stored (first start)
    QLocale systemLocale;
    const char* configXml; // nullptr: no config.xml
    QStringList packs;     // files present in language/
    const char* output;    // the exact console lines
    const char* name;      // the current language name left
    // The model's "language" value expected after selection.
    const char* modelLanguage;
    const char* loadedPack; // nullptr: no translator installed
};

// Makes gtest print a case by its title.
void PrintTo(const LanguageCase& c, std::ostream* os)
{
    *os << c.title;
}

// Two German entries for different regions, then English. It shows that the first matching entry
// in document order is the one chosen.
const char kTwoGerman[] = R"xml(<languages count="3">
  <lang value="1" MenuText="Deutsch" shortName="de_DE" file="de1.qm"/>
  <lang value="2" MenuText="Deutsch (AT)" shortName="de_AT" file="de2.qm"/>
  <lang value="3" MenuText="English" shortName="en_US" file="en.qm"/>
</languages>)xml";

} // namespace

class LanguageSelectionTest : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(LanguageSelectionTest, ConsoleLinesAndChoice)
{
    const LanguageCase& c = GetParam();
    TempHome home;
    const QString programDir = home.file("prog");
    QDir().mkpath(programDir);
    if (c.configXml)
        writeFile(programDir + "/config.xml", c.configXml);
    for (const QString& pack : c.packs)
        writeFile(programDir + "/language/" + pack, pack.startsWith("bad") ? QByteArray("not a pack") : kEmptyQm);
    if (c.storedCode >= 0)
        QSettings(kSettingsOrganization, "KT9").setValue("language", c.storedCode);
    // "xx" matches no row, so every row shows selectLanguage overwriting the model's language.
    qAppModel::instance().setValue("language", "xx");

    QTranslator translator;
    LogCapture capture;
    // The system locale is passed in, so the first-start rows do not depend on the machine running
    // them.
    const LanguageSelection result = selectLanguage(&translator, programDir, c.systemLocale);

    EXPECT_EQ(capture.text(), c.output);
    EXPECT_EQ(result.languageName, c.name);
    EXPECT_EQ(result.configPath, programDir + "/config.xml");
    EXPECT_EQ(qAppModel::instance().value("language"), c.modelLanguage);
    EXPECT_EQ(result.installed, c.loadedPack != nullptr);
    if (c.loadedPack) {
        EXPECT_EQ(QFileInfo(translator.filePath()).fileName(), c.loadedPack);
    }
    // On first start the system language is written to the store as its code.
    if (c.storedCode < 0) {
        EXPECT_EQ(QSettings(kSettingsOrganization, "KT9").value("language").toInt(),
                  languageToCode(c.systemLocale.language()));
    }
}

// German's QLocale enum value, used as the stored language code in the rows below.
static const int kGerman = static_cast<int>(QLocale::German);

// Stored codes 31 and 0 both give English without installing a pack. A count of 0, or no count
// attribute, leaves no usable entry, silently. With two German entries the first (de1.qm) wins; if
// its pack is missing the second is not tried, and English remains with an error line. A damaged
// pack fails to load. French has no entry and gives English silently.
INSTANTIATE_TEST_SUITE_P(
    Config, LanguageSelectionTest,
    ::testing::Values(LanguageCase{"FirstStartEnglish",
                                   -1,
                                   QLocale(QLocale::English, QLocale::UnitedStates),
                                   nullptr,
                                   {},
                                   "Default language : English\nLanguage :English \n",
                                   "en_US",
                                   "en_US",
                                   nullptr},
                      LanguageCase{"FirstStartGermanNoConfig",
                                   -1,
                                   QLocale(QLocale::German, QLocale::Germany),
                                   nullptr,
                                   {},
                                   "Default language : German\nError:Language config file not found!\n",
                                   "de_DE",
                                   "en_US",
                                   nullptr},
                      LanguageCase{"StoredEnglish",
                                   31,
                                   QLocale(QLocale::German, QLocale::Germany),
                                   kTwoGerman,
                                   {"de1.qm"},
                                   "Language :English \n",
                                   "en_US",
                                   "en_US",
                                   nullptr},
                      LanguageCase{"StoredZero",
                                   0,
                                   QLocale(QLocale::German, QLocale::Germany),
                                   kTwoGerman,
                                   {"de1.qm"},
                                   "Language :English \n",
                                   "en_US",
                                   "en_US",
                                   nullptr},
                      LanguageCase{"CountZero",
                                   kGerman,
                                   QLocale::c(),
                                   R"(<l count="0"><x value="1" MenuText="D" shortName="de_DE" file="de1.qm"/></l>)",
                                   {"de1.qm"},
                                   "",
                                   "en_US",
                                   "en_US",
                                   nullptr},
                      LanguageCase{"CountMissing",
                                   kGerman,
                                   QLocale::c(),
                                   R"(<l><x value="1" MenuText="D" shortName="de_DE" file="de1.qm"/></l>)",
                                   {"de1.qm"},
                                   "",
                                   "en_US",
                                   "en_US",
                                   nullptr},
                      LanguageCase{"DuplicateFirstWins",
                                   kGerman,
                                   QLocale::c(),
                                   kTwoGerman,
                                   {"de1.qm", "de2.qm"},
                                   "App set language : German\n",
                                   "de_DE",
                                   "de_DE",
                                   "de1.qm"},
                      LanguageCase{"DuplicateFirstPackMissing",
                                   kGerman,
                                   QLocale::c(),
                                   kTwoGerman,
                                   {"de2.qm"},
                                   "Error:Language pack （German）not found!\n",
                                   "de_DE",
                                   "en_US",
                                   nullptr},
                      LanguageCase{"DamagedPack",
                                   kGerman,
                                   QLocale::c(),
                                   R"(<l count="1"><x value="1" MenuText="D" shortName="de_DE" file="bad.qm"/></l>)",
                                   {"bad.qm"},
                                   "Error:Language pack （German）cannot be loaded!\n",
                                   "de_DE",
                                   "en_US",
                                   nullptr},
                      LanguageCase{"NoMatch",
                                   static_cast<int>(QLocale::French),
                                   QLocale::c(),
                                   kTwoGerman,
                                   {"de1.qm"},
                                   "",
                                   "en_US",
                                   "en_US",
                                   nullptr}),
    [](const ::testing::TestParamInfo<LanguageCase>& info) { return std::string(info.param.title); });

TEST(LanguageSelection, ParseErrorPrintsTheParsersMessage)
{
    TempHome home;
    const QString programDir = home.file("prog");
    // The lang element is never closed, so the document is malformed.
    writeFile(programDir + "/config.xml", "<languages count=\"1\"><lang shortName=\"de_DE\"></languages>");
    QSettings(kSettingsOrganization, "KT9").setValue("language", kGerman);

    QTranslator translator;
    LogCapture capture;
    const LanguageSelection result = selectLanguage(&translator, programDir, QLocale::c());
    const std::string text = capture.text();
    // rfind from position 0 checks that the output starts with the prefix.
    EXPECT_EQ(text.rfind("config file parse error:", 0), 0u) << text;
    EXPECT_GT(text.size(), std::string("config file parse error:\n").size()) << "carries the parser's message";
    EXPECT_FALSE(result.installed);

    QList<LanguageEntry> entries;
    QString error;
    // readLanguageList tells a malformed file, with the parser's text in error, apart from a
    // missing one.
    EXPECT_EQ(readLanguageList(programDir + "/config.xml", entries, &error), LanguageListStatus::ParseError);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(readLanguageList(programDir + "/none.xml", entries), LanguageListStatus::Missing);
}

TEST(LanguageSelection, ListKeepsDocumentOrderAndAttributes)
{
    TempHome home;
    writeFile(home.file("config.xml"), kTwoGerman);
    QList<LanguageEntry> entries;
    // Entries come back in document order, with their attributes as strings.
    ASSERT_EQ(readLanguageList(home.file("config.xml"), entries), LanguageListStatus::Ok);
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0].value, "1");
    EXPECT_EQ(entries[0].menuText, "Deutsch");
    EXPECT_EQ(entries[1].shortName, "de_AT");
    EXPECT_EQ(entries[2].file, "en.qm");
    // Code 31 maps to English in both directions.
    EXPECT_EQ(languageFromCode(31), QLocale::English);
    EXPECT_EQ(languageToCode(QLocale::English), 31);
    EXPECT_EQ(languageFromCode(languageToCode(QLocale::German)), QLocale::German);
}

TEST(Settings, UserDataFolderFollowsXdgDataHome)
{
    TempHome home;
    // TempHome points XDG_DATA_HOME at its data folder; the organization and application folders
    // are added below it.
    EXPECT_EQ(userDataFolder(), home.path() + "/data/VEX/KT9");
    EXPECT_EQ(appConfPath(), home.path() + "/data/VEX/KT9/app.conf");
    // Without XDG_DATA_HOME the desktop's default below the home folder.
    const QByteArray xdg = qgetenv("XDG_DATA_HOME");
    qunsetenv("XDG_DATA_HOME");
    EXPECT_EQ(userDataFolder(), home.path() + "/.local/share/VEX/KT9");
    // Puts the variable's earlier value back.
    qputenv("XDG_DATA_HOME", xdg);
}

TEST(ErrorExplanationTest, LanguageThenEnglish)
{
    TempHome home;
    const QString dir = home.path();
    writeFile(dir + "/doc/en_US/errorcode/4.txt", "English title\nbody");
    // A title line ending in CRLF comes back without the carriage return.
    writeFile(dir + "/doc/zh_CN/errorcode/3.txt", "中文标题\r\n正文");
    QString title, text;
    // The first line becomes the title and the rest becomes the text.
    ASSERT_TRUE(readErrorExplanation(dir, "zh_CN", 3, title, text));
    EXPECT_EQ(title, "中文标题");
    EXPECT_EQ(text, "正文");
    // There is no zh_CN file for code 4, so the English one is used.
    ASSERT_TRUE(readErrorExplanation(dir, "zh_CN", 4, title, text));
    EXPECT_EQ(title, "English title");
    // Neither language has a file for code 5, so the lookup returns false.
    EXPECT_FALSE(readErrorExplanation(dir, "zh_CN", 5, title, text));
}

struct OverlayCase {
    const char* name;
    std::vector<std::pair<const char*, const char*>> files; // path below the home, title
    const char* expectedTitle;                              // nullptr: nothing found
};

void PrintTo(const OverlayCase& c, std::ostream* os)
{
    *os << c.name;
}

class ErrorExplanationOverlay : public ::testing::TestWithParam<OverlayCase> {};

// The per-user tree (downloaded documents) is read as if unpacked over the
// installed one.
TEST_P(ErrorExplanationOverlay, PerUserTreeOverTheInstalledOne)
{
    TempHome home;
    const OverlayCase& c = GetParam();
    // Each listed file gets its title line followed by a body line.
    for (const auto& [path, title] : c.files)
        writeFile(home.file(path), QByteArray(title) + "\nbody");
    QString title, text;
    // The user root comes first and the installed root second.
    const QStringList roots = docRoots(home.file("user"), home.file("installed"));
    // The requested language in any root beats English in any root; within one language, the user
    // root wins.
    const bool found = readErrorExplanation(roots, "zh_CN", 17, title, text);
    ASSERT_EQ(found, c.expectedTitle != nullptr);
    if (found) {
        EXPECT_EQ(title, c.expectedTitle);
    }
}

// The 171.txt row shows that the file name must be exactly the code: 171 does not match 17.
INSTANTIATE_TEST_SUITE_P(
    Cases, ErrorExplanationOverlay,
    ::testing::Values(
        OverlayCase{"NewerEnglishWins",
                    {{"user/doc/en_US/errorcode/17.txt", "new en"}, {"installed/doc/en_US/errorcode/17.txt", "old en"}},
                    "new en"},
        OverlayCase{"NewerLanguageWins",
                    {{"user/doc/zh_CN/errorcode/17.txt", "new zh"}, {"installed/doc/zh_CN/errorcode/17.txt", "old zh"}},
                    "new zh"},
        OverlayCase{"InstalledLanguageBeatsNewerEnglish",
                    {{"user/doc/en_US/errorcode/17.txt", "new en"}, {"installed/doc/zh_CN/errorcode/17.txt", "old zh"}},
                    "old zh"},
        OverlayCase{"OnlyInstalled", {{"installed/doc/en_US/errorcode/17.txt", "old en"}}, "old en"},
        OverlayCase{"NowhereOrOtherCode", {{"user/doc/en_US/errorcode/171.txt", "other"}}, nullptr}),
    [](const ::testing::TestParamInfo<OverlayCase>& info) { return std::string(info.param.name); });
