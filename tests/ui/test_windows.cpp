// The software-update dialog, the announcements window and the error window,
// with their timers and animations driven by hand. No remote page is opened
// here, so the web engine never starts (its own tests are in test_webview).
#include "config/appsettings.h"
#include "config/qappmodel.h"
#include "support/temphome.h"
#include "support/waitfor.h"
#include "ui/newsletter.h"
#include "ui/qmessagewin.h"
#include "ui/qsoftwareupdater.h"
#include "ui/webpane.h"
#include "urlcatcher.h"

#include <QCheckBox>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextBrowser>

#include <gtest/gtest.h>

#include <memory>

using kt9test::TempHome;
using kt9test::UrlCatcher;
using kt9test::waitFor;

namespace {

// Finds a descendant by object name, searching the whole child tree. A missing widget is recorded
// as a non-fatal failure tagged with the name, and the lookup then returns null.
template <typename T>
T* child(QWidget* parent, const char* name)
{
    T* found = parent->findChild<T*>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// With no web view started, the windows put their messages in the pane's text view. Its plain text
// is what these tests compare.
QString shownText(WebPane* pane)
{
    return pane->textView()->toPlainText();
}

// ---------------------------------------------------------------- software update

class SoftwareUpdaterTest : public ::testing::Test {
protected:
    // The version is set before the dialog is built, because label_version shows it from
    // construction on. The main widget is shown so a later test can see it close. The dialog is
    // its Qt child, so destroying m_main also deletes the dialog.
    void SetUp() override
    {
        qAppModel::instance().setValue("software", "1.00");
        m_main = std::make_unique<QWidget>();
        m_main->show();
        m_dialog = new qSoftwareUpdater(m_main.get());
    }
    std::unique_ptr<QWidget> m_main;
    // Owned by m_main through Qt parenting, never deleted here.
    qSoftwareUpdater* m_dialog = nullptr;
};

TEST_F(SoftwareUpdaterTest, StartsWithTheVersionAndNoUpgradeButton)
{
    EXPECT_EQ(child<QLabel>(m_dialog, "label_version")->text(), "1.00");
    EXPECT_TRUE(child<QPushButton>(m_dialog, "pushButtonUpdate")->isHidden());
    EXPECT_TRUE(child<QLabel>(m_dialog, "label_must")->isHidden());
    EXPECT_EQ(child<QLabel>(m_dialog, "label_must")->styleSheet(), "color: rgb(255, 0, 0);");
    EXPECT_EQ(child<QPushButton>(m_dialog, "pushButtonRefresh")->text(), "Refresh");
    EXPECT_EQ(child<QPushButton>(m_dialog, "pushButtonClose")->text(), "Close");
    EXPECT_TRUE(m_dialog->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(m_dialog->testAttribute(Qt::WA_TranslucentBackground));
    // The picture is decoded when the dialog first opens.
    EXPECT_TRUE(child<QWidget>(m_dialog, "widget")->styleSheet().isEmpty());
    m_dialog->show();
    EXPECT_EQ(child<QWidget>(m_dialog, "widget")->styleSheet(),
              "QWidget#widget{background-image:url(:/Utility/res/software_dlg_bg.png);}");
}

// Refresh stays disabled from the click until an answer arrives. Here showNoUpdates stands for the
// server's answer and re-enables the button.
TEST_F(SoftwareUpdaterTest, RefreshAsksForACheckUntilTheAnswer)
{
    QSignalSpy asked(m_dialog, &qSoftwareUpdater::softwareCheckRequested);
    auto* refresh = child<QPushButton>(m_dialog, "pushButtonRefresh");
    refresh->click();
    EXPECT_EQ(asked.count(), 1);
    EXPECT_FALSE(refresh->isEnabled()) << "disabled until the server answers";
    EXPECT_EQ(shownText(m_dialog->webPane()), "Checking for software updates...");

    m_dialog->showNoUpdates();
    EXPECT_TRUE(refresh->isEnabled());
    EXPECT_FALSE(m_dialog->mustUpdate());
    EXPECT_EQ(shownText(m_dialog->webPane()), "No Updates!");
    EXPECT_FALSE(m_dialog->isVisible()) << "no news is not worth a window";
}

// Whether closing the offered update ends the program, for each way of
// closing the dialog.
struct CloseCase {
    // Names the case in the SCOPED_TRACE output.
    const char* name;
    bool mustUpdate;
    // True when the dialog is left through the update button, false through Close.
    bool byUpgrade;
    // Whether the main window is expected to close as a result.
    bool mainClosed;
};

// One dialog and one main window serve all four cases. The main window is shown again at the top
// of each pass because a mandatory case closes it. A new UrlCatcher per pass starts each case with
// an empty list of opened addresses.
TEST_F(SoftwareUpdaterTest, ClosingAMandatoryUpdateClosesTheMainWindow)
{
    const CloseCase cases[] = {
        {"optional, closed", false, false, false},
        {"optional, upgraded", false, true, false},
        {"mandatory, closed", true, false, true},
        {"mandatory, upgraded", true, true, true},
    };
    for (const CloseCase& c : cases) {
        SCOPED_TRACE(c.name);
        UrlCatcher browser(QStringLiteral("http"));
        m_main->show();
        SoftwareInfo info;
        info.version = "2.00";
        // The http handler installed above catches this address when the update button opens it.
        info.url = "http://127.0.0.1:9/download/kt9-2.00";
        info.mustUpdate = c.mustUpdate;
        m_dialog->showUpdate(info);
        ASSERT_TRUE(m_dialog->isVisible());
        EXPECT_TRUE(m_dialog->isModal());
        EXPECT_EQ(child<QLabel>(m_dialog, "label_must")->isVisible(), c.mustUpdate);
        EXPECT_TRUE(child<QPushButton>(m_dialog, "pushButtonUpdate")->isVisible());
        EXPECT_EQ(shownText(m_dialog->webPane()), "New version: 2.00") << "no notes address, no web view";

        if (c.byUpgrade) {
            child<QPushButton>(m_dialog, "pushButtonUpdate")->click();
            EXPECT_EQ(m_dialog->result(), QDialog::Accepted);
            EXPECT_EQ(browser.opened, QList<QUrl>{QUrl(info.url)});
        } else {
            child<QPushButton>(m_dialog, "pushButtonClose")->click();
            EXPECT_TRUE(browser.opened.isEmpty());
        }
        EXPECT_FALSE(m_dialog->isVisible());
        // A closing main window is awaited with waitFor's default wait. For an optional update,
        // the short wait of 100 must run out with the window still visible.
        if (c.mainClosed)
            EXPECT_TRUE(waitFor([&] { return !m_main->isVisible(); }));
        else
            EXPECT_FALSE(waitFor([&] { return !m_main->isVisible(); }, 100));
    }
}

// ---------------------------------------------------------------- announcements

class NewsletterTest : public ::testing::Test {
protected:
    // A fresh TempHome per test. MissingOrBrokenAppConfReadsAsNoVersion expects a new window to
    // find no stored version, so nothing written by an earlier test may be seen.
    void SetUp() override { m_home = std::make_unique<TempHome>(); }
    std::unique_ptr<TempHome> m_home;
};

TEST_F(NewsletterTest, StartsFromTheStoredVersion)
{
    // Stored 0 reads as never dismissed, so the box starts unchecked. Stored 5 starts it checked.
    // Either way the window opens waiting for news, with Refresh disabled.
    for (int stored : {0, 5}) {
        SCOPED_TRACE(stored);
        storeNewsVersion(stored);
        newsletter window;
        EXPECT_EQ(window.storedVersion(), stored);
        EXPECT_EQ(window.lastVersion(), stored);
        EXPECT_EQ(window.checkBox()->isChecked(), stored != 0);
        EXPECT_EQ(window.checkBox()->text(), "Don't show again");
        EXPECT_FALSE(child<QPushButton>(&window, "pushButton_refresh")->isEnabled());
        EXPECT_EQ(shownText(window.webPane()), "Refreshing, please wait...");
    }
}

// Each broken file must read as version 0, the same as a missing file.
TEST_F(NewsletterTest, MissingOrBrokenAppConfReadsAsNoVersion)
{
    newsletter fresh;
    EXPECT_EQ(fresh.storedVersion(), 0);
    // ASSERT_TRUE inside the lambda can only leave the lambda. Truncate rewrites the file whole,
    // so one case never keeps text from the one before.
    const auto writeConf = [](const QByteArray& text) {
        QFile conf(appConfPath());
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly | QIODevice::Truncate));
        conf.write(text);
    };
    // The group header is built from appConfGroup so the good case writes into the group the
    // window actually reads.
    const QByteArray group = "[" + appConfGroup().toUtf8() + "]\n";
    // The file the window reads: a good version there is found.
    writeConf(group + "news_version=7\n");
    // A temporary window reads the file while it is constructed, so each check sees the file as
    // last written.
    EXPECT_EQ(newsletter().storedVersion(), 7);

    const struct {
        const char* name;
        QByteArray text;
    } broken[] = {
        {"no number", group + "news_version=abc\n\xff\xfe"},
        {"damaged group", "[AppConfig_KT9\x01\nnews_version=7\n\xff\xfe"},
        {"binary", QByteArray("\x00\xff[\n=\x01", 6)},
    };
    for (const auto& c : broken) {
        SCOPED_TRACE(c.name);
        writeConf(c.text);
        EXPECT_EQ(newsletter().storedVersion(), 0);
    }
}

// The stored 5 starts the box checked, so storeVersion(6) is written at once. Closing then writes
// again from the box's state at that moment: checked keeps 6, unchecked writes 0.
TEST_F(NewsletterTest, TheBoxAtClosingTimeDecides)
{
    struct Case {
        const char* name;
        bool checked;
        int written;
    };
    const Case cases[] = {{"kept", true, 6}, {"unchecked before closing", false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        storeNewsVersion(5);
        newsletter window;
        window.storeVersion(6);
        EXPECT_EQ(storedNewsVersion(), 6) << "written at once while the box is checked";
        window.show();
        window.checkBox()->setChecked(c.checked);
        child<QPushButton>(&window, "pushButton_close")->click();
        EXPECT_FALSE(window.isVisible());
        EXPECT_EQ(storedNewsVersion(), c.written);
    }
}

// setText counts as the answer, so it enables Refresh. A click sends one newsRequested, disables
// Refresh again and puts back the waiting text.
TEST_F(NewsletterTest, RefreshAsksAgainAndTheAnswerEnablesIt)
{
    newsletter window;
    QSignalSpy asked(&window, &newsletter::newsRequested);
    auto* refresh = child<QPushButton>(&window, "pushButton_refresh");
    window.setText("<p>Old news</p>");
    EXPECT_TRUE(refresh->isEnabled());
    refresh->click();
    EXPECT_EQ(asked.count(), 1);
    EXPECT_FALSE(refresh->isEnabled());
    EXPECT_EQ(shownText(window.webPane()), "Refreshing, please wait...");
}

// Emitting anchorClicked directly acts as a click on each link. Both schemes have a handler
// installed, but only the http address may reach one. An empty source shows the text view itself
// navigated nowhere.
TEST_F(NewsletterTest, LinksInTextsGoToTheBrowser)
{
    UrlCatcher browser(QStringLiteral("http"));
    UrlCatcher foreign(QStringLiteral("kt9test"));
    newsletter window;
    window.setText("<a href=\"http://127.0.0.1:9/news/7\">more</a> <a href=\"kt9test://news/7\">other</a>");
    QTextBrowser* text = window.webPane()->textView();
    emit text->anchorClicked(QUrl("kt9test://news/7"));
    emit text->anchorClicked(QUrl("http://127.0.0.1:9/news/7"));
    EXPECT_EQ(browser.opened, QList<QUrl>{QUrl("http://127.0.0.1:9/news/7")});
    EXPECT_TRUE(foreign.opened.isEmpty()) << "only web addresses leave for the desktop";
    EXPECT_TRUE(text->source().isEmpty()) << "the window itself follows no link";
}

// Each text-only path is driven: no updates, a plain newsletter text and a refresh. Afterwards
// neither a child named webEngineView nor a webView() may exist.
TEST(WebPaneTest, TextsNeverStartTheWebEngine)
{
    qSoftwareUpdater updater;
    newsletter news;
    qMessageWin message;
    updater.showNoUpdates();
    news.setText("No newsletter!");
    news.onRefresh();
    for (QWidget* w :
         {static_cast<QWidget*>(&updater), static_cast<QWidget*>(&news), static_cast<QWidget*>(&message)}) {
        EXPECT_EQ(w->findChild<QWidget*>("webEngineView"), nullptr) << w->objectName().toStdString();
    }
    EXPECT_EQ(updater.webPane()->webView(), nullptr);
    EXPECT_EQ(news.webPane()->webView(), nullptr);
}

// ---------------------------------------------------------------- error window

class MessageWinTest : public ::testing::Test {
protected:
    // Setting the time to the full duration finishes a single-loop animation at once. It stops,
    // and its end value is applied without waiting 500 ms.
    void finishAnimation()
    {
        QPropertyAnimation* a = m_win.animation();
        a->setCurrentTime(a->duration());
    }
    qMessageWin m_win;
};

TEST_F(MessageWinTest, StartsIdleAndHidden)
{
    EXPECT_FALSE(m_win.isShown());
    EXPECT_TRUE(m_win.animationIdle());
    EXPECT_FALSE(m_win.isVisible());
    EXPECT_EQ(m_win.titleLabel()->text(), "Title");
    EXPECT_FALSE(m_win.textBrowser()->openLinks());
    EXPECT_EQ(m_win.animation()->duration(), 500);
    EXPECT_EQ(m_win.animation()->easingCurve().type(), QEasingCurve::OutBounce);
    EXPECT_TRUE(m_win.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(m_win.size(), QSize(300, 220));
}

// The shown window is 300x220, with its right edge 10 px and its bottom edge 35 px inside the
// available area. With a 1920x1040 area at 0,0, it starts at x 1610, y 785 and ends at y 1005. The
// hidden rect has the same x and a height of 0 at y 1005, so the window grows upward from that
// line.
TEST_F(MessageWinTest, SlidesUpFromTheBottomRightCorner)
{
    const QRect desk = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(qMessageWin::shownGeometry(), QRect(desk.right() + 1 - 310, desk.bottom() + 1 - 255, 300, 220));
    EXPECT_EQ(qMessageWin::hiddenGeometry(), QRect(desk.right() + 1 - 310, desk.bottom() + 1 - 35, 300, 0));

    // isShown turns true at once, before the slide ends.
    m_win.slideIn();
    EXPECT_TRUE(m_win.isVisible());
    EXPECT_TRUE(m_win.isShown());
    EXPECT_FALSE(m_win.animationIdle());
    EXPECT_EQ(m_win.animation()->startValue().toRect(), qMessageWin::hiddenGeometry());
    finishAnimation();
    EXPECT_TRUE(m_win.animationIdle());
    EXPECT_EQ(m_win.geometry(), qMessageWin::shownGeometry());
    EXPECT_TRUE(m_win.isVisible());
}

// The spy counts state changes. One run gives Stopped to Running, then Running to Stopped. Any
// restart would add more changes and also reset the current time.
TEST_F(MessageWinTest, SlideInTwiceRunsOneAnimation)
{
    QSignalSpy states(m_win.animation(), &QAbstractAnimation::stateChanged);
    m_win.slideIn();
    m_win.animation()->setCurrentTime(200);
    m_win.slideIn();
    EXPECT_EQ(m_win.animation()->currentTime(), 200) << "the second call did not restart it";
    finishAnimation();
    EXPECT_EQ(states.count(), 2) << "one run: started once, stopped once";
}

// The second slideOut comes mid-slide and must keep the hidden end value. The window hides only
// once the animation reaches that end.
TEST_F(MessageWinTest, SlideOutHidesWhenTheAnimationEnds)
{
    m_win.slideIn();
    finishAnimation();
    m_win.slideOut();
    EXPECT_FALSE(m_win.isShown());
    EXPECT_TRUE(m_win.isVisible()) << "visible while it slides down";
    m_win.slideOut();
    EXPECT_EQ(m_win.animation()->endValue().toRect(), qMessageWin::hiddenGeometry());
    finishAnimation();
    EXPECT_FALSE(m_win.isVisible());
    EXPECT_TRUE(m_win.animationIdle());
}

// Close hides at once and stops the animation, even at 100 ms into a slide. The next slideIn must
// then start a fresh run.
TEST_F(MessageWinTest, CloseButtonHidesAtOnceEvenMidSlide)
{
    m_win.slideIn();
    m_win.animation()->setCurrentTime(100);
    m_win.closeButton()->click();
    EXPECT_FALSE(m_win.isVisible());
    EXPECT_TRUE(m_win.animationIdle());
    m_win.slideIn();
    EXPECT_TRUE(m_win.isVisible()) << "the next error slides in again";
    EXPECT_EQ(m_win.animation()->state(), QAbstractAnimation::Running);
}

// openLinks is off, so a click only hands the address to the desktop handler. The browser's source
// stays empty.
TEST_F(MessageWinTest, LinksGoToTheBrowser)
{
    UrlCatcher browser(QStringLiteral("kt9test"));
    m_win.setText("<a href=\"kt9test://help/17\">help</a>");
    emit m_win.textBrowser()->anchorClicked(QUrl("kt9test://help/17"));
    EXPECT_EQ(browser.opened, QList<QUrl>{QUrl("kt9test://help/17")});
    EXPECT_TRUE(m_win.textBrowser()->source().isEmpty());
}

} // namespace
