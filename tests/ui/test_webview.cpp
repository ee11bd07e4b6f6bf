// The web engine behind the remote pages: created on the first remote page
// only, and links followed in it leave for the desktop browser.
#include "support/waitfor.h"
#include "ui/newsletter.h"
#include "ui/qsoftwareupdater.h"
#include "ui/webpane.h"
#include "urlcatcher.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <unistd.h>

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

class WebViewTest : public ::testing::Test {
protected:
    QUrl page(const QByteArray& html)
    {
        const QString path = m_dir.filePath(QStringLiteral("news.html"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(html);
        return QUrl::fromLocalFile(path);
    }
    QTemporaryDir m_dir;
};

TEST_F(WebViewTest, CreatedOnTheFirstRemotePageAndLinksLeaveForTheBrowser)
{
    ASSERT_NE(WebPane::plugin(), nullptr) << "the kt9_webview plugin is built beside the program";
    UrlCatcher browser(QStringLiteral("http"));
    newsletter window;
    window.show();
    EXPECT_EQ(window.findChild<QWebEngineView*>(), nullptr) << "not at construction";

    const QUrl news = page("<html><body><a id=\"more\" href=\"http://127.0.0.1:9/more\">more</a></body></html>");
    window.setAddress(news.toString());
    auto* view = window.findChild<QWebEngineView*>();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->contextMenuPolicy(), Qt::NoContextMenu);
    QSignalSpy loaded(view, &QWebEngineView::loadFinished);
    ASSERT_TRUE(waitFor([&] { return !loaded.isEmpty(); }, kEngineMs));
    EXPECT_TRUE(loaded.first().first().toBool());

    view->page()->runJavaScript(QStringLiteral("document.getElementById('more').click();"));
    ASSERT_TRUE(waitFor([&] { return !browser.opened.isEmpty(); }, kEngineMs));
    EXPECT_EQ(browser.opened.first(), QUrl("http://127.0.0.1:9/more"));
    EXPECT_EQ(view->url(), news) << "the view stays on the announcement";

    window.setAddress(news.toString());
    EXPECT_EQ(window.findChildren<QWebEngineView*>().size(), 1) << "one view, reused";
}

TEST_F(WebViewTest, ReleaseNotesOpenInTheUpdater)
{
    QWidget main;
    qSoftwareUpdater updater(&main);
    EXPECT_EQ(updater.findChild<QWebEngineView*>(), nullptr);
    SoftwareInfo info;
    info.version = "2.00";
    info.note = page("<p>Fixed things</p>").toString();
    updater.showUpdate(info);
    auto* view = updater.findChild<QWebEngineView*>();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(waitFor([&] { return view->url() == QUrl(info.note); }, kEngineMs));
    updater.close();
}

} // namespace
