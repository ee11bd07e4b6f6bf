// The first remote page: the announcements window shown with a text, then
// its first page opened, which loads the web engine's plugin and starts the
// engine. Prints, one a line: the memory before, the time until the page has
// loaded, and the memory it added.
// Run from the build tree: build/bench/bench_webview
#include "ui/newsletter.h"
#include "ui/qresources.h"
#include "ui/webpane.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <fstream>
#include <string>

#include <unistd.h>

namespace {

long rssKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

// Not linked against the engine (that alone would change the figures), so
// its view's signal is reached by name.
class LoadWatch : public QObject {
    Q_OBJECT
public:
    bool done = false;
    bool ok = false;
public slots:
    void finished(bool result)
    {
        done = true;
        ok = result;
    }
};

void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace

int main(int argc, char** argv)
{
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    qResources resources;
    resources.load();
    QTemporaryDir dir;
    const QString page = dir.filePath(QStringLiteral("news.html"));
    QFile file(page);
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    file.write("<html><body><h1>Announcement</h1><p>Firmware 1.10 is out.</p></body></html>");
    file.close();

    newsletter window;
    window.setText(QStringLiteral("No newsletter!"));
    window.show();
    settle(1500);
    const long before = rssKb();

    QElapsedTimer clock;
    clock.start();
    window.setAddress(QUrl::fromLocalFile(page).toString());
    LoadWatch watch;
    QWidget* view = window.webPane()->webView();
    if (!view) {
        std::printf("webview skipped: plugin not loaded\n");
        return 1;
    }
    QObject::connect(view, SIGNAL(loadFinished(bool)), &watch, SLOT(finished(bool)));
    while (!watch.done && clock.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    const qint64 ms = clock.elapsed();
    settle(1500);
    const long after = rssKb();
    std::printf("webview_window_rss_before_kb %ld\n", before);
    std::printf("webview_first_page_ms %lld%s\n", static_cast<long long>(ms), watch.ok ? "" : " (failed)");
    std::printf("webview_first_page_rss_growth_kb %ld\n", after - before);
    std::printf("webview_first_page_rss_vs_before %.2f\n", before > 0 ? double(after) / double(before) : 0.0);
    return 0;
}

#include "bench_webview.moc"
