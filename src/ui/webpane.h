#pragma once
// A page area that shows plain texts in a light text browser and opens a
// web view only when a remote address must be shown. The web engine is a
// plugin loaded then; where it cannot be loaded the address is offered as a
// link for the desktop browser instead.

#include <QUrl>
#include <QWidget>

class QStackedLayout;
class QTextBrowser;
class WebViewPlugin;

class WebPane : public QWidget {
    Q_OBJECT
public:
    explicit WebPane(QWidget* parent = nullptr);

    /// Shows `html` (or plain text) without the web engine.
    void setText(const QString& html);
    /// Shows the remote page, creating the web view on the first call; an
    /// address that is not http or https is refused with a message.
    void load(const QUrl& url);

    /// The web view, or null until the first remote page.
    QWidget* webView() const { return m_web; }
    QTextBrowser* textView() const { return m_text; }
    /// The address last loaded.
    QUrl address() const { return m_address; }

    /// The loaded plugin, or null when it cannot be found or loaded (the
    /// reason is logged once).
    static WebViewPlugin* plugin();

signals:
    /// The user followed a link to a web address; nothing is loaded in the pane.
    void linkClicked(const QUrl& url);

private:
    void followLink(const QUrl& url);

    QStackedLayout* m_stack = nullptr;
    QTextBrowser* m_text = nullptr;
    QWidget* m_web = nullptr;
    QUrl m_address;
};
