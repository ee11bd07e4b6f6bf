#include "ui/webviewplugin.h"

#include <QObject>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace {

// Pages from the server are shown, never browsed: a followed link leaves
// for the desktop browser, and the view stays on the page it was given.
class DelegatingPage : public QWebEnginePage {
public:
    DelegatingPage(std::function<void(const QUrl&)> onLinkClicked, QObject* parent)
        : QWebEnginePage(parent), m_onLinkClicked(std::move(onLinkClicked))
    {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override
    {
        if (type != NavigationTypeLinkClicked)
            return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
        if (m_onLinkClicked)
            m_onLinkClicked(url);
        return false;
    }

    // Target="_blank" links and window.open ask for a new page; give them
    // one that only reports where it was sent.
    QWebEnginePage* createWindow(WebWindowType) override
    {
        auto* popup = new QWebEnginePage(this);
        connect(popup, &QWebEnginePage::urlChanged, this, [this, popup](const QUrl& url) {
            if (m_onLinkClicked && !url.isEmpty())
                m_onLinkClicked(url);
            popup->deleteLater();
        });
        return popup;
    }

private:
    std::function<void(const QUrl&)> m_onLinkClicked;
};

} // namespace

class WebViewEngine : public QObject, public WebViewPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID KT9_WEBVIEW_PLUGIN_IID)
    Q_INTERFACES(WebViewPlugin)
public:
    QWidget* createView(QWidget* parent, std::function<void(const QUrl&)> onLinkClicked) override
    {
        auto* view = new QWebEngineView(parent);
        view->setContextMenuPolicy(Qt::NoContextMenu);
        view->setPage(new DelegatingPage(std::move(onLinkClicked), view));
        return view;
    }

    void load(QWidget* view, const QUrl& url) override
    {
        if (auto* web = qobject_cast<QWebEngineView*>(view))
            web->load(url);
    }
};

#include "webviewengine.moc"
