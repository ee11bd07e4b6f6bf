#include "ui/webviewplugin.h"

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace {

// Pages from the server are shown, never browsed: a followed link leaves
// for the desktop browser, and the view stays on the page it was given.
// A page may send nothing to the desktop on its own: only a link the user
// clicked, to a web address, goes there.
class DelegatingPage : public QWebEnginePage {
public:
    DelegatingPage(std::function<void(const QUrl&)> onLinkClicked, std::function<void(const QString&)> onRefused,
                   QObject* parent)
        : QWebEnginePage(parent), m_onLinkClicked(std::move(onLinkClicked)), m_onRefused(std::move(onRefused))
    {
        // Without this the engine hands an unknown scheme a click led to
        // straight to the desktop, past this page.
        settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
        connect(this, &QWebEnginePage::newWindowRequested, this, &DelegatingPage::onNewWindow);
    }

    /// The user pressed a button or a key in the view: the next followed
    /// link is theirs.
    void noteUserInput() { m_userInput = true; }
    /// A new page from the program: a press on the old one counts no more.
    void forgetUserInput() { m_userInput = false; }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override
    {
        if (type == NavigationTypeLinkClicked) {
            // A script can follow a link too; only one after the user's own
            // input leaves for the browser.
            const bool byUser = std::exchange(m_userInput, false);
            if (byUser)
                forward(url);
            else
                refuse(QStringLiteral("link to \"%1\" followed without a click, ignored").arg(url.toString()));
            return false;
        }
        if (isMainFrame && !isWebAddress(url)) {
            refuse(QStringLiteral("refused to load \"%1\": not a web address").arg(url.toString()));
            return false;
        }
        return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
    }

    // Target="_blank" links and window.open come to onNewWindow with their
    // address; no page is made for them.
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }

private:
    void onNewWindow(QWebEngineNewWindowRequest& request)
    {
        const QUrl url = request.requestedUrl();
        if (!request.isUserInitiated()) {
            refuse(QStringLiteral("the page opened a window to \"%1\" by itself, ignored").arg(url.toString()));
            return;
        }
        m_userInput = false;
        forward(url);
    }

    void forward(const QUrl& url)
    {
        if (!isWebAddress(url)) {
            refuse(QStringLiteral("link to \"%1\" is not a web address, ignored").arg(url.toString()));
            return;
        }
        if (m_onLinkClicked)
            m_onLinkClicked(url);
    }

    void refuse(const QString& what)
    {
        if (m_onRefused)
            m_onRefused(what);
    }

    std::function<void(const QUrl&)> m_onLinkClicked;
    std::function<void(const QString&)> m_onRefused;
    bool m_userInput = false;
};

// The engine draws into a child widget it makes (and remakes) itself; the
// user's presses reach that child, so the view watches its children.
class InputWatcher : public QObject {
public:
    InputWatcher(QWebEngineView* view, DelegatingPage* page) : QObject(view), m_page(page)
    {
        view->installEventFilter(this);
        for (QObject* child : view->children())
            child->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::ChildAdded: static_cast<QChildEvent*>(event)->child()->installEventFilter(this); break;
        case QEvent::MouseButtonPress:
        case QEvent::KeyPress:
        case QEvent::TouchBegin:
            if (m_page)
                m_page->noteUserInput();
            break;
        default: break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<DelegatingPage> m_page;
};

} // namespace

class WebViewEngine : public QObject, public WebViewPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID KT9_WEBVIEW_PLUGIN_IID)
    Q_INTERFACES(WebViewPlugin)
public:
    QWidget* createView(QWidget* parent, std::function<void(const QUrl&)> onLinkClicked,
                        std::function<void(const QString&)> onRefused) override
    {
        auto* view = new QWebEngineView(parent);
        view->setContextMenuPolicy(Qt::NoContextMenu);
        auto* page = new DelegatingPage(std::move(onLinkClicked), std::move(onRefused), view);
        view->setPage(page);
        new InputWatcher(view, page);
        return view;
    }

    void load(QWidget* view, const QUrl& url) override
    {
        // WebPane says why; here only the last guard.
        if (!isWebAddress(url))
            return;
        if (auto* web = qobject_cast<QWebEngineView*>(view)) {
            if (auto* page = dynamic_cast<DelegatingPage*>(web->page()))
                page->forgetUserInput();
            web->load(url);
        }
    }
};

#include "webviewengine.moc"
