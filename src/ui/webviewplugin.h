#pragma once
// The web engine lives in a plugin loaded on first use: linking it into the
// program would double the memory of a window that never opens a remote page.

#include <QUrl>
#include <QtPlugin>

#include <functional>

class QWidget;

/// The only addresses a remote page may be loaded from or hand to the
/// desktop browser: the desktop opens any scheme it is given, a local file
/// or a program's handler too.
inline bool isWebAddress(const QUrl& url)
{
    return url.isValid() && !url.isRelative() &&
           (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

class WebViewPlugin {
public:
    virtual ~WebViewPlugin() = default;
    /// A web view without a context menu; every link the user follows with a
    /// click or a key, to a web address, is handed to `onLinkClicked` instead
    /// of being loaded in the view. Windows a page opens by itself, and any
    /// other scheme, are refused, each refusal told to `onRefused` (the
    /// plugin has no log of its own); the view loads only web addresses.
    virtual QWidget* createView(QWidget* parent, std::function<void(const QUrl&)> onLinkClicked,
                                std::function<void(const QString&)> onRefused) = 0;
    virtual void load(QWidget* view, const QUrl& url) = 0;
};

#define KT9_WEBVIEW_PLUGIN_IID "org.vex.kt9.WebViewPlugin/2"
Q_DECLARE_INTERFACE(WebViewPlugin, KT9_WEBVIEW_PLUGIN_IID)
