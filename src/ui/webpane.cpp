/*
 * Stacks a text browser and, once needed, a web view from a plugin that is loaded once per
 * process; only one of the two is visible. Links from either view pass through followLink(), which
 * emits linkClicked only for web addresses. load() refuses other schemes, creates the web view on
 * first use, and falls back to a clickable address when no plugin loads.
 */
#include "ui/webpane.h"

#include "debug/log.h"
#include "ui/webviewplugin.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPluginLoader>
#include <QPointer>
#include <QStackedLayout>
#include <QTextBrowser>

namespace {

constexpr char kLogTag[] = "webview";

// Beside the program, then where the install puts it, then where the build
// tree made it (tests and benchmarks run from there).
QStringList pluginCandidates()
{
    const QString base = QStringLiteral("kt9_webview");
    QStringList folders;
    // Without an application object there is no program folder, so only the build tree is
    // searched.
    if (QCoreApplication::instance()) {
        const QString programDir = QCoreApplication::applicationDirPath();
        folders << programDir << QDir(programDir).filePath(QStringLiteral(KT9_RELATIVE_PLUGIN_DIR));
    }
    folders << QStringLiteral(KT9_WEBVIEW_BUILD_DIR);
    QStringList files;
    for (const QString& folder : folders) {
        // Only a file named kt9_webview.so is looked for in each folder.
        const QString file = QDir(folder).filePath(base + QStringLiteral(".so"));
        if (QFileInfo::exists(file))
            files << QDir::cleanPath(file);
    }
    return files;
}

} // namespace

WebViewPlugin* WebPane::plugin()
{
    // Both statics persist past the first call, so a failed search or load is never retried and
    // its error is logged once.
    static bool tried = false;
    static WebViewPlugin* found = nullptr;
    if (tried)
        return found;
    tried = true;
    const QStringList candidates = pluginCandidates();
    if (candidates.isEmpty()) {
        kel::log(kel::LogError, kLogTag, "web view plugin kt9_webview not found; remote pages open in the browser");
        return nullptr;
    }
    QElapsedTimer clock;
    clock.start();
    for (const QString& file : candidates) {
        // The loader stays alive and never unloads: the engine keeps threads
        // and static state for the rest of the run.
        auto* loader = new QPluginLoader(file, QCoreApplication::instance());
        // instance() loads the library; a root object that does not implement the interface gives
        // null, and the next candidate is tried.
        if (auto* p = qobject_cast<WebViewPlugin*>(loader->instance())) {
            found = p;
            kel::log(kel::LogInfo, kLogTag, "web view plugin loaded from %s in %lld ms", qPrintable(file),
                     static_cast<long long>(clock.elapsed()));
            return found;
        }
        kel::log(kel::LogError, kLogTag, "cannot load the web view plugin %s: %s", qPrintable(file),
                 qPrintable(loader->errorString()));
    }
    // Every candidate failed; found stays null for the rest of the run.
    return nullptr;
}

WebPane::WebPane(QWidget* parent) : QWidget(parent)
{
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_text = new QTextBrowser(this);
    m_text->setObjectName(QStringLiteral("webViewText"));
    // The browser never navigates by itself; anchorClicked hands each clicked link to followLink.
    m_text->setOpenLinks(false);
    m_text->setOpenExternalLinks(false);
    m_text->setFrameShape(QFrame::NoFrame);
    m_stack->addWidget(m_text);
    connect(m_text, &QTextBrowser::anchorClicked, this, &WebPane::followLink);
}

void WebPane::followLink(const QUrl& url)
{
    if (!isWebAddress(url)) {
        kel::log(kel::LogError, kLogTag, "link to \"%s\" is not a web address, ignored", qPrintable(url.toString()));
        return;
    }
    emit linkClicked(url);
}

void WebPane::setText(const QString& html)
{
    m_text->setHtml(html);
    m_stack->setCurrentWidget(m_text);
}

void WebPane::load(const QUrl& url)
{
    // Recorded before any check, so address() also reports an empty or refused address.
    m_address = url;
    // An empty or invalid address clears the pane to blank text.
    if (!url.isValid() || url.isEmpty()) {
        setText(QString());
        return;
    }
    // A server's page is a web page; a local file or another program's
    // scheme named by the server is not shown, nor offered to the browser.
    if (!isWebAddress(url)) {
        kel::log(kel::LogError, kLogTag, "refused to show \"%s\": not a web address", qPrintable(url.toString()));
        setText(tr("This page cannot be shown."));
        return;
    }
    if (!m_web) {
        if (WebViewPlugin* p = plugin()) {
            // The guarded pointer turns a link reported after the pane is destroyed into a no-op.
            QPointer<WebPane> self(this);
            m_web = p->createView(
                this,
                [self](const QUrl& link) {
                    if (self)
                        self->followLink(link);
                },
                [](const QString& refusal) { kel::log(kel::LogError, kLogTag, "%s", qPrintable(refusal)); });
            m_web->setObjectName(QStringLiteral("webEngineView"));
            m_stack->addWidget(m_web);
        }
    }
    if (!m_web) {
        // Escaped so an address carrying markup shows as text; the anchor lets followLink pass it
        // on to the browser.
        const QString address = url.toString().toHtmlEscaped();
        setText(tr("This page opens in your web browser: <a href=\"%1\">%1</a>").arg(address));
        return;
    }
    // plugin() returns its cached pointer here, since a view exists only if the plugin was found.
    plugin()->load(m_web, url);
    m_stack->setCurrentWidget(m_web);
}
