#pragma once
// The help view beside a page: shows local HTML help documents and hands
// every link to the desktop's browser. A text browser rather than a web
// engine, so the view is light, on screen at once and a document opens in
// well under a frame; the help documents are plain HTML with images.

#include <QTextBrowser>
#include <QUrl>

class HelpView : public QTextBrowser {
    Q_OBJECT
public:
    explicit HelpView(QWidget* parent = nullptr);

    /// Opens a local HTML document (also when it is the one shown already,
    /// so an updated file is read again).
    void showDocument(const QString& path);
    /// Shows an HTML text instead of a document.
    void showHtml(const QString& html);
    /// The document file shown now, or an empty string.
    QString documentPath() const { return m_path; }

signals:
    /// A link was clicked; the address is absolute (relative links are
    /// resolved against the document).
    void linkClicked(const QUrl& url);

private:
    void onAnchorClicked(const QUrl& url);

    QString m_path;
};
