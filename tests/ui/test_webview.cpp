// The web engine behind the remote pages: created on the first remote page
// only, and links the user follows in it leave for the desktop browser;
// nothing else does, and the views load only web addresses.
#include "support/httpfixture.h"
#include "support/logcapture.h"
#include "support/waitfor.h"
#include "ui/newsletter.h"
#include "ui/qsoftwareupdater.h"
#include "ui/webpane.h"
#include "urlcatcher.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTextBrowser>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <functional>

#include <unistd.h>

using kt9test::HttpFixture;
using kt9test::LogCapture;
using kt9test::UrlCatcher;
using kt9test::waitFor;

namespace {

// The engine refuses to run as root inside its sandbox (CI runs as root);
// the program sets the same for itself at start.
[[maybe_unused]] const bool g_sandbox = [] {
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    return true;
}();

// Starting Chromium on a busy machine takes seconds.
constexpr int kEngineMs = 60000;

// A link that fills the page, so a click anywhere in the view follows it.
std::string pageWithLink(const std::string& href, const std::string& extra = std::string())
{
    return "<html><body style=\"margin:0\"><a id=\"more\" href=\"" + href +
           "\" style=\"display:block;width:100vw;height:100vh\">more</a>" + extra + "</body></html>";
}

class WebViewTest : public ::testing::Test {
protected:
    QUrl page(const std::string& path, const std::string& html)
    {
        m_server.on(path, HttpFixture::Response{200, html, "text/html; charset=utf-8"});
        return QUrl(m_server.url(path));
    }

    /// Shows `url` in the window's pane and waits until it has loaded.
    QWebEngineView* showLoaded(newsletter& window, const QUrl& url)
    {
        window.setAddress(url.toString());
        auto* view = window.findChild<QWebEngineView*>();
        EXPECT_NE(view, nullptr);
        if (!view)
            return nullptr;
        QSignalSpy loaded(view, &QWebEngineView::loadFinished);
        EXPECT_TRUE(waitFor([&] { return !loaded.isEmpty(); }, kEngineMs));
        return view;
    }

    /// A press and release of the left button at `where` (a share of the
    /// view's width and height), as the user's hand would make them, until
    /// `done`: the engine drops input that comes before its first frame is
    /// on the screen, and no signal tells when that is.
    static bool clickUntil(QWebEngineView* view, const std::function<bool()>& done, QPointF where = {0.5, 0.5})
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < kEngineMs) {
            QWidget* target = view->focusProxy() ? view->focusProxy() : view;
            const QPoint at(static_cast<int>(target->width() * where.x()),
                            static_cast<int>(target->height() * where.y()));
            QTest::mouseClick(target, Qt::LeftButton, {}, at);
            if (waitFor(done, 2000))
                return true;
        }
        return false;
    }

    HttpFixture m_server;
};

TEST_F(WebViewTest, CreatedOnTheFirstRemotePageAndClickedLinksLeaveForTheBrowser)
{
    ASSERT_NE(WebPane::plugin(), nullptr) << "the kt9_webview plugin is built beside the program";
    ASSERT_TRUE(m_server.listening());
    UrlCatcher browser(QStringLiteral("http"));
    newsletter window;
    window.resize(640, 480);
    window.show();
    EXPECT_EQ(window.findChild<QWebEngineView*>(), nullptr) << "not at construction";

    const QUrl news = page("/news", pageWithLink("http://127.0.0.1:9/more"));
    QWebEngineView* view = showLoaded(window, news);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->contextMenuPolicy(), Qt::NoContextMenu);

    ASSERT_TRUE(clickUntil(view, [&] { return !browser.opened.isEmpty(); }));
    EXPECT_EQ(browser.opened.first(), QUrl("http://127.0.0.1:9/more"));
    EXPECT_EQ(view->url(), news) << "the view stays on the announcement";

    window.setAddress(news.toString());
    EXPECT_EQ(window.findChildren<QWebEngineView*>().size(), 1) << "one view, reused";
}

// A server page that opens windows on its own, leaves for another scheme, or
// offers a link to one: nothing reaches the desktop but a web address the
// user clicked, in a new window too.
TEST_F(WebViewTest, APageSendsNothingToTheDesktopByItself)
{
    ASSERT_TRUE(m_server.listening());
    UrlCatcher browser(QStringLiteral("http"));
    UrlCatcher foreign(QStringLiteral("kt9test"));
    newsletter window;
    window.resize(640, 480);
    window.show();
    LogCapture log;

    // Two links side by side: another program's scheme on the left, a web
    // page on the right. The script tries everything a page can do alone,
    // ending with a scripted click on the web link.
    const std::string hostile = "<html><body style=\"margin:0\">"
                                "<a id=\"foreign\" href=\"kt9test:clicked\" "
                                "style=\"position:fixed;left:0;top:0;width:50vw;height:100vh\">x</a>"
                                "<a id=\"web\" href=\"http://127.0.0.1:9/after\" "
                                "style=\"position:fixed;left:50vw;top:0;width:50vw;height:100vh\">y</a>"
                                "<script>window.open('http://127.0.0.1:9/popup');"
                                "window.open('kt9test:opened');"
                                "setTimeout(function() { location.href = 'kt9test:navigated'; }, 0);"
                                "setTimeout(function() { document.getElementById('foreign').click(); }, 10);"
                                "setTimeout(function() { document.getElementById('web').click(); }, 20);"
                                "</script></body></html>";
    QWebEngineView* view = showLoaded(window, page("/hostile", hostile));
    ASSERT_NE(view, nullptr);
    // The scripted click on the web link comes last; once it is turned away,
    // what the script did before it has been handled.
    ASSERT_TRUE(waitFor(
        [&] {
            return log.contains("opened a window to \"http://127.0.0.1:9/popup\" by itself") &&
                   log.contains("opened a window to \"kt9test:opened\" by itself") &&
                   log.contains("\"http://127.0.0.1:9/after\" followed without a click");
        },
        kEngineMs))
        << log.text();
    EXPECT_TRUE(browser.opened.isEmpty()) << browser.opened.first().toString().toStdString();
    EXPECT_TRUE(foreign.opened.isEmpty()) << foreign.opened.first().toString().toStdString();

    // The user's own click on the other scheme's link goes nowhere; their
    // click on the web link after it goes to the browser, and it alone.
    // The engine drops that one without a word, so the web link's click,
    // handled after it, is what shows it has been dealt with.
    QWidget* target = view->focusProxy() ? view->focusProxy() : view;
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(target->width() / 4, target->height() / 2));
    ASSERT_TRUE(clickUntil(view, [&] { return !browser.opened.isEmpty(); }, {0.75, 0.5})) << log.text();
    EXPECT_EQ(browser.opened.first(), QUrl("http://127.0.0.1:9/after"));
    EXPECT_TRUE(foreign.opened.isEmpty()) << foreign.opened.first().toString().toStdString();
    EXPECT_EQ(view->url(), QUrl(m_server.url("/hostile")));

    // A new-window link to a web page, clicked: that one goes to the browser.
    browser.opened.clear();
    showLoaded(window, page("/blank", "<html><body style=\"margin:0\"><a href=\"http://127.0.0.1:9/blank\" "
                                      "target=\"_blank\" style=\"display:block;width:100vw;height:100vh\">x</a>"
                                      "</body></html>"));
    ASSERT_TRUE(clickUntil(view, [&] { return !browser.opened.isEmpty(); })) << log.text();
    EXPECT_EQ(browser.opened.first(), QUrl("http://127.0.0.1:9/blank"));
    EXPECT_TRUE(foreign.opened.isEmpty());
}

// The server names the pages; only web addresses are shown, in every window
// with a web pane, and a link in the light text view obeys the same rule.
TEST_F(WebViewTest, OnlyWebAddressesAreLoaded)
{
    UrlCatcher files(QStringLiteral("file"));
    UrlCatcher foreign(QStringLiteral("kt9test"));
    LogCapture log;
    for (const char* address : {"file:///etc/passwd", "kt9test:page", "ftp://127.0.0.1/page"}) {
        SCOPED_TRACE(address);
        newsletter window;
        window.setAddress(QString::fromLatin1(address));
        EXPECT_EQ(window.webPane()->textView()->toPlainText(), "This page cannot be shown.");
        EXPECT_EQ(window.findChild<QWebEngineView*>(), nullptr) << "no engine started for it";
        EXPECT_TRUE(log.contains(std::string("refused to show \"") + address)) << log.text();

        QWidget main;
        qSoftwareUpdater updater(&main);
        SoftwareInfo info;
        info.version = "2.00";
        info.note = QString::fromLatin1(address);
        updater.showUpdate(info);
        EXPECT_EQ(updater.findChild<QWebEngineView*>(), nullptr);
        updater.close();
    }
    newsletter window;
    emit window.webPane()->textView()->anchorClicked(QUrl("file:///etc/passwd"));
    EXPECT_TRUE(files.opened.isEmpty());
    EXPECT_TRUE(foreign.opened.isEmpty());
}

TEST_F(WebViewTest, ReleaseNotesOpenInTheUpdater)
{
    ASSERT_TRUE(m_server.listening());
    QWidget main;
    qSoftwareUpdater updater(&main);
    EXPECT_EQ(updater.findChild<QWebEngineView*>(), nullptr);
    SoftwareInfo info;
    info.version = "2.00";
    info.note = page("/notes", "<p>Fixed things</p>").toString();
    updater.showUpdate(info);
    auto* view = updater.findChild<QWebEngineView*>();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(waitFor([&] { return view->url() == QUrl(info.note); }, kEngineMs));
    updater.close();
}

} // namespace
