// The tab strip alone: row arithmetic, sliding between rows with the arrows
// following, and what a removal leaves behind. Slides are finished by
// running their animation to the end, never by waiting.
#include "ui/focusmark.h"
#include "ui/qimagebutton.h"
#include "ui/qpagebutton.h"
#include "ui/setbackgroundimage.h"
#include "ui/tabstrip.h"

#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QPushButton>
#include <QStyle>
#include <QParallelAnimationGroup>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// StripRig builds a container with two arrow buttons and a TabStrip whose width is a multiple of
// the tab image's width, so the tabs per row follow from that multiple. The tests add
// qPageButtons, lay them out, scroll, remove and insert, then check rows, visibility, geometry and
// the arrows' state. Slides run in the strip's animation group, and finishSlide jumps the group to
// its end so geometry can be read without an event loop. Buttons of rows slid away rest at park
// rectangles outside the strip. The FocusMark tests grab widget images to check that the
// keyboard-focus outline appears only after a Tab, never after a click.
const QString kRes = QStringLiteral(":/Utility/res/");
const QString kLabelStyles[3] = {QStringLiteral("QLabel {color:white}"), QStringLiteral("QLabel {color:blue}"),
                                 QStringLiteral("QLabel {color:black}")};
// The normal, hover and focus images in that order; setup takes kLabelStyles and these by
// position.
const QString kTabImages[3] = {kRes + "subpage_tab_item2_normal_stelvar.png",
                               kRes + "subpage_tab_item2_hover_stelvar.png",
                               kRes + "subpage_tab_item_focus_stelvar.png"};

// The logical size of the normal tab image; every width, slot and park rectangle in these tests
// derives from it, so they hold for whatever size the theme draws.
QSize tabSize()
{
    return logicalSize(loadThemePixmap(kTabImages[0]));
}

// A container with the two arrows and, between them, a strip `tabsWide`
// tab widths wide, as the windows build it.
struct StripRig {
    // The default 3.5 tab widths hold three whole tabs; the leftover half never counts as a slot.
    explicit StripRig(double tabsWide = 3.5)
    {
        container = std::make_unique<QWidget>();
        container->resize(800, 60);
        up = new qImageButton(container.get());
        down = new qImageButton(container.get());
        strip = new TabStrip(container.get());
        // The width is truncated to int: for a 100-pixel tab, 3.5 gives 350.
        strip->setFixedSize(static_cast<int>(tabsWide * tabSize().width()), tabSize().height());
        // From here on the strip enables and activates the arrows according to the current row and
        // the number of rows.
        strip->setScrollButtons(up, down);
    }

    void addTabs(int n)
    {
        for (int i = 0; i < n; ++i) {
            // The strip's current count is both the identifier and the number in the title, so
            // each new button takes the next free index.
            auto* b = new qPageButton(strip, strip->count());
            EXPECT_TRUE(b->setup(QStringLiteral("T%1").arg(strip->count()), kLabelStyles, kTabImages));
            strip->addButton(b);
        }
    }

    // Runs the slide in progress to its end, as its timer would.
    void finishSlide()
    {
        // Calling it with no slide running is a fatal failure, which also checks that the scroll
        // actually started.
        ASSERT_TRUE(strip->isScrolling());
        // Setting the time to the total duration applies every animation's end value and ends the
        // group.
        strip->animation()->setCurrentTime(strip->animation()->totalDuration());
        ASSERT_FALSE(strip->isScrolling());
    }

    QRect parkBelow() const
    {
        const QSize t = tabSize();
        // Where the rows left behind by scrollDown end: one tab width left of the strip, at half
        // the container's height plus a tab's; with a 60-pixel container and a 30-pixel tab the
        // top is 45.
        return QRect(QPoint(-t.width(), (container->height() + t.height()) / 2), t);
    }
    QRect parkAbove() const
    {
        const QSize t = tabSize();
        // Where the row left behind by scrollUp ends: a tab height above the strip, at half the
        // container's width plus half a tab; with an 800-pixel container and a 100-pixel tab the
        // left edge is 450.
        return QRect(QPoint((container->width() + t.width()) / 2, -t.height()), t);
    }

    // The arrows as (enabled, active) pairs.
    void expectArrows(bool upOn, bool downOn) const
    {
        // Each arrow must be enabled exactly when it is active; the tests never expect one without
        // the other.
        EXPECT_EQ(up->isEnabled(), upOn);
        EXPECT_EQ(up->isActive(), upOn);
        EXPECT_EQ(down->isEnabled(), downOn);
        EXPECT_EQ(down->isActive(), downOn);
    }

    std::unique_ptr<QWidget> container;
    qImageButton* up = nullptr;
    qImageButton* down = nullptr;
    TabStrip* strip = nullptr;
};

// perRow is zero with no buttons and otherwise the whole tabs that fit, but at least one; lastRow
// is the index of the last row, so 7 buttons at 3 a row give 2.
struct RowCase {
    const char* name;
    double tabsWide;
    int buttons;
    int perRow;
    int lastRow;
};

// Lets gtest print a case by its name in failure output.
void PrintTo(const RowCase& c, std::ostream* os)
{
    *os << c.name;
}

class TabStripRows : public ::testing::TestWithParam<RowCase> {};

} // namespace

// Scrolling an empty strip either way starts no slide and leaves row zero, and the arrows take no
// keyboard focus.
TEST(TabStrip, ArrowsStartDisabledAndAnEmptyStripStaysPut)
{
    StripRig rig;
    rig.expectArrows(false, false);
    EXPECT_EQ(rig.up->focusPolicy(), Qt::NoFocus);
    rig.strip->layOutButtons();
    rig.strip->scrollDown();
    rig.strip->scrollUp();
    EXPECT_FALSE(rig.strip->isScrolling());
    EXPECT_EQ(rig.strip->currentRow(), 0);
    rig.expectArrows(false, false);
}

TEST_P(TabStripRows, RowsFollowTheStripWidthAndOnlyTheFirstRowShows)
{
    const RowCase& c = GetParam();
    StripRig rig(c.tabsWide);
    rig.addTabs(c.buttons);
    EXPECT_EQ(rig.strip->count(), c.buttons);
    EXPECT_EQ(rig.strip->buttonsPerRow(), c.perRow);
    EXPECT_EQ(rig.strip->lastRow(), c.lastRow);

    rig.strip->layOutButtons();
    // Only the down arrow can be on at first, and only when there is a second row.
    rig.expectArrows(false, c.lastRow > 0);
    for (int i = 0; i < c.buttons; ++i) {
        SCOPED_TRACE(i);
        qPageButton* b = rig.strip->button(i);
        EXPECT_EQ(b->identifier(), i);
        // Buttons past the first row are hidden, not merely placed outside the strip.
        EXPECT_EQ(b->isHidden(), i >= c.perRow);
        if (i < c.perRow) {
            EXPECT_EQ(b->geometry(), QRect(QPoint(i * tabSize().width(), 0), tabSize()));
        }
    }
    // Indices out of range on either side give null.
    EXPECT_EQ(rig.strip->button(c.buttons), nullptr);
    EXPECT_EQ(rig.strip->button(-1), nullptr);
}

// At three a row, 4 buttons need a second row, 7 need three rows, and 9 fill three rows exactly
// without a fourth; a strip half a tab wide still takes one tab a row.
INSTANTIATE_TEST_SUITE_P(Cases, TabStripRows,
                         ::testing::Values(RowCase{"none", 3.5, 0, 0, 0}, RowCase{"one", 3.5, 1, 3, 0},
                                           RowCase{"exactly_a_row", 3.5, 3, 3, 0},
                                           RowCase{"one_more_than_a_row", 3.5, 4, 3, 1},
                                           RowCase{"several_rows", 3.5, 7, 3, 2},
                                           RowCase{"full_last_row", 3.5, 9, 3, 2},
                                           RowCase{"narrower_than_a_tab", 0.5, 2, 1, 1}));

TEST(TabStrip, SlidesRowByRowThroughTheParkPositions)
{
    StripRig rig;
    // Seven tabs at three a row give rows 0 to 2, the last holding only button 6.
    rig.addTabs(7);
    rig.strip->layOutButtons();
    const QSize tab = tabSize();
    auto slot = [&](int position) { return QRect(QPoint(position * tab.width(), 0), tab); };

    rig.strip->scrollDown();
    EXPECT_TRUE(rig.strip->isScrolling());
    EXPECT_EQ(rig.strip->currentRow(), 1);
    EXPECT_FALSE(rig.down->isEnabled()) << "the pressed arrow rests while the row moves";
    EXPECT_FALSE(rig.strip->button(3)->isHidden()) << "the coming row shows as it slides in";
    const int slides = rig.strip->animation()->animationCount();
    // Six matches the three tabs of row 0 plus the three of row 1.
    EXPECT_EQ(slides, 6);
    rig.strip->scrollDown();
    rig.strip->scrollUp();
    EXPECT_EQ(rig.strip->currentRow(), 1) << "a scroll during a slide is ignored";
    EXPECT_EQ(rig.strip->animation()->animationCount(), slides);

    rig.finishSlide();
    EXPECT_EQ(rig.strip->animation()->animationCount(), 0) << "finished slides are dropped";
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(rig.strip->button(i)->geometry(), rig.parkBelow()) << i;
    for (int i = 3; i < 6; ++i)
        EXPECT_EQ(rig.strip->button(i)->geometry(), slot(i - 3)) << i;
    rig.expectArrows(true, true);

    rig.strip->scrollDown();
    rig.finishSlide();
    EXPECT_EQ(rig.strip->currentRow(), 2);
    // Button 6, alone on the last row, takes its first slot.
    EXPECT_EQ(rig.strip->button(6)->geometry(), slot(0));
    rig.expectArrows(true, false);
    rig.strip->scrollDown();
    EXPECT_FALSE(rig.strip->isScrolling()) << "no row below the last";

    // scrollUp rests the up arrow while its slide runs, as scrollDown does the down arrow.
    rig.strip->scrollUp();
    EXPECT_FALSE(rig.up->isEnabled());
    rig.finishSlide();
    EXPECT_EQ(rig.strip->currentRow(), 1);
    // Sliding up from the last row parks its lone button above the strip, not below it.
    EXPECT_EQ(rig.strip->button(6)->geometry(), rig.parkAbove());
    EXPECT_EQ(rig.strip->button(4)->geometry(), slot(1));
    rig.strip->scrollUp();
    rig.finishSlide();
    EXPECT_EQ(rig.strip->button(0)->geometry(), slot(0));
    rig.expectArrows(false, true);
    rig.strip->scrollUp();
    EXPECT_FALSE(rig.strip->isScrolling()) << "no row above the first";
}

TEST(TabStrip, ArrowReleaseScrolls)
{
    StripRig rig;
    rig.addTabs(4);
    rig.strip->layOutButtons();
    QTest::mouseClick(rig.down, Qt::LeftButton);
    EXPECT_TRUE(rig.strip->isScrolling());
    rig.finishSlide();
    EXPECT_EQ(rig.strip->currentRow(), 1);
    QTest::mouseClick(rig.up, Qt::LeftButton);
    rig.finishSlide();
    EXPECT_EQ(rig.strip->currentRow(), 0);
}

// From row 2, removing the only tab on that row pulls the shown row back to 1; removing the first
// tab then shifts every later button down by one index.
TEST(TabStrip, RemovalRenumbersClampsTheRowAndHidesWhatLeftIt)
{
    StripRig rig;
    rig.addTabs(7);
    rig.strip->layOutButtons();
    rig.strip->scrollDown();
    rig.finishSlide();
    rig.strip->scrollDown();
    rig.finishSlide();
    ASSERT_EQ(rig.strip->currentRow(), 2);

    // Out-of-range indices give null and leave the strip unchanged.
    EXPECT_EQ(rig.strip->takeButton(7), nullptr);
    EXPECT_EQ(rig.strip->takeButton(-1), nullptr);
    // The test deletes the taken button itself through the unique_ptr.
    std::unique_ptr<qPageButton> last(rig.strip->takeButton(6));
    ASSERT_TRUE(last);
    EXPECT_EQ(rig.strip->lastRow(), 1);
    EXPECT_EQ(rig.strip->currentRow(), 1) << "the third row is gone";
    rig.strip->layOutButtons();
    rig.expectArrows(true, false);

    // Taking the first button moves the one in the first slot of the shown
    // row back onto the first row; a layout must not leave it showing
    // under its successor.
    qPageButton* movedBack = rig.strip->button(3);
    ASSERT_FALSE(movedBack->isHidden());
    std::unique_ptr<qPageButton> first(rig.strip->takeButton(0));
    // The old button 3 now sits at index 2, the last slot of row 0, which is not the shown row.
    ASSERT_EQ(rig.strip->button(2), movedBack);
    for (int i = 0; i < rig.strip->count(); ++i)
        EXPECT_EQ(rig.strip->button(i)->identifier(), i);
    rig.strip->layOutButtons();
    EXPECT_TRUE(movedBack->isHidden());
    // The old button 4, now at index 3, takes the first slot of the shown row 1.
    EXPECT_EQ(rig.strip->button(3)->geometry().topLeft(), QPoint(0, 0));
    EXPECT_FALSE(rig.strip->button(3)->isHidden());

    // An insertion in front renumbers again and parks the newcomer.
    auto* front = new qPageButton(rig.strip, 99);
    ASSERT_TRUE(front->setup("Front", kLabelStyles, kTabImages));
    rig.strip->insertButton(front, 0);
    EXPECT_EQ(front->identifier(), 0);
    EXPECT_EQ(rig.strip->button(1)->identifier(), 1);
    // The newcomer is parked one tab width left of and one tab height above the strip.
    EXPECT_EQ(front->geometry(), QRect(QPoint(-tabSize().width(), -tabSize().height()), tabSize()));
    EXPECT_EQ(rig.strip->count(), 6);
    // Six buttons at three a row still make two rows.
    EXPECT_EQ(rig.strip->lastRow(), 1);
}

// Destroying the container mid-slide deletes the strip and its buttons while the slide is still
// running.
TEST(TabStrip, DestroyedDuringASlide)
{
    StripRig rig;
    rig.addTabs(4);
    rig.strip->layOutButtons();
    rig.strip->scrollDown();
    ASSERT_TRUE(rig.strip->isScrolling());
    rig.container.reset();
    // Any animation tick still queued must find nothing to write to.
    QCoreApplication::processEvents();
}

// Five tabs at two a row give rows 0 to 2; each step names the key, the tab that must then hold
// focus and the row that must be current.
TEST(TabStrip, ArrowKeysWalkAllTabsAndBringTheirRowIntoView)
{
    StripRig rig(2.5); // two tabs a row
    rig.addTabs(5);
    rig.strip->layOutButtons();
    rig.container->show();
    rig.strip->button(0)->setFocus(Qt::TabFocusReason);
    struct Step {
        Qt::Key key;
        int focused;
        int row;
    };
    // End jumps to tab 4 on row 2 and Home back to tab 0 on row 0; Right at tab 4 and Left at tab
    // 0 stay where they are.
    const Step steps[] = {{Qt::Key_Right, 1, 0}, {Qt::Key_Right, 2, 1}, {Qt::Key_End, 4, 2},
                          {Qt::Key_Right, 4, 2}, {Qt::Key_Left, 3, 1},  {Qt::Key_Home, 0, 0},
                          {Qt::Key_Left, 0, 0}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.focused);
        QTest::keyClick(rig.container->focusWidget(), s.key);
        EXPECT_EQ(rig.container->focusWidget(), rig.strip->button(s.focused)) << "the ends stop, never wrap";
        EXPECT_EQ(rig.strip->currentRow(), s.row);
        EXPECT_TRUE(rig.strip->button(s.focused)->isVisibleTo(rig.container.get()));
        EXPECT_FALSE(rig.strip->isScrolling()) << "the row is there at once";
    }
    // The walk ends on row 0 of three, so only the down arrow is on.
    rig.expectArrows(false, true);

    // Taken out, a button no longer answers for the strip.
    qPageButton* taken = rig.strip->takeButton(4);
    // Reparented to the container and shown, so it can take focus and receive the key outside the
    // strip.
    taken->setParent(rig.container.get());
    taken->show();
    taken->setFocus(Qt::TabFocusReason);
    QTest::keyClick(taken, Qt::Key_Left);
    EXPECT_EQ(rig.container->focusWidget(), taken);
    delete taken;
}

// For a tab and for an arrow, the grab after mouse focus must equal the unfocused one, while after
// Tab focus it must differ and carry the mark colour at the top centre pixel.
TEST(FocusMark, DrawnOnlyWhileTheKeyboardHoldsTheFocus)
{
    StripRig rig;
    rig.addTabs(2);
    rig.up->setImages(kRes + "scroll_up_normal_stelvar.png", kRes + "scroll_up_hover.png", kRes + "scroll_up_hover.png");
    rig.strip->layOutButtons();
    // An arrow as the title bar's buttons are: reachable and enabled.
    rig.up->setFocusPolicy(Qt::TabFocus);
    rig.up->setEnabled(true);
    rig.container->show();
    rig.container->activateWindow();
    // hasFocus and the Tab walk below depend on the window being active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(rig.container.get()));

    for (QWidget* control : {static_cast<QWidget*>(rig.strip->button(1)), static_cast<QWidget*>(rig.up)}) {
        SCOPED_TRACE(control->metaObject()->className());
        // Clearing the flag for each control keeps a previous control's Tab walk from marking this
        // one's mouse-focus picture.
        rig.container->setAttribute(Qt::WA_KeyboardFocusChange, false);
        rig.container->setFocus();
        const QImage plain = control->grab().toImage();
        // A click's focus leaves the picture as it was.
        control->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(control->hasFocus());
        EXPECT_EQ(control->grab().toImage(), plain);
        // Reached with Tab, it wears the mark along its edge.
        rig.container->setFocus();
        // At most six Tabs forward from the container; if the control is never reached, the assert
        // below fails.
        for (int i = 0; i < 6 && !control->hasFocus(); ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_TRUE(control->hasFocus());
        const QImage marked = control->grab().toImage();
        EXPECT_NE(marked, plain);
        // The middle pixel of the top row carries the mark colour.
        EXPECT_EQ(marked.pixelColor(marked.width() / 2, 0), QColor(11, 163, 212));
        // And loses it with the focus.
        rig.container->setFocus();
        EXPECT_EQ(control->grab().toImage(), plain);
    }
}

// The cases differ only in the window's sheet and whether the button is flat; only flat buttons
// are checked for the mark colour, and the plain one only for differing from its unfocused
// picture.
TEST(FocusMark, FlatButtonsGetTheMarkTheStyleLeavesOut)
{
    installFocusMarkStyle();
    struct Case {
        const char* name;
        const char* sheet;
        bool flat;
    };
    // The Info tab's buttons under the page's sheet, the updater's link-like
    // Refresh, an icon button with no sheet, and a plain button, which keeps
    // the style's own mark.
    const Case cases[] = {{"page sheet", "QPushButton {background-image:url();}", true},
                          {"link", "QPushButton{border: none; background: transparent;}", true},
                          {"no sheet", "", true},
                          {"plain", "", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        window.resize(200, 80);
        window.setStyleSheet(QString::fromLatin1(c.sheet));
        // Created before b, so it comes first in the focus chain and a single Tab from it lands on
        // b.
        auto* other = new QPushButton(QStringLiteral("x"), &window);
        other->move(0, 40);
        auto* b = new QPushButton(QStringLiteral("Login"), &window);
        b->setFlat(c.flat);
        b->resize(100, 30);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        other->setFocus();
        const QImage plain = b->grab().toImage();
        b->setFocus(Qt::MouseFocusReason);
        EXPECT_EQ(b->grab().toImage(), plain) << "a click's focus shows nothing";
        other->setFocus();
        QTest::keyClick(other, Qt::Key_Tab);
        ASSERT_TRUE(b->hasFocus());
        const QImage marked = b->grab().toImage();
        EXPECT_NE(marked, plain);
        if (c.flat)
            EXPECT_EQ(marked.pixelColor(marked.width() / 2, 0), QColor(11, 163, 212));
    }
}
