// The page framework: containers, the tab strip, enter and leave, hover
// help, help documents and the frame hand-over to the GUI thread.
#include "codec/framecodec.h"
#include "config/qappmodel.h"
#include "link/simpledevio.h"
#include "pages/basic/qbasicpagebase.h"
#include "pages/info/qinfopagebase.h"
#include "pages/internal/qinternalpagebase.h"
#include "pages/qhtmlhelper.h"
#include "pages/upgrade/qupgradepagebase.h"
#include "samplepage.h"
#include "support/logcapture.h"
#include "support/ptypair.h"
#include "support/waitfor.h"
#include "ui/helpview.h"
#include "ui/qimagebutton.h"
#include "ui/qpagebutton.h"
#include "ui/qresources.h"
#include "ui/setbackgroundimage.h"
#include "ui/vexspinbox.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEnterEvent>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

// Catches what the pages hand to the desktop, instead of starting a browser.
class UrlCatcher : public QObject {
    Q_OBJECT
public slots:
    // Exercises the page containers built on qPageTemplate: their layout from theme image sizes, a
    // tab strip that scrolls a screen of buttons at a time, entering and leaving sub-pages, the
    // hover-help key stack, help documents looked up by language and folder tree, and frames
    // handed from a listener thread to the GUI thread for refreshing. UrlCatcher is registered as
    // the desktop URL handler, so link clicks are recorded instead of opened. The helpers below
    // send enter and leave events directly and wrap frames in device events. The help tests set
    // the process-wide program folder and language and restore both afterwards.
    void open(const QUrl& url) { urls << url; }

public:
    // Every URL handed to open, in arrival order.
    QList<QUrl> urls;
};

namespace {

// The shared resource singleton that supplies the expected images, titles and styles.
const qResources& res()
{
    return *qResources::instance();
}

// Logical size of a theme image, the size the layouts are computed from.
QSize imageSize(const QString& path)
{
    return logicalSize(loadThemePixmap(path));
}

// The event goes straight to the widget, so hover tests need no real mouse over a window.
void sendEnter(QWidget* w)
{
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), w->mapToGlobal(QPointF(1, 1)));
    QApplication::sendEvent(w, &enter);
}

void sendLeave(QWidget* w)
{
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(w, &leave);
}

// The event points past the lead-in to the frame itself, where takeFrame reads the command id. The
// vector must outlive the event.
kel::DevEvent frameEvent(const std::vector<uint8_t>& frame)
{
    return kel::DevEvent{kel::kDevEventFrame, frame.data() + kel::kLeadInSize};
}

// Everything background-painted the way setBackgroundImage does it.
QImage backgroundOf(const QWidget* w)
{
    // The picture is read from the texture of the widget's background brush.
    return w->palette().brush(w->backgroundRole()).texture().toImage();
}

// ---------------------------------------------------------------- layout

TEST(PageTemplate, BasicContainerHasFrameHelpViewAndPageArea)
{
    // WithoutContentPages builds the container without its usual sub-pages, so the tests add their
    // own.
    qBasicPageBase basic{qBasicPageBase::WithoutContentPages{}};
    EXPECT_EQ(basic.pageKind(), 19);
    EXPECT_EQ(basic.pageTitle(), res().titleBasic());
    EXPECT_EQ(basic.whatsThis(), res().titleBasic()) << "an empty help key makes the title the key";
    EXPECT_EQ(basic.tabImages(), res().imageTriple(qResources::PageSetupNormal));
    for (const char* name : {"borderLeft", "borderRight", "borderBottom"})
        EXPECT_NE(basic.findChild<QWidget*>(name), nullptr) << name;

    const QSize border = imageSize(res().image(qResources::SubpageBorderLeft));
    // The help view is 240 wide and as tall as the left border image; the page area gets the strip
    // width minus those 240.
    EXPECT_EQ(basic.helpView()->size(), QSize(240, border.height()));
    EXPECT_EQ(basic.helpView()->objectName(), "HelpView");
    const QSize strip = imageSize(res().image(qResources::SubtabBackground));
    EXPECT_EQ(basic.tabStripContainer()->size(), strip);
    EXPECT_EQ(basic.pageArea()->objectName(), "pageCur");
    EXPECT_EQ(basic.pageArea()->minimumSize(), QSize(strip.width() - 240, qPageTemplate::kPageAreaHeight));
    EXPECT_EQ(basic.pageRect(), QRect(0, 0, strip.width() - 240, qPageTemplate::kPageAreaHeight));
    const QSize arrow = imageSize(res().image(qResources::SubpageScrollUpNormal));
    // The strip is narrower than its container by one scroll-arrow width on each side.
    EXPECT_EQ(basic.tabStrip()->size(), QSize(strip.width() - 2 * arrow.width(), arrow.height()));
    // With no sub-pages neither arrow can scroll, and the current sub-page is −1, meaning none.
    EXPECT_FALSE(basic.scrollUpButton()->isEnabled());
    EXPECT_FALSE(basic.scrollDownButton()->isActive());
    EXPECT_EQ(basic.subPageCount(), 0);
    EXPECT_EQ(basic.currentSubPage(), -1);
}

TEST(PageTemplate, OtherContainersHaveNoFrameAndAZeroWidthHelpView)
{
    qUpgradePageBase upgrade{qUpgradePageBase::WithoutContentPages{}};
    EXPECT_EQ(upgrade.findChild<QWidget*>("borderLeft"), nullptr);
    EXPECT_EQ(upgrade.helpView()->width(), 0);
    EXPECT_EQ(upgrade.pageArea()->minimumSize(),
              QSize(imageSize(res().image(qResources::SubtabBackground)).width(), qPageTemplate::kPageAreaHeight));
    EXPECT_EQ(upgrade.pageTitle(), res().titleUpgrade());

    // The flag puts the help view after the page area.
    qPageTemplate left(nullptr, 100, 0, 25), right(nullptr, 100, 1, 25);
    auto order = [](qPageTemplate& p) {
        QHBoxLayout* body = p.findChild<QHBoxLayout*>("content");
        return body->indexOf(p.helpView()) < body->indexOf(p.pageArea());
    };
    EXPECT_TRUE(order(left));
    EXPECT_FALSE(order(right));

    // A content page (kind below 14, no help width) builds no strip.
    SamplePage content(nullptr, 0, "Gimbal");
    EXPECT_EQ(content.tabStrip(), nullptr);
    EXPECT_TRUE(content.tabStripContainer()->isHidden());
}

// A page without help width makes its help view only when something asks
// for it; the view must then stand where the page kept its place, be shown
// with the page, and leave nothing behind it.
TEST(PageTemplate, HelpViewMadeOnRequestTakesItsPlace)
{
    // The page has help width 0. showHtmlHelp with an unknown key creates the view in the slot the
    // page reserved: just before the page area for left, just after it for right, with the
    // layout's item count unchanged.
    for (int onRight : {0, 1}) {
        SCOPED_TRACE(onRight);
        qPageTemplate page(nullptr, 0, onRight, 25);
        QHBoxLayout* body = page.findChild<QHBoxLayout*>("content");
        ASSERT_NE(body, nullptr);
        const int items = body->count();
        const int pageAreaAt = body->indexOf(page.pageArea());
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));

        page.showHtmlHelp(QStringLiteral("no-such-key"));
        HelpView* view = page.helpView();
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(page.helpView(), view) << "made once";
        EXPECT_EQ(body->count(), items);
        EXPECT_EQ(body->indexOf(page.pageArea()), pageAreaAt);
        EXPECT_EQ(body->indexOf(view), onRight ? pageAreaAt + 1 : pageAreaAt - 1);
        EXPECT_TRUE(view->isVisible());
        EXPECT_EQ(view->width(), 0);
        EXPECT_TRUE(view->toPlainText().startsWith("Can't find help page :"));
    }
}

TEST(PageTemplate, SetTitleAndSpinBoxHelpers)
{
    // Kind 0 with no title gives the title "Default".
    qPageTemplate page(nullptr, 0, 0, 0);
    EXPECT_EQ(page.pageTitle(), "Default");
    const QString* images = res().imageTriple(qResources::PageInfoNormal);
    page.setTitle("Info", images, "info_key");
    EXPECT_EQ(page.pageTitle(), "Info");
    EXPECT_EQ(page.tabImages(), images);
    EXPECT_EQ(page.whatsThis(), "info_key");

    auto* plain = new QSpinBox(page.pageArea());
    auto* vex = new VexSpinBox(page.pageArea());
    // Both plain and Vex spin boxes under the page take the style. Style 7 is outside the known
    // styles and leaves them unchanged.
    qPageTemplate::setSpinBoxStyle(&page, 0);
    EXPECT_EQ(plain->styleSheet(), res().spinBoxStyle(0));
    EXPECT_EQ(vex->styleSheet(), res().spinBoxStyle(0));
    qPageTemplate::setSpinBoxStyle(&page, 7);
    EXPECT_EQ(plain->styleSheet(), res().spinBoxStyle(0)) << "an unknown style changes nothing";
    qPageTemplate::setSpinBoxStyle(&page, 1);
    EXPECT_EQ(plain->styleSheet(), res().spinBoxStyle(1));

    // Overrides both value hooks. hookUpSpinBoxes connects the child spin boxes to them, and a
    // second call must not double the connections.
    struct Hooked : qPageTemplate {
        Hooked() : qPageTemplate(nullptr, 0, 0, 0) {}
        void onVexSpinBoxValueChanged(int v) override { last = v; }
        void onVexDoubleSpinBoxValueChanged(double v) override { lastDouble = v; }
        int last = -1;
        double lastDouble = -1;
    } hooked;
    auto* box = new VexSpinBox(hooked.pageArea());
    auto* dbox = new VexDoubleSpinBox(hooked.pageArea());
    hooked.hookUpSpinBoxes();
    hooked.hookUpSpinBoxes(); // twice connects once
    box->setValue(42);
    dbox->setValue(2.5);
    EXPECT_EQ(hooked.last, 42);
    EXPECT_EQ(hooked.lastDouble, 2.5);
}

// ---------------------------------------------------------------- tab strip

TEST(TabStrip, OneSubPageHidesTheStripASecondShowsIt)
{
    // Sub-pages are moved into the page area and stay hidden until focused. With only one, the
    // strip is hidden.
    qUpgradePageBase container{qUpgradePageBase::WithoutContentPages{}};
    auto* first = new SamplePage(nullptr, 28, "Upgrade");
    container.addTabPage(first);
    EXPECT_TRUE(container.tabStripContainer()->isHidden());
    EXPECT_EQ(first->parentWidget(), container.pageArea());
    EXPECT_TRUE(first->isHidden());
    container.addTabPage(new SamplePage(nullptr, 28, "Internal"));
    EXPECT_FALSE(container.tabStripContainer()->isHidden());
    EXPECT_EQ(container.tabButton(1)->text(), "Internal");

    container.removePage(1);
    EXPECT_EQ(container.subPageCount(), 1);
    EXPECT_TRUE(container.tabStripContainer()->isHidden());
    container.removePage(0);
    EXPECT_EQ(container.subPageCount(), 1) << "the last sub-page stays";
}

// Number of tab buttons and the expected index of the last screen, for a strip that holds three
// buttons.
struct ScreenCase {
    int buttons;
    int lastScreen;
};

// Names each parameterised case after its button count.
void PrintTo(const ScreenCase& c, std::ostream* os)
{
    *os << c.buttons << "_buttons";
}

class TabScreens : public ::testing::TestWithParam<ScreenCase> {};

// Three buttons fit the strip when it is narrowed before the first one.
void narrowToThree(qPageTemplate& container)
{
    // Three and a half tab widths hold three whole buttons but not a fourth, so buttonsPerScreen
    // is 3.
    const int tab = imageSize(res().image(qResources::SubpageTabItemNormal)).width();
    container.tabStrip()->setFixedWidth(3 * tab + tab / 2);
}

TEST_P(TabScreens, LastScreenFollowsButtonsPerScreen)
{
    qUpgradePageBase container{qUpgradePageBase::WithoutContentPages{}};
    narrowToThree(container);
    for (int i = 0; i < GetParam().buttons; ++i)
        container.addTabPage(new SamplePage(nullptr, 26, QStringLiteral("P%1").arg(i)));
    EXPECT_EQ(container.buttonsPerScreen(), 3);
    EXPECT_EQ(container.lastScreen(), GetParam().lastScreen);
}

// The last screen is (buttons − 1) / 3 in integer division: 7 → 2, 6 → 1, 4 → 1, 3 → 0, 1 → 0.
INSTANTIATE_TEST_SUITE_P(Cases, TabScreens,
                         ::testing::Values(ScreenCase{7, 2}, ScreenCase{6, 1}, ScreenCase{3, 0}, ScreenCase{1, 0},
                                           ScreenCase{4, 1}));

TEST(TabStrip, ScrollsScreenByScreenWithTheArrowsFollowing)
{
    qUpgradePageBase container{qUpgradePageBase::WithoutContentPages{}};
    narrowToThree(container);
    for (int i = 0; i < 7; ++i)
        container.addTabPage(new SamplePage(nullptr, 26, QStringLiteral("P%1").arg(i)));
    // One layout pass places the buttons at multiples of the tab width on screen 0.
    container.layoutStrip();
    const QSize tab = container.tabButtonSize();
    EXPECT_EQ(container.tabButton(1)->geometry(), QRect(QPoint(tab.width(), 0), tab));
    EXPECT_FALSE(container.scrollUpButton()->isEnabled());
    EXPECT_TRUE(container.scrollDownButton()->isEnabled());

    // The scroll is animated. While it runs, the down arrow is disabled and a second request is
    // dropped, so the screen moves by exactly one.
    container.scrollPageDown();
    EXPECT_TRUE(container.isScrolling());
    EXPECT_FALSE(container.scrollDownButton()->isEnabled()) << "disabled while the buttons move";
    container.scrollPageDown(); // ignored while moving
    ASSERT_TRUE(kt9test::waitFor([&] { return !container.isScrolling(); }));
    EXPECT_EQ(container.currentScreen(), 1);
    // On screen 1, button 3 is at x = 0 and button 5 at two tab widths, while button 0 lies
    // outside the strip.
    EXPECT_EQ(container.tabButton(3)->geometry(), QRect(QPoint(0, 0), tab));
    EXPECT_EQ(container.tabButton(5)->geometry(), QRect(QPoint(2 * tab.width(), 0), tab));
    EXPECT_FALSE(container.tabStrip()->rect().intersects(container.tabButton(0)->geometry()));
    EXPECT_TRUE(container.scrollUpButton()->isEnabled());
    EXPECT_TRUE(container.scrollUpButton()->isActive());
    EXPECT_TRUE(container.scrollDownButton()->isEnabled());

    container.scrollPageDown();
    ASSERT_TRUE(kt9test::waitFor([&] { return !container.isScrolling(); }));
    EXPECT_EQ(container.currentScreen(), 2);
    // Screen 2 holds only button 6, and at the last screen the down arrow is disabled.
    EXPECT_EQ(container.tabButton(6)->geometry(), QRect(QPoint(0, 0), tab));
    EXPECT_FALSE(container.scrollDownButton()->isEnabled());

    container.scrollPageUp();
    ASSERT_TRUE(kt9test::waitFor([&] { return !container.isScrolling(); }));
    EXPECT_EQ(container.currentScreen(), 1);
    EXPECT_EQ(container.tabButton(4)->geometry(), QRect(QPoint(tab.width(), 0), tab));
    EXPECT_TRUE(container.scrollDownButton()->isEnabled());
}

TEST(TabStrip, TabImagesComeFromTheTableByKind)
{
    qUpgradePageBase container{qUpgradePageBase::WithoutContentPages{}};
    // The tab image table is indexed by a counter shared by all containers, so the first two
    // pages' images are counted from its value before they are added, wrapping at the table size
    // of 10.
    const int start = qPageTemplate::subPageTabCounter();
    container.addTabPage(new SamplePage(nullptr, 0, "A"));
    container.addTabPage(new SamplePage(nullptr, 1, "B"));
    container.addTabPage(new SamplePage(nullptr, 29, "C"));
    container.addTabPage(new SamplePage(nullptr, 26, "D"));
    const int count = res().subPageTabCount();
    ASSERT_EQ(count, 10);
    auto normalOf = [&](int i) { return backgroundOf(container.tabButton(i)); };
    auto image = [](const QString& path) { return loadThemePixmap(path).toImage(); };
    EXPECT_EQ(normalOf(0), image(res().subPageTabImages(start % count)[0]));
    EXPECT_EQ(normalOf(1), image(res().subPageTabImages((start + 1) % count)[0]));
    // Kind 29 takes the table's last entry, and kind 26 uses the plain tab item image.
    EXPECT_EQ(normalOf(2), image(res().subPageTabImages(count - 1)[0]));
    EXPECT_EQ(normalOf(3), image(res().image(qResources::SubpageTabItemNormal)));
    EXPECT_EQ(container.tabButton(0)->findChild<QLabel*>()->styleSheet(), res().labelStyle(qResources::LabelWhite));
}

TEST(TabStrip, SubPagesGetTheBackgroundAndSizeOfTheirKind)
{
    qUpgradePageBase container{qUpgradePageBase::WithoutContentPages{}};
    // Kind 26 takes the parameter background's size as its minimum. Its style sheet names the
    // picture only once the page is shown.
    auto* parameter = new SamplePage(nullptr, 26, "Info");
    container.addTabPage(parameter);
    EXPECT_EQ(parameter->minimumSize(), imageSize(":/Utility/res/parameter_background_stelvar.png"));
    // The rules that shape the page apply at once, the picture when it shows.
    EXPECT_TRUE(parameter->styleSheet().startsWith("QWidget {background-image:url();"));
    EXPECT_TRUE(parameter->styleSheet().contains("QFrame"));
    container.show();
    parameter->show();
    EXPECT_TRUE(parameter->styleSheet().startsWith(
        "QWidget {background-image:url(:/Utility/res/parameter_background_stelvar.png)"));
    EXPECT_TRUE(parameter->styleSheet().contains("QFrame"));
    EXPECT_TRUE(parameter->styleSheet().contains("QGroupBox::title {top: -7px; left: 8px;color:rgb(198,95,0);}"));

    auto* body = new SamplePage(nullptr, 0, "Gimbal");
    auto* layout = new QVBoxLayout(body->pageArea());
    layout->addWidget(new QGroupBox("Channel"));
    // Kind 0 takes the body content image's width but keeps the height of its own size hint.
    const int ownHeight = body->sizeHint().height();
    container.addTabPage(body);
    EXPECT_EQ(body->minimumSize(),
              QSize(imageSize(":/Utility/res/subpage_body_content_stelvar.png").width(), ownHeight));
    EXPECT_FALSE(body->styleSheet().contains("QFrame"));

    // Kind 17 gets no style sheet at all.
    auto* unstyled = new SamplePage(nullptr, 17, "Other");
    container.addTabPage(unstyled);
    EXPECT_TRUE(unstyled->styleSheet().isEmpty());
}

// ---------------------------------------------------------------- showing pages

TEST(Pages, FocusShowsOnePageAndMarksItsButton)
{
    qBasicPageBase basic{qBasicPageBase::WithoutContentPages{}};
    auto* a = new SamplePage(nullptr, 0, "Gimbal");
    auto* b = new SamplePage(nullptr, 1, "Calibration");
    basic.addSubPage(a);
    basic.addSubPage(b);
    basic.layoutStrip();
    // focusPage shows the page, enters it once and marks its button as focused.
    basic.focusPage(0);
    EXPECT_EQ(basic.currentSubPage(), 0);
    EXPECT_TRUE(basic.tabButton(0)->isFocused());
    EXPECT_FALSE(a->isHidden());
    EXPECT_EQ(a->enters, 1);

    QSignalSpy clicks(basic.tabButton(1), &qPageButton::click);
    // Pressing the second button emits its click and switches pages, leaving the first.
    QTest::mousePress(basic.tabButton(1), Qt::LeftButton, {}, QPoint(4, 4));
    ASSERT_EQ(clicks.count(), 1);
    EXPECT_EQ(basic.currentSubPage(), 1);
    EXPECT_TRUE(a->isHidden());
    EXPECT_FALSE(b->isHidden());
    EXPECT_EQ(a->leaves, 1);
    EXPECT_EQ(b->enters, 1);
    EXPECT_FALSE(basic.tabButton(0)->isFocused());
    EXPECT_TRUE(basic.tabButton(1)->isFocused());

    // focusPage ignores indices out of range, while showPage clamps them: 9 to the last page (1)
    // and −4 to 0.
    basic.focusPage(2);
    basic.focusPage(-1);
    EXPECT_EQ(basic.currentSubPage(), 1) << "out-of-range focus is ignored";
    basic.showPage(9);
    EXPECT_EQ(basic.currentSubPage(), 1) << "showPage clamps to the last page, already shown";
    basic.showPage(-4);
    EXPECT_EQ(basic.currentSubPage(), 0);

    // Next goes from 0 to 1; Previous at page 0 stays at 0.
    basic.slot_showNextPage();
    EXPECT_EQ(basic.currentSubPage(), 1);
    basic.slot_showFirstPage();
    EXPECT_EQ(basic.currentSubPage(), 0);
    basic.slot_showPreviousPage();
    EXPECT_EQ(basic.currentSubPage(), 0);

    // The container passes load and clear on to its sub-pages; across both pages that adds up to
    // two of each.
    basic.loadPage();
    basic.clearPage();
    EXPECT_EQ(a->loads + b->loads, 2);
    EXPECT_EQ(a->clears + b->clears, 2);
}

// The basic container re-enters the sub-page that was focused when it was left. The other page is
// neither entered nor shown.
TEST(Pages, BasicKeepsItsChosenSubPageOnReentry)
{
    qBasicPageBase basic{qBasicPageBase::WithoutContentPages{}};
    auto* a = new SamplePage(nullptr, 0, "Gimbal");
    auto* b = new SamplePage(nullptr, 1, "Calibration");
    basic.addSubPage(a);
    basic.addSubPage(b);
    basic.focusPage(1);
    basic.leavePage();
    EXPECT_EQ(b->leaves, 1);
    basic.enterPage();
    EXPECT_EQ(basic.currentSubPage(), 1);
    EXPECT_EQ(b->enters, 2);
    EXPECT_EQ(a->enters, 0);
    EXPECT_TRUE(a->isHidden());
}

// Shared check for containers that reopen on their first sub-page. After focusing the second page
// and leaving, entering again shows the first page and does not leave the second twice. Load
// reaches the first page; clear does not.
template <class Container, class... Tag>
void expectFirstPageOnEveryEntry(Tag... tag)
{
    Container container{tag...};
    auto* a = new SamplePage(nullptr, 26, "First");
    auto* b = new SamplePage(nullptr, 26, "Second");
    container.addTabPage(a);
    container.addTabPage(b);
    container.enterPage();
    EXPECT_EQ(container.currentSubPage(), 0);
    container.focusPage(1);
    container.leavePage();
    EXPECT_EQ(b->leaves, 1);
    container.enterPage();
    EXPECT_EQ(container.currentSubPage(), 0);
    EXPECT_FALSE(a->isHidden());
    EXPECT_TRUE(b->isHidden());
    EXPECT_EQ(a->enters, 2);
    EXPECT_EQ(b->leaves, 1) << "the page left with the tab is not left twice";
    container.loadPage();
    container.clearPage();
    EXPECT_EQ(a->loads, 1);
    EXPECT_EQ(a->clears, 0) << "these containers pass no clear";
}

TEST(Pages, InfoAndUpgradeShowTheirFirstSubPageOnEveryEntry)
{
    expectFirstPageOnEveryEntry<qInfoPageBase>(qInfoPageBase::WithoutContentPages{});
    expectFirstPageOnEveryEntry<qUpgradePageBase>(qUpgradePageBase::WithoutContentPages{});
}

// The internal container starts on its first sub-page but keeps the chosen one on later entries.
TEST(Pages, InternalShowsTheFirstSubPageThenKeepsTheChosenOne)
{
    qInternalPageBase internal{qInternalPageBase::WithoutContentPages{}};
    auto* a = new SamplePage(nullptr, 28, "A");
    auto* b = new SamplePage(nullptr, 28, "B");
    internal.addTabPage(a);
    internal.addTabPage(b);
    internal.enterPage();
    EXPECT_EQ(internal.currentSubPage(), 0);
    internal.focusPage(1);
    internal.leavePage();
    internal.enterPage();
    EXPECT_EQ(internal.currentSubPage(), 1);
    EXPECT_EQ(b->enters, 2);
}

// The default enter starts the tick timer at kTickMs and emits signal_EnterSubPage; leave stops
// the timer and emits signal_LeaveSubPage.
TEST(Pages, DefaultHooksRunTheTick)
{
    qPageTemplate page(nullptr, 0, 0, 0);
    QSignalSpy entered(&page, &qPageTemplate::signal_EnterSubPage);
    QSignalSpy left(&page, &qPageTemplate::signal_LeaveSubPage);
    page.enterPage();
    EXPECT_TRUE(page.tickTimer()->isActive());
    EXPECT_EQ(page.tickTimer()->interval(), qPageTemplate::kTickMs);
    EXPECT_EQ(entered.count(), 1);
    page.leavePage();
    EXPECT_FALSE(page.tickTimer()->isActive());
    EXPECT_EQ(left.count(), 1);
}

// Removing a page before the shown one lowers the current index (2 → 1) and renumbers the button
// identifiers. Removing the shown page leaves it, hides it and sets the index to −1, and index 5
// removes nothing. The test then deletes the removed pages itself.
TEST(Pages, RemovingTheShownPageLeavesItAndKeepsIndicesRight)
{
    qBasicPageBase basic{qBasicPageBase::WithoutContentPages{}};
    SamplePage* pages[3];
    for (int i = 0; i < 3; ++i) {
        pages[i] = new SamplePage(nullptr, 0, QStringLiteral("P%1").arg(i));
        basic.addSubPage(pages[i]);
    }
    basic.focusPage(2);
    basic.removePage(0);
    EXPECT_EQ(basic.currentSubPage(), 1);
    EXPECT_EQ(basic.tabButton(1)->identifier(), 1);
    basic.removePage(1);
    EXPECT_EQ(basic.currentSubPage(), -1);
    EXPECT_EQ(pages[2]->leaves, 1);
    EXPECT_TRUE(pages[2]->isHidden());
    basic.removePage(5);
    EXPECT_EQ(basic.subPageCount(), 1);
    delete pages[0];
    delete pages[2];
}

// ---------------------------------------------------------------- hover help

TEST(HoverHelp, TheKeyStackEmitsOnChangesOnly)
{
    // The group and label share one key, the button has its own, and plain has none.
    QWidget page;
    page.setWhatsThis("Calibration");
    auto* group = new QGroupBox(&page);
    group->setWhatsThis("range_record");
    auto* label = new QLabel(group);
    label->setWhatsThis("range_record");
    auto* button = new QPushButton(group);
    button->setWhatsThis("roll_help");
    auto* plain = new QLabel(group);

    qHtmlHelper helper;
    helper.registerPage(&page);
    // Registering gathers the distinct keys of the page and all its descendants.
    EXPECT_EQ(helper.keys(), (std::set<QString>{"Calibration", "range_record", "roll_help"}));

    QStringList events;
    QObject::connect(&helper, &qHtmlHelper::signal_showToolTip, [&](const QString& k) { events << "tip:" + k; });
    QObject::connect(&helper, &qHtmlHelper::helpChanged, [&](const QString& k) { events << "help:" + k; });
    kt9test::LogCapture log;

    // Each change of the key on top emits a tooltip and then a help change. The stack depth counts
    // the keyed widgets entered.
    sendEnter(group);
    EXPECT_EQ(events, QStringList({"tip:range_record", "help:range_record"}));
    events.clear();
    sendEnter(label);
    EXPECT_TRUE(events.isEmpty()) << "same key as the top: nothing";
    EXPECT_EQ(helper.depth(), 2);
    sendLeave(label);
    EXPECT_EQ(events, QStringList({"tip:range_record", "help:range_record"})) << "leaving re-emits the top";
    EXPECT_TRUE(log.contains("helpChanged,leave2::range_record"));
    events.clear();

    sendEnter(button);
    EXPECT_EQ(events, QStringList({"tip:roll_help", "help:roll_help"}));
    EXPECT_TRUE(log.contains("helpChanged,enter2::roll_help"));
    events.clear();
    sendEnter(plain); // not registered, no key
    sendLeave(plain);
    EXPECT_TRUE(events.isEmpty());
    sendLeave(button);
    EXPECT_EQ(events, QStringList({"tip:range_record", "help:range_record"}));
    events.clear();
    // Leaving the outermost keyed widget empties the stack without emitting; a further leave keeps
    // the depth at zero.
    sendLeave(group);
    EXPECT_TRUE(events.isEmpty());
    EXPECT_EQ(helper.depth(), 0);
    sendLeave(group);
    EXPECT_EQ(helper.depth(), 0);
}

// ---------------------------------------------------------------- help documents

class HelpDocs : public ::testing::Test {
protected:
    // channel1 exists only in English and channel2 in German and English; the tips are an English
    // one for channel1 and a German one for channel2. With the language set to de_DE, each lookup
    // tries de_DE before en_US.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        write("doc/Gimbal/en_US/channel1.html", "<h1>Roll en</h1>");
        write("doc/Gimbal/de_DE/channel2.html", "<h1>Tilt de</h1>");
        write("doc/Gimbal/en_US/channel2.html", "<h1>Tilt en</h1>");
        write("doc/Gimbal/en_US/Gimbal.html", "<h1>Gimbal en</h1>");
        write("doc/en_US/tips/Gimbal/channel1.tips", "Roll tip en");
        write("doc/de_DE/tips/Gimbal/channel2.tips", "Tilt tip de");
        // Program folder and language are process-wide, and TearDown restores both.
        qTabPage::setProgramFolder(m_dir.path());
        m_language = qAppModel::instance().value("language");
        qAppModel::instance().setValue("language", "de_DE");
    }
    void TearDown() override
    {
        qTabPage::setProgramFolder(QString());
        qAppModel::instance().setValue("language", m_language);
    }
    // An ASSERT inside this void helper returns only from the helper, not from the test.
    void write(const QString& rel, const QByteArray& text)
    {
        const QString path = m_dir.filePath(rel);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    QString path(const QString& rel) const { return m_dir.filePath(rel); }

    QTemporaryDir m_dir;
    QString m_language;
};

TEST_F(HelpDocs, LanguageDocumentFirstThenEnglishElseAMessage)
{
    qBasicPageBase basic{qBasicPageBase::WithoutContentPages{}};
    EXPECT_EQ(basic.language(), "de_DE");
    auto* gimbal = new SamplePage(nullptr, 0, "Gimbal");
    basic.addSubPage(gimbal);
    basic.focusPage(0);
    EXPECT_EQ(basic.helpView()->documentPath(), path("doc/Gimbal/en_US/Gimbal.html"))
        << "focusing a sub-page shows its own document";

    // channel1 has no German file, so the English one is shown, while channel2 finds its German
    // one.
    basic.showHtmlHelp("channel1");
    EXPECT_EQ(basic.helpView()->documentPath(), path("doc/Gimbal/en_US/channel1.html"));
    EXPECT_TRUE(basic.helpView()->toPlainText().contains("Roll en"));
    basic.showHtmlHelp("channel2");
    EXPECT_EQ(basic.helpView()->documentPath(), path("doc/Gimbal/de_DE/channel2.html"));

    kt9test::LogCapture log;
    // A key with neither file names the German path it looked for, and the log carries that path
    // followed by " \n".
    basic.showHtmlHelp("channel9");
    const QString missing = path("doc/Gimbal/de_DE/channel9.html");
    EXPECT_EQ(basic.helpView()->toPlainText(), "Can't find help page :\n" + missing);
    EXPECT_TRUE(log.contains((missing + " \n").toStdString()));

    // Tips follow the same language order, and a missing tip gives empty text.
    EXPECT_EQ(basic.tipText("channel1"), "Roll tip en");
    EXPECT_EQ(basic.tipText("channel2"), "Tilt tip de");
    EXPECT_EQ(basic.tipText("channel3"), "");
}

// Language outranks tree: the installed German channel2 beats the user's English copy. Within one
// language the user's file wins, as channel1 shows.
TEST_F(HelpDocs, PerUserTreeBeforeTheInstalledOneLanguageFirst)
{
    // Documents downloaded later land in the per-user tree, laid over the
    // installed one: its files win, but not an English one over the user's
    // language in the installed tree.
    QTemporaryDir user;
    ASSERT_TRUE(user.isValid());
    auto writeUser = [&](const QString& rel, const QByteArray& text) {
        QDir().mkpath(QFileInfo(user.filePath(rel)).path());
        QFile f(user.filePath(rel));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    writeUser("doc/Gimbal/en_US/channel1.html", "<h1>Roll new</h1>");
    writeUser("doc/Gimbal/en_US/channel2.html", "<h1>Tilt new en</h1>");
    writeUser("doc/Gimbal/de_DE/channel4.html", "<h1>Pan new de</h1>");
    writeUser("doc/en_US/tips/Gimbal/channel1.tips", "Roll tip new");
    qTabPage::setUserDataFolder(user.path());

    qBasicPageBase basic{qBasicPageBase::WithoutContentPages{}};
    basic.addSubPage(new SamplePage(nullptr, 0, "Gimbal"));
    basic.focusPage(0);
    EXPECT_EQ(basic.helpDocumentPath("channel1"), user.filePath("doc/Gimbal/en_US/channel1.html"));
    EXPECT_EQ(basic.helpDocumentPath("channel2"), path("doc/Gimbal/de_DE/channel2.html"));
    EXPECT_EQ(basic.helpDocumentPath("channel4"), user.filePath("doc/Gimbal/de_DE/channel4.html"));
    EXPECT_EQ(basic.helpDocumentPath("Gimbal"), path("doc/Gimbal/en_US/Gimbal.html"));
    EXPECT_EQ(basic.helpDocumentPath("channel9"), path("doc/Gimbal/de_DE/channel9.html"))
        << "a missing page is named by its installed path";
    EXPECT_EQ(basic.tipText("channel1"), "Roll tip new");
    EXPECT_EQ(basic.tipText("channel2"), "Tilt tip de");
    qTabPage::setUserDataFolder(QString());
}

// Tips are looked up under the current sub-page, so with none there is no tip.
TEST_F(HelpDocs, NoTipWithoutACurrentSubPage)
{
    qBasicPageBase basic{qBasicPageBase::WithoutContentPages{}};
    EXPECT_EQ(basic.tipText("channel1"), "");
}

// Entering the page and then the label stacks two keys; leaving the label returns to the page's
// own document.
TEST_F(HelpDocs, HoveringAKeyedWidgetShowsItsDocument)
{
    qBasicPageBase basic{qBasicPageBase::WithoutContentPages{}};
    auto* gimbal = new SamplePage(nullptr, 0, "Gimbal");
    auto* label = new QLabel("ROLL", gimbal->pageArea());
    label->setWhatsThis("channel1");
    basic.addSubPage(gimbal);
    basic.focusPage(0);
    sendEnter(gimbal);
    sendEnter(label);
    EXPECT_EQ(basic.helpView()->documentPath(), path("doc/Gimbal/en_US/channel1.html"));
    sendLeave(label);
    EXPECT_EQ(basic.helpView()->documentPath(), path("doc/Gimbal/en_US/Gimbal.html"));
}

TEST_F(HelpDocs, LinksOpenInTheDesktopBrowser)
{
    write("doc/Gimbal/en_US/channel3.html", "<p><a href=\"https://example.invalid/gimbal\">online help</a></p>");
    UrlCatcher catcher;
    // Routes https links to the catcher's open slot. The emit below stands for a click on the link
    // in the view.
    QDesktopServices::setUrlHandler("https", &catcher, "open");
    {
        qBasicPageBase basic{qBasicPageBase::WithoutContentPages{}};
        basic.addSubPage(new SamplePage(nullptr, 0, "Gimbal"));
        basic.focusPage(0);
        basic.showHtmlHelp("channel3");
        emit basic.helpView()->anchorClicked(QUrl("https://example.invalid/gimbal"));
    }
    // Unset only after the container is gone, so no other test reaches the catcher.
    QDesktopServices::unsetUrlHandler("https");
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(catcher.urls[0], QUrl("https://example.invalid/gimbal"));
}

// ---------------------------------------------------------------- frame hand-over

TEST(FrameHandOver, ThreeFramesBeforeTheGuiRunsGiveOneRefresh)
{
    // Three frames taken on a worker thread before the GUI loop runs leave one pending update and
    // no refresh yet.
    SamplePage page(nullptr, 0, "Gimbal");
    const std::vector<uint8_t> frame = kel::makeFrame(0x02A4);
    std::thread listener([&] {
        for (int i = 0; i < 3; ++i) {
            const kel::DevEvent event = frameEvent(frame);
            page.onDevEvent(&event);
        }
    });
    listener.join();
    EXPECT_EQ(page.takenFrames, 3);
    EXPECT_TRUE(page.isUpdatePending());
    EXPECT_EQ(page.refreshes, 0);

    // waitFor runs the event loop, which performs the single queued refresh on the GUI thread;
    // that refresh shows all three frames.
    ASSERT_TRUE(kt9test::waitFor([&] { return page.refreshes == 1; }));
    // A second refresh the frames queued would have been posted before this.
    ASSERT_TRUE(kt9test::waitForQueued(page));
    EXPECT_EQ(page.refreshes, 1);
    EXPECT_EQ(page.shownFrames, 3) << "the refresh shows everything taken before it";
    EXPECT_EQ(page.refreshThread, qApp->thread());
    EXPECT_FALSE(page.isUpdatePending());
}

// The unwanted id is offered once and refused, and the connected event is never offered; neither
// queues a refresh.
TEST(FrameHandOver, RefusedFramesAndOtherEventsQueueNothing)
{
    SamplePage page(nullptr, 0, "Gimbal");
    const std::vector<uint8_t> other = kel::makeFrame(0x0102);
    std::thread listener([&] {
        const kel::DevEvent frame = frameEvent(other);
        page.onDevEvent(&frame);
        const kel::DevEvent connected{kel::kDevEventConnected, nullptr};
        page.onDevEvent(&connected);
    });
    listener.join();
    EXPECT_EQ(page.takeCalls, 1);
    // A refresh the events queued would have been posted before this.
    ASSERT_TRUE(kt9test::waitForQueued(page));
    EXPECT_EQ(page.refreshes, 0);
}

// A frame taken while the first refresh is running must get a second refresh of its own, which
// then shows two frames.
TEST(FrameHandOver, AFrameTakenDuringARefreshGetsARefreshOfItsOwn)
{
    SamplePage page(nullptr, 0, "Gimbal");
    const std::vector<uint8_t> frame = kel::makeFrame(0x02A4);
    auto deliver = [&] {
        std::thread listener([&] {
            const kel::DevEvent event = frameEvent(frame);
            page.onDevEvent(&event);
        });
        listener.join();
    };
    // The second frame arrives after the first refresh has read its values.
    page.duringRefresh = [&] {
        if (page.refreshes == 1)
            deliver();
    };
    deliver();
    ASSERT_TRUE(kt9test::waitFor([&] { return page.refreshes == 2; }));
    EXPECT_EQ(page.shownFrames, 2);
}

// The real road: bytes written to a pseudo-terminal, decoded by the serial
// channel on its listener thread, handed to a sub-page that its container
// registered on that channel.
TEST(FrameHandOver, ThroughTheSerialChannelToASubPageOfAContainer)
{
    // The channel opens the pty's slave side, and the test writes raw bytes to the other side.
    kt9test::PtyPair pty;
    ASSERT_TRUE(pty.valid());
    kel::SimpleDevIo channel;
    qBasicPageBase basic{qBasicPageBase::WithoutContentPages{}};
    // The container listens on the channel before the sub-page is added, and the added page takes
    // the same channel.
    channel.addListener(&basic);
    auto* page = new SamplePage(nullptr, 0, "Gimbal");
    basic.addSubPage(page);
    EXPECT_EQ(page->devIo(), &channel) << "the sub-page listens where its container does";
    channel.onPortArrived(pty.slavePath());
    ASSERT_TRUE(channel.isOpen());

    std::vector<uint8_t> bytes;
    for (int i = 0; i < 3; ++i) {
        std::vector<uint8_t> frame = kel::makeFrame(0x02A4);
        // Each frame gets its checksum so the channel's decoder accepts it; all three go out as
        // one burst.
        kel::fillChecksum(frame.data(), static_cast<int>(frame.size()));
        bytes.insert(bytes.end(), frame.begin(), frame.end());
    }
    ASSERT_TRUE(pty.write(bytes));
    // The GUI thread does not run its loop until all three are taken.
    ASSERT_TRUE(page->waitDelivered(3));
    EXPECT_EQ(page->refreshes, 0);
    ASSERT_TRUE(kt9test::waitFor([&] { return page->refreshes == 1; }));
    // The frames were all taken before the first refresh; a second one they
    // queued would have been posted before this.
    ASSERT_TRUE(kt9test::waitForQueued(*page));
    EXPECT_EQ(page->refreshes, 1);
    EXPECT_EQ(page->shownFrames, 3);
    EXPECT_EQ(page->refreshThread, qApp->thread());
    channel.close();
}

} // namespace

#include "test_framework.moc"
