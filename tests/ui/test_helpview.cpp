// The help view: local documents, messages, and where links go.
#include "ui/helpview.h"

#include <QFile>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>

#include <gtest/gtest.h>

namespace {

// Writes `text` to `path`, replacing what was there; if the file won't open, ASSERT fails the test
// and returns only from this helper, so the caller goes on.
void writeFile(const QString& path, const QByteArray& text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

// Each test gets a fresh directory holding a.html and b.html; the tests load and reload these by
// path.
class HelpViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // a.html holds one link of each kind: a relative file, an in-page anchor "#end", and an
        // absolute web address. The tests click each by its text.
        writeFile(m_dir.filePath("a.html"),
                  "<html><body><h1>Alpha</h1><p><a href=\"b.html\">next</a> <a href=\"#end\">jump</a> "
                  "<a href=\"https://example.invalid/x\">web</a></p><p><a name=\"end\">End</a></p></body></html>");
        writeFile(m_dir.filePath("b.html"), "<html><body><h1>Beta</h1></body></html>");
    }

    // Clicks the first occurrence of `text` in the view.
    void clickText(HelpView& view, const QString& text)
    {
        const QTextCursor found = view.document()->find(text);
        ASSERT_FALSE(found.isNull()) << text.toStdString();
        QTextCursor at(view.document());
        // One character into the match, so the click lands inside the link's text and not on its
        // border with the text before it.
        at.setPosition(found.selectionStart() + 1);
        // cursorRect is in viewport coordinates, which matches the click sent to viewport().
        const QPoint p = view.cursorRect(at).center();
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, p);
    }

    QTemporaryDir m_dir;
};

TEST_F(HelpViewTest, ShowsDocumentsAndMessagesAndReloadsTheSameDocument)
{
    HelpView view;
    EXPECT_EQ(view.objectName(), "HelpView");
    EXPECT_EQ(view.focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(view.toPlainText().isEmpty());

    view.showDocument(m_dir.filePath("a.html"));
    EXPECT_TRUE(view.toPlainText().contains("Alpha"));
    EXPECT_EQ(view.documentPath(), m_dir.filePath("a.html"));

    // A message clears the document path, so showing a.html again afterwards must load it anew.
    view.showHtml("<b>Can't find help page :</b><br />/x/y.html");
    EXPECT_TRUE(view.toPlainText().startsWith("Can't find help page :"));
    EXPECT_TRUE(view.documentPath().isEmpty());

    // The same document again after a message, and again after it changed.
    view.showDocument(m_dir.filePath("a.html"));
    EXPECT_TRUE(view.toPlainText().contains("Alpha"));
    // Same path, new content: the check after the next showDocument proves the file is read again.
    writeFile(m_dir.filePath("a.html"), "<html><body><h1>Alpha two</h1></body></html>");
    view.showDocument(m_dir.filePath("a.html"));
    EXPECT_TRUE(view.toPlainText().contains("Alpha two"));
}

TEST_F(HelpViewTest, LinksGoOutResolvedAndInPageJumpsStay)
{
    HelpView view;
    view.resize(240, 120);
    // Shown and exposed first, so text has laid-out positions for the clicks to hit.
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.showDocument(m_dir.filePath("a.html"));
    QSignalSpy links(&view, &HelpView::linkClicked);

    clickText(view, "next");
    ASSERT_EQ(links.count(), 1);
    // The relative "b.html" arrives resolved against a.html's directory, as a local file URL.
    EXPECT_EQ(links.at(0).at(0).toUrl(), QUrl::fromLocalFile(m_dir.filePath("b.html")));
    EXPECT_TRUE(view.toPlainText().contains("Alpha")) << "the view itself does not follow links";

    clickText(view, "web");
    ASSERT_EQ(links.count(), 2);
    EXPECT_EQ(links.at(1).at(0).toUrl(), QUrl("https://example.invalid/x"));

    clickText(view, "jump");
    EXPECT_EQ(links.count(), 2) << "a jump inside the document opens no browser";
}

} // namespace
