#pragma once
// A page with a row of sub-page tab buttons, a page area in which one
// sub-page is visible, and a help view. Tab containers and their sub-pages
// are both built on it.
//
//   +---------------------------------------------+
//   | [<]  tab  tab  tab  ...                [>]  |  tab strip (kinds > 13)
//   +---------------------------------------------+
//   | help view | page area "pageCur"             |  body "content"
//   +---------------------------------------------+

#include "pages/qtabpage.h"
#include "ui/tabstrip.h"

#include <QRect>
#include <QSize>
#include <QTimer>
#include <QUrl>

#include <array>
#include <vector>

class HelpView;
class QGridLayout;
class QHBoxLayout;
class QVBoxLayout;
class qHtmlHelper;
class qImageButton;
class qPageButton;

class qPageTemplate : public qTabPage {
    Q_OBJECT
public:
    /// Height of the page area of a container (kinds above 14).
    static constexpr int kPageAreaHeight = 448;
    static constexpr int kScrollMs = TabStrip::kScrollMs;
    static constexpr int kTickMs = 500;

    /// `helpWidth` is the help view's width (0: no room for it); with
    /// `helpOnRight` non-zero the help view follows the page area.
    qPageTemplate(QWidget* parent, int helpWidth, int helpOnRight, int kind);
    ~qPageTemplate() override;

    void writePage() override {}
    void enterPage() override;
    void leavePage() override;

    /// Stores the title and tab images; the help key (whatsThis) is
    /// `helpKey`, or the title when that is empty.
    void setTitle(const QString& title, const QString* tabImages, const QString& helpKey);
    /// Connects every VexSpinBox / VexDoubleSpinBox descendant to the
    /// page's value-changed slots.
    void hookUpSpinBoxes();
    /// Gives every spin box below `widget` the catalogue's style `style`
    /// (0 blue, 1 and 2 black); any other value changes nothing.
    static void setSpinBoxStyle(QWidget* widget, int style);
    /// Places the buttons of the current screen.
    void layoutStrip();

    int pageKind() const { return m_pageKind; }
    int subPageCount() const { return static_cast<int>(m_subPages.size()); }
    qPageTemplate* subPage(int index) const;
    int currentSubPage() const { return m_currentSubPage; }
    qPageButton* tabButton(int index) const { return m_strip->button(index); }
    int buttonsPerScreen() const { return m_strip->buttonsPerRow(); }
    int currentScreen() const { return m_strip->currentRow(); }
    int lastScreen() const { return m_strip->lastRow(); }
    QSize tabButtonSize() const { return m_strip->buttonSize(); }
    QRect pageRect() const { return m_pageRect; }
    /// Parent of the sub-pages; a content page puts its form here.
    QWidget* pageArea() const { return m_pageCur; }
    /// The help view; a page without help width makes it on first request.
    HelpView* helpView() const;
    /// The strip widget between the scroll buttons (nullptr without a strip).
    TabStrip* tabStrip() const { return m_stripBuilt ? m_strip : nullptr; }
    QWidget* tabStripContainer() const { return m_stripContainer; }
    qImageButton* scrollUpButton() const { return m_strip->scrollUpButton(); }
    qImageButton* scrollDownButton() const { return m_strip->scrollDownButton(); }
    QTimer* tickTimer() { return &m_tickTimer; }
    qHtmlHelper* htmlHelper() const { return m_htmlHelper; }
    bool isScrolling() const { return m_strip->isScrolling(); }

    /// The document showHtmlHelp(key) opens: the language's, else the
    /// "en_US" one, else (missing) the language's path.
    QString helpDocumentPath(const QString& key) const;
    /// The tip text showToolTip(key) shows (empty when there is none).
    QString tipText(const QString& key) const;

    /// Next index into the theme's sub-page tab table for kinds below 14.
    static int subPageTabCounter();

signals:
    void signal_AddPage(int index);
    void signal_DelPage(int index);
    void signal_PageTick();
    void signal_EnterSubPage();
    void signal_LeaveSubPage();
    void showNextPage();
    void showPreviousPage();
    void showFirstPage();

public slots:
    void scrollPageUp();
    void scrollPageDown();
    void scrollFinished();
    void focusPage(int index);
    void showPage(int index);
    void addTabPage(qPageTemplate* page, int index);
    void addTabPage(qPageTemplate* page) { addTabPage(page, -1); }
    void removePage(int index);
    void showToolTip(const QString& key);
    void showHtmlHelp(const QString& key);
    void onOpenUrl(const QUrl& url);

protected:
    /// Shows the first sub-page anew: the one shown before is hidden (its
    /// leave hook ran when the tab was left) and focusPage(0) runs.
    void showFirstSubPageAgain();
    /// Enter and leave hooks of containers that pass them to the sub-page
    /// shown now.
    void enterCurrentSubPage();
    void leaveCurrentSubPage();
    void loadEverySubPage();
    void clearEverySubPage();

    qHtmlHelper* m_htmlHelper = nullptr;

private:
    void buildTabStrip();
    /// Shows the sub-page strip only with two or more sub-pages.
    void showStripIfNeeded();
    /// before + language + after in the per-user doc tree, then the installed
    /// one, then the same with "en_US"; the installed path in the page's
    /// language when none exists.
    QString localisedPath(const QString& before, const QString& after) const;
    QString currentFolder() const;

    HelpView* m_helpView = nullptr;
    // A page without help width never shows its help view, and a text
    // browser is most of what such a page's frame costs in memory: this
    // empty widget holds the view's place in the body until it is asked for.
    QWidget* m_helpSlot = nullptr;
    // The sub-pages' tab buttons, in the order of m_subPages. A page
    // without a visible strip keeps one too, unsized, so the tab bookkeeping
    // is the same for every kind.
    TabStrip* m_strip = nullptr;
    bool m_stripBuilt = false;
    std::vector<qPageTemplate*> m_subPages;
    int m_currentSubPage = -1;
    QRect m_pageRect;
    int m_helpWidth = 0;
    int m_pageKind = 0;
    QWidget* m_pageCur = nullptr;
    QTimer m_tickTimer;
    QVBoxLayout* m_root = nullptr;
    QGridLayout* m_header = nullptr;
    QWidget* m_stripContainer = nullptr;
    bool m_stripHidden = false; // the help view and page area have taken the strip's room
    QWidget* m_headerFiller = nullptr;
    std::array<QWidget*, 2> m_sideBorders{}; // left and right frame sides, when the kind has them
    QHBoxLayout* m_body = nullptr;
    std::array<QString, 3> m_tabLabelStyles;
};
