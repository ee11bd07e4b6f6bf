#include "ui/helpview.h"

#include <QFileInfo>

namespace {
// One look for every help document; the documents themselves carry no style.
const char* const kDocumentStyle = "body { color: #26292d; font-size: 12px; }"
                                   "h1 { color: #07769c; font-size: 16px; font-weight: bold; margin: 0 0 6px 0; }"
                                   "h2 { color: #07769c; font-size: 13px; font-weight: bold; margin: 10px 0 4px 0; }"
                                   "p, li { margin-top: 3px; margin-bottom: 3px; }"
                                   "a { color: #0ba3d4; }"
                                   ".note { color: #c65f00; }"
                                   "code { font-family: monospace; }";
} // namespace

HelpView::HelpView(QWidget* parent) : QTextBrowser(parent)
{
    setObjectName(QStringLiteral("HelpView"));
    setFocusPolicy(Qt::NoFocus);
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
    setContextMenuPolicy(Qt::NoContextMenu);
    document()->setDefaultStyleSheet(QString::fromLatin1(kDocumentStyle));
    document()->setDocumentMargin(10);
    // The view is narrow; the default 40-pixel list indent wastes a sixth of it.
    document()->setIndentWidth(14);
    QPalette p = palette();
    p.setColor(QPalette::Base, QColor(252, 252, 253));
    p.setColor(QPalette::Text, QColor(38, 41, 45));
    setPalette(p);
    connect(this, &QTextBrowser::anchorClicked, this, &HelpView::onAnchorClicked);
}

void HelpView::showDocument(const QString& path)
{
    const QUrl url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    m_path = path;
    // setSource() ignores the address it shows already, and showHtml() keeps
    // that address, so the same document is reloaded explicitly: after a
    // message, and after the document update replaced the file.
    if (source() == url)
        reload();
    else
        setSource(url, QTextDocument::HtmlResource);
}

void HelpView::showHtml(const QString& html)
{
    m_path.clear();
    setHtml(html);
}

void HelpView::onAnchorClicked(const QUrl& url)
{
    // A jump inside the document stays here; everything else belongs to
    // the desktop's browser.
    const QUrl target = url.adjusted(QUrl::RemoveFragment);
    if (url.hasFragment() && (target.isEmpty() || target == source().adjusted(QUrl::RemoveFragment))) {
        scrollToAnchor(url.fragment());
        return;
    }
    emit linkClicked(source().isValid() ? source().resolved(url) : url);
}
