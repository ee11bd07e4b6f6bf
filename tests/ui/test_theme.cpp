// The theme: the resource list matches the drawn files, every image loads at
// 1x and 2x, and the tab images fit the texts put on them.
#include "config/globalcfg.h"
#include "ui/qpagebutton.h"
#include "ui/qresources.h"
#include "ui/setbackgroundimage.h"
#include "ui/sliderstyle.h"
#include "ui/vexswitchbox.h"

#include <QDirIterator>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLayout>
#include <QSet>
#include <QTest>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace {

// readQrc parses the theme's resource list into pairs of resource path and file, which the first
// test compares against the theme folder on disk before loading every listed image and its @2x
// twin. Other tests load each image the resource catalogue, the global configuration, the slider
// style and several style sheets name, and check the window icon and the bar colours. expectFits
// shows a focused qPageButton for every tab image set and title and checks that its label fits.
// The tests outside the anonymous namespace cover style sheets deferred to the first show and
// image sizes read without decoding.
const QString kThemeDir = QStringLiteral(KT9_THEME_DIR);

struct QrcEntry {
    QString resource; // ":/prefix/alias"
    QString file;     // relative to the theme folder
};

// Returns an empty list if the file cannot be opened, which the first test's size check then fails
// on. A path is the last seen qresource prefix plus the alias, or the file when there is no alias:
// prefix /Utility with alias res/ok.png gives :/Utility/res/ok.png.
std::vector<QrcEntry> readQrc()
{
    std::vector<QrcEntry> entries;
    QFile f(kThemeDir + "/theme.qrc");
    if (!f.open(QIODevice::ReadOnly))
        return entries;
    QXmlStreamReader xml(&f);
    QString prefix, alias;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("qresource")) {
            prefix = xml.attributes().value("prefix").toString();
        } else if (xml.name() == QLatin1String("file")) {
            // The alias is read before readElementText, which moves the reader past the element
            // whose attributes these are.
            alias = xml.attributes().value("alias").toString();
            const QString file = xml.readElementText();
            entries.push_back({":" + prefix + "/" + (alias.isEmpty() ? file : alias), file});
        }
    }
    // A parse error is recorded, but the entries read up to it are still returned.
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return entries;
}

TEST(Theme, ResourceListMatchesTheFilesAndEveryImageLoadsAtBothScales)
{
    const std::vector<QrcEntry> entries = readQrc();
    // The floor of a hundred entries guards against a list that parsed to almost nothing.
    ASSERT_GT(entries.size(), 100u);

    QSet<QString> listed, onDisk;
    for (const QrcEntry& e : entries)
        listed.insert(e.file);
    QDirIterator it(kThemeDir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString rel = QDir(kThemeDir).relativeFilePath(it.next());
        // The resource list itself is the only file on disk it need not name.
        if (rel != "theme.qrc")
            onDisk.insert(rel);
    }
    EXPECT_EQ(listed, onDisk) << "regenerate with the regenerate-theme target";

    for (const QrcEntry& e : entries) {
        SCOPED_TRACE(e.resource.toStdString());
        // The resource path must end in the file's own name, so an alias cannot rename an image.
        EXPECT_TRUE(e.resource.endsWith(QFileInfo(e.file).fileName())) << "alias and file name agree";
        const QImage image(e.resource);
        ASSERT_FALSE(image.isNull());
        // Only 1x PNGs are checked for a twin; the @2x files and other formats are skipped.
        if (!e.resource.endsWith(".png") || e.resource.contains("@2x"))
            continue;
        const QString twice = e.resource.left(e.resource.size() - 4) + "@2x.png";
        const QImage big(twice);
        ASSERT_FALSE(big.isNull()) << "missing " << twice.toStdString();
        // The twin must be exactly double in both dimensions.
        EXPECT_EQ(big.size(), image.size() * 2);
    }
}

// Every image the program names: the catalogue's list, and the pictures the
// splash, the dialogs, the error window and the controls name themselves.
TEST(Theme, EveryImageTheProgramNamesResolves)
{
    const qResources* res = qResources::instance();
    ASSERT_NE(res, nullptr);
    QStringList paths = res->imagePaths();
    ASSERT_FALSE(paths.isEmpty());
    paths << GlobalCfg::instance().splashImage() << ":/Utility/res/firmware_dlg_bg.png"
          << ":/Utility/res/ok.png"
          << ":/Utility/res/failure.png"
          << ":/Utility/res/login_dlg_bg.png"
          << ":/Utility/res/software_dlg_bg.png"
          << ":/Utility/res/newsletter_bg.png"
          << ":/res/message_win_bg.png"
          << ":/res/close_button.png" << QString::fromLatin1(SliderStyle::kGroove)
          << QString::fromLatin1(SliderStyle::kHandle) << QString::fromLatin1(SliderStyle::kCentre)
          << QString::fromLatin1(SliderStyle::kCali);
    // The switch box's four state sheets and the skip button's sheet are scanned as well.
    for (const QString& sheet : {VexSwitchBox::kLeftOnStyle, VexSwitchBox::kLeftOffStyle, VexSwitchBox::kRightOnStyle,
                                 VexSwitchBox::kRightOffStyle, res->skipButtonStyle()}) {
        // Images named inside style sheets: url(...)
        for (qsizetype at = sheet.indexOf("url("); at >= 0; at = sheet.indexOf("url(", at + 4)) {
            // Takes the text between url( and the next closing parenthesis; an empty url() is
            // skipped.
            const QString url = sheet.mid(at + 4, sheet.indexOf(')', at) - at - 4);
            if (!url.isEmpty())
                paths << url;
        }
    }
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        // Each name must be a resource path, so a file on disk cannot stand in for a missing
        // resource.
        EXPECT_TRUE(path.startsWith(":/")) << "a resource path";
        EXPECT_FALSE(QImage(path).isNull());
    }
}

TEST(Theme, WindowIconHoldsSeveralSizes)
{
    QImageReader reader(":/root/Icons/stelvar_KT9.ico");
    // The icon file must hold at least four images, and QIcon must offer the 16- and 64-pixel
    // sizes among them.
    EXPECT_GE(reader.imageCount(), 4);
    QIcon icon(":/root/Icons/stelvar_KT9.ico");
    EXPECT_TRUE(icon.availableSizes().contains(QSize(16, 16)));
    EXPECT_TRUE(icon.availableSizes().contains(QSize(64, 64)));
}

TEST(Theme, TitleAndStatusBarsAreTheDarkChrome)
{
    // Pixel (10, 10) of both bars is sampled for the chrome colour.
    const QColor chrome(29, 29, 29);
    EXPECT_EQ(QImage(":/Utility/res/title_stelvar.png").pixelColor(10, 10), chrome);
    EXPECT_EQ(QImage(":/Utility/res/status_stelvar.png").pixelColor(10, 10), chrome);
}

// The widest look of a tab is the focused one (bold 13 px); every title this
// product puts on a tab must fit the image with the machine's real fonts.
void expectFits(const QString& title, const QString* images, const QString* icons)
{
    SCOPED_TRACE(title.toStdString());
    const QString styles[3] = {QStringLiteral("QLabel {font:normal 12px \"Arial\";color:white}"),
                               QStringLiteral("QLabel {font:normal 12px \"Arial\";color: rgb(11, 163, 212)}"),
                               QStringLiteral("QLabel {font:bold 13px \"Arial\";color:white}")};
    // Shown and laid out so sizes come from the real fonts: the layout's minimum width must fit
    // the button, and the label must get at least its size hint and lie inside the button.
    qPageButton b(nullptr, 0);
    ASSERT_TRUE(b.setup(title, styles, images, icons));
    b.setFocused(true);
    b.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&b));
    b.layout()->activate();
    EXPECT_LE(b.layout()->minimumSize().width(), b.width());
    const QLabel* label = b.findChild<QLabel*>();
    EXPECT_GE(label->width(), label->sizeHint().width());
    EXPECT_TRUE(b.rect().contains(label->geometry()));
}

TEST(Theme, TabImagesFitTheirLabels)
{
    const qResources* res = qResources::instance();
    ASSERT_NE(res, nullptr);
    const QString subPageTitles[] = {"Gimbal", "Calibration", "Info", "Upgrade", "Internal", "Default"};
    // Every sub-page title on every sub-page tab image set.
    for (int i = 0; i < res->subPageTabCount(); ++i)
        for (const QString& title : subPageTitles)
            expectFits(title, res->subPageTabImages(i), nullptr);

    const QString* tab = res->imageTriple(qResources::PageTabItemNormal);
    const qResources::Image icons[] = {qResources::PageSetupNormal,    qResources::PageUpgradeNormal,
                                       qResources::PageInfoNormal,     qResources::PageToolsNormal,
                                       qResources::PageAdvancedNormal, qResources::PageParametersNormal};
    const QString titles[] = {res->titleBasic(),    res->titleUpgrade(), res->titleInfo(), res->titleInternal(),
                              res->titleAdvanced(), res->titleView(),    res->titleTools()};
    // Every main title against every page icon, on the normal tab image triple.
    for (qResources::Image icon : icons)
        for (const QString& title : titles)
            expectFits(title, tab, res->imageTriple(icon));
}

} // namespace

// Of two sheets deferred before the first show, only the later one applies, and only once the
// window is shown; after that, a deferred call sets the sheet at once.
TEST(Theme, ADeferredSheetWaitsForTheFirstShowAndALaterOneReplacesIt)
{
    const QString first = QStringLiteral("QWidget {background-image:url(:/Utility/res/login_dlg_bg.png);}");
    const QString second = QStringLiteral("QWidget {background-color: red;}");
    QWidget window;
    setStyleSheetWhenShown(&window, first);
    setStyleSheetWhenShown(&window, second);
    window.ensurePolished();
    EXPECT_TRUE(window.styleSheet().isEmpty()) << "polishing alone decodes nothing";

    window.show();
    EXPECT_EQ(window.styleSheet(), second);
    // Once shown, the sheet applies at once and no filter is left behind.
    setStyleSheetWhenShown(&window, first);
    EXPECT_EQ(window.styleSheet(), first);
    window.hide();
    window.setStyleSheet(QString());
    window.show();
    // A sheet cleared and the window shown again stays empty, so nothing deferred comes back on a
    // later show.
    EXPECT_TRUE(window.styleSheet().isEmpty());
}

// Rules deferred to the first show go in front of the sheet set meanwhile instead of being
// replaced by it: A{} followed by B{}.
TEST(Theme, DeferredRulesGoInFrontOfTheSheetSetMeanwhile)
{
    QWidget window;
    addStyleSheetWhenShown(&window, QStringLiteral("A{}"));
    window.setStyleSheet(QStringLiteral("B{}"));
    window.show();
    EXPECT_EQ(window.styleSheet(), "A{}B{}");
}

TEST(Theme, ImageSizesAreReadWithoutDecoding)
{
    const QString image = QStringLiteral(":/Utility/res/login_dlg_bg.png");
    // The size must match the logical size of the decoded pixmap, and a missing resource gives an
    // invalid size.
    EXPECT_EQ(themeImageSize(image), logicalSize(loadThemePixmap(image)));
    EXPECT_FALSE(themeImageSize(QStringLiteral(":/no/such.png")).isValid());
}
