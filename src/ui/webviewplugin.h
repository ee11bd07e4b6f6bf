#pragma once
// The web engine lives in a plugin loaded on first use: linking it into the
// program would double the memory of a window that never opens a remote page.

#include <QtPlugin>

#include <functional>

class QUrl;
class QWidget;

class WebViewPlugin {
public:
    virtual ~WebViewPlugin() = default;
    /// A web view without a context menu; every link the user follows is
    /// handed to `onLinkClicked` instead of being loaded in the view.
    virtual QWidget* createView(QWidget* parent, std::function<void(const QUrl&)> onLinkClicked) = 0;
    virtual void load(QWidget* view, const QUrl& url) = 0;
};

#define KT9_WEBVIEW_PLUGIN_IID "org.vex.kt9.WebViewPlugin/1"
Q_DECLARE_INTERFACE(WebViewPlugin, KT9_WEBVIEW_PLUGIN_IID)
