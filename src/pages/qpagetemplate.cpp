/*
 * Lays out a page as a header holding a tab strip, then a body with a help place beside the page
 * area, and for kinds 19 and 21 a painted frame around them. Sub-pages added with addTabPage get a
 * tab button, move into the page area and are hidden. focusPage then shows one at a time: it marks
 * the tab, swaps the current page through the leave and enter hooks, and loads the help document
 * for the page's key. Hover keys resolve to help documents and tip files under the help folder,
 * per current sub-page and language. Entering starts a tick timer that leaving stops.
 */
#include "pages/qpagetemplate.h"

#include "config/docfolders.h"
#include "debug/log.h"
#include "pages/qhtmlhelper.h"
#include "ui/helpview.h"
#include "ui/qimagebutton.h"
#include "ui/qpagebutton.h"
#include "ui/qresources.h"
#include "ui/setbackgroundimage.h"
#include "ui/vexspinbox.h"

#include <QCursor>
#include <QDesktopServices>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QPalette>
#include <QSpinBox>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString kResPrefix = QStringLiteral(":/Utility/res/");
const QString kParameterBackground = QStringLiteral("parameter_background_stelvar.png");
const QString kBodyBackground = QStringLiteral("subpage_body_content_stelvar.png");

// Hands out the theme's sub-page tab triples in creation order, process-wide.
int g_tabCounter = 0;
// g_tabCounter goes back to 0 once it passes this limit, so its values run from 0 to 12.
constexpr int kTabCounterLimit = 12;

QString catalogueImage(qResources::Image image)
{
    const qResources* res = qResources::instance();
    return res ? res->image(image) : QString();
}

bool hasFrameBorders(int kind)
{
    // Only these two kinds get the side and bottom border widgets and the painted top filler.
    return kind == 19 || kind == 21;
}

bool getsPageStyle(int kind)
{
    static const int styled[] = {16, 18, 20, 24, 26, 28, 29};
    // Kinds below 14 and the listed ones get the sub-page style sheet in addTabPage; every other
    // kind keeps its own look.
    return kind < 14 || std::find(std::begin(styled), std::end(styled), kind) != std::end(styled);
}

// The look of a sub-page: its background image on every widget but the ones
// that draw their own surface, and the group box frame of the product.
QString pageStyleSheet(const QString& image, bool parameterBackground)
{
    // The parameter list lacks widget_2 and widget_7, so those keep the page picture, while QFrame
    // is cleared instead.
    const QStringList named = parameterBackground
                                  ? QStringList{"widget_12", "widget_3", "widget_4", "widget_5", "widget_6", "widget"}
                                  : QStringList{"widget_12", "widget_2", "widget_3", "widget_4",
                                                "widget_5",  "widget_6", "widget_7", "widget"};
    QStringList cleared;
    for (const QString& name : named)
        cleared << QStringLiteral("QWidget#") + name;
    cleared << "QLabel"
            << "QGroupBox"
            << "QTabWidget"
            << "QPushButton"
            << "QGroupBox *"
            << "QTabWidget *";
    if (parameterBackground)
        cleared << "QFrame";
    // An empty image name gives an empty url(), the same value the clearing rule uses, so that
    // sheet carries no picture, only the layout rules.
    const QString url = image.isEmpty() ? QString() : kResPrefix + image;
    // The clearing rules follow the QWidget rule so that the listed widgets lose the picture the
    // QWidget rule gives every widget.
    return QStringLiteral("QWidget {background-image:url(") + url +
           QStringLiteral(");background-repeat:no-repeat;}\n") + cleared.join(QStringLiteral(",\n")) +
           QStringLiteral(" {background-image:url();}\n") +
           QStringLiteral(
               "QGroupBox {border:1px solid lightgray;border-radius:5px;margin-top: 10px;font: bold 12px;}\n") +
           QStringLiteral("QGroupBox::title {top: -7px; left: 8px;color:rgb(198,95,0);}");
}

} // namespace

qPageTemplate::qPageTemplate(QWidget* parent, int helpWidth, int helpOnRight, int kind)
    : qTabPage(parent), m_helpWidth(helpWidth), m_pageKind(kind)
{
    // Help documents and tips are looked up under this folder; see helpDocumentPath and tipText.
    m_helpFolder = QStringLiteral("doc");
    if (const qResources* res = qResources::instance()) {
        // Three label styles, handed to every tab button through data() in addTabPage.
        m_tabLabelStyles = {res->labelStyle(qResources::LabelWhite), res->labelStyle(qResources::LabelBlue),
                            res->labelStyle(qResources::LabelHeading)};
    }

    // The root stacks the header (strip row over a filler row) above the body; a framed page gets
    // a bottom border added below the body further down.
    m_root = new QVBoxLayout(this);
    m_root->setSpacing(0);
    m_root->setContentsMargins(0, 0, 0, 0);
    m_header = new QGridLayout;
    m_header->setSpacing(0);
    m_header->setContentsMargins(0, 0, 0, 0);
    m_root->addLayout(m_header);
    m_stripContainer = new QWidget(this);
    m_headerFiller = new QWidget(this);
    m_header->addWidget(m_stripContainer, 0, 0);
    m_header->addWidget(m_headerFiller, 1, 0);
    m_body = new QHBoxLayout;
    m_body->setSpacing(0);
    m_body->setContentsMargins(0, 0, 0, 0);
    m_body->setObjectName(QStringLiteral("content"));
    m_root->addLayout(m_body);

    m_pageCur = new QWidget(this);
    m_pageCur->setObjectName(QStringLiteral("pageCur"));
    // With a help width the real view is made now; otherwise a placeholder keeps its place and
    // helpView() swaps in a view on first use.
    QWidget* helpPlace = nullptr;
    if (helpWidth != 0)
        helpPlace = m_helpView = new HelpView(this);
    else
        helpPlace = m_helpSlot = new QWidget(this);

    const bool borders = hasFrameBorders(kind);
    if (borders) {
        // Whatever the frame's parts leave uncovered (the strip row is
        // narrower than the frame) shows the frame's colour, not the white
        // of the window's page area behind it.
        const QImage edge = loadThemePixmap(catalogueImage(qResources::SubpageBorderLeft)).toImage();
        if (!edge.isNull()) {
            QPalette framePalette = palette();
            // The colour is sampled at the middle of the left border image's first column, e.g.
            // pixel (0, 300) for an image 600 high.
            framePalette.setColor(QPalette::Window, edge.pixelColor(0, edge.height() / 2));
            setPalette(framePalette);
            setAutoFillBackground(true);
        }
        // The page area may be taller than its page (the strip's room, when
        // hidden, goes to it); the rest is the page's own work-area colour.
        m_pageCur->setStyleSheet(QStringLiteral("#pageCur {background-color: rgb(246, 247, 248);}"));
        auto* left = new QWidget(this);
        left->setObjectName(QStringLiteral("borderLeft"));
        setBackgroundImage(left, catalogueImage(qResources::SubpageBorderLeft));
        m_body->addWidget(left);
        m_sideBorders[0] = left;
    }
    // helpOnRight 0 puts the help place left of the page area; any other value puts it right.
    if (helpOnRight == 0) {
        m_body->addWidget(helpPlace);
        m_body->addWidget(m_pageCur);
    } else {
        m_body->addWidget(m_pageCur);
        m_body->addWidget(helpPlace);
    }
    if (borders) {
        auto* right = new QWidget(this);
        right->setObjectName(QStringLiteral("borderRight"));
        setBackgroundImage(right, catalogueImage(qResources::SubpageBorderRight));
        m_body->addWidget(right);
        m_sideBorders[1] = right;
        auto* bottom = new QWidget(this);
        bottom->setObjectName(QStringLiteral("borderBottom"));
        setBackgroundImage(bottom, catalogueImage(qResources::SubpageBorderBottom));
        m_root->addWidget(bottom);
        setBackgroundImage(m_headerFiller, catalogueImage(qResources::SubpageBorderTop));
    } else {
        // Unpainted, the filler only separates; it takes no room.
        m_headerFiller->setFixedHeight(0);
    }

    const QSize border = logicalSize(loadThemePixmap(catalogueImage(qResources::SubpageBorderLeft)));
    // The help place is helpWidth wide, so 0 makes the placeholder take no width, and it is as
    // tall as the left border image.
    helpPlace->setFixedSize(helpWidth, border.height());
    if (m_helpView)
        connect(m_helpView, &HelpView::linkClicked, this, &qPageTemplate::onOpenUrl);

    // Kinds above 13, or a page with help, get the strip with scroll buttons. The rest get a
    // zero-size hidden strip, so m_strip is set either way and addTabPage can still add buttons to
    // it.
    if (kind > 13 || helpWidth != 0) {
        buildTabStrip();
    } else {
        // No room for a strip: its tabs, should a page of this kind get
        // any, go one to a row.
        m_strip = new TabStrip(m_stripContainer);
        m_strip->setFixedSize(0, 0);
        m_stripContainer->hide();
    }

    // Timeouts are passed on as signal_PageTick; enterPage starts the timer and leavePage stops
    // it.
    connect(&m_tickTimer, &QTimer::timeout, this, &qPageTemplate::signal_PageTick);
}

qPageTemplate::~qPageTemplate() = default;

HelpView* qPageTemplate::helpView() const
{
    if (m_helpView)
        return m_helpView;
    // The const_cast lets a const caller trigger the one-time swap, which changes members and the
    // layout.
    auto* self = const_cast<qPageTemplate*>(this);
    auto* view = new HelpView(self);
    // The placeholder's minimum size is what its setFixedSize in the constructor set: helpWidth by
    // the border height.
    view->setFixedSize(m_helpSlot->minimumSize());
    connect(view, &HelpView::linkClicked, self, &qPageTemplate::onOpenUrl);
    const bool shown = m_helpSlot->isVisible();
    // replaceWidget returns the layout item that held the placeholder, deleted here; the
    // placeholder widget itself is deleted on the next line.
    delete m_body->replaceWidget(m_helpSlot, view);
    delete m_helpSlot;
    self->m_helpSlot = nullptr;
    self->m_helpView = view;
    // A child made after its parent is shown stays hidden until shown, so the view copies the
    // placeholder's visibility.
    if (shown)
        view->show();
    return view;
}

void qPageTemplate::buildTabStrip()
{
    auto* scrollUp = new qImageButton(m_stripContainer);
    scrollUp->setImages(catalogueImage(qResources::SubpageScrollUpNormal),
                        catalogueImage(qResources::SubpageScrollUpHover),
                        catalogueImage(qResources::SubpageScrollUpPressed));
    auto* scrollDown = new qImageButton(m_stripContainer);
    scrollDown->setImages(catalogueImage(qResources::SubpageScrollDownNormal),
                          catalogueImage(qResources::SubpageScrollDownHover),
                          catalogueImage(qResources::SubpageScrollDownPressed));

    setBackgroundImage(m_stripContainer, catalogueImage(qResources::SubtabBackground), true);
    m_strip = new TabStrip(m_stripContainer);
    // The strip gets the container's width less both scroll buttons (never below 0) and the up
    // button's height.
    m_strip->setFixedSize(std::max(0, m_stripContainer->width() - scrollDown->width() - scrollUp->width()),
                          scrollUp->sizeHint().height());
    m_strip->setScrollButtons(scrollUp, scrollDown);
    m_stripBuilt = true;
    auto* grid = new QGridLayout(m_stripContainer);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    grid->addWidget(scrollUp, 0, 0);
    grid->addWidget(m_strip, 0, 1);
    grid->addWidget(scrollDown, 0, 2);

    // The page area is the container width less the help width. Its height is kPageAreaHeight for
    // kinds above 14; other kinds lose the strip row and twice the filler, e.g. 500 - 30 - 2*5 =
    // 460.
    const int width = m_stripContainer->width() - m_helpWidth;
    const int fillerHeight = std::max(0, m_headerFiller->sizeHint().height());
    const int height =
        m_pageKind > 14 ? kPageAreaHeight : kPageAreaHeight - scrollUp->sizeHint().height() - 2 * fillerHeight;
    m_pageCur->setFixedSize(std::max(0, width), std::max(0, height));
    m_pageRect = QRect(0, 0, m_pageCur->width(), m_pageCur->height());
    // The container stays hidden until showStripIfNeeded sees two or more tabs.
    m_stripContainer->hide();
}

void qPageTemplate::showStripIfNeeded()
{
    const bool visible = m_strip->count() > 1;
    m_stripContainer->setVisible(visible);
    // Heights change only for a built strip and only when visibility flips; visible ==
    // !m_stripHidden means nothing changed.
    if (!m_stripBuilt || visible == !m_stripHidden)
        return;
    // While the strip is hidden its room goes to the help view and the page
    // area, so the container leaves no empty band at its foot.
    const int delta = m_stripContainer->height() * (visible ? -1 : 1);
    QWidget* help = m_helpView ? static_cast<QWidget*>(m_helpView) : m_helpSlot;
    help->setFixedHeight(help->height() + delta);
    m_pageCur->setFixedHeight(m_pageCur->height() + delta);
    // The frame's sides run the full height of the body, or it shows a gap.
    for (QWidget* side : m_sideBorders) {
        if (side)
            side->setFixedHeight(side->height() + delta);
    }
    m_stripHidden = !visible;
}

void qPageTemplate::setTitle(const QString& title, const QString* tabImages, const QString& helpKey)
{
    m_title = title;
    m_tabImages = tabImages;
    // The help key defaults to the title. Only the pointer to the tab images is kept, so the array
    // it points to must outlive the page.
    setWhatsThis(helpKey.isEmpty() ? title : helpKey);
}

void qPageTemplate::hookUpSpinBoxes()
{
    // Qt::UniqueConnection lets this run again after widgets are added, without connecting any box
    // twice.
    for (VexSpinBox* box : findChildren<VexSpinBox*>())
        connect(box, &QSpinBox::valueChanged, this, &qTabPage::onVexSpinBoxValueChanged, Qt::UniqueConnection);
    for (VexDoubleSpinBox* box : findChildren<VexDoubleSpinBox*>())
        connect(box, &QDoubleSpinBox::valueChanged, this, &qTabPage::onVexDoubleSpinBoxValueChanged,
                Qt::UniqueConnection);
}

void qPageTemplate::setSpinBoxStyle(QWidget* widget, int style)
{
    const qResources* res = qResources::instance();
    // Only styles 0 to 2 are applied; any other style, a null widget or a missing catalogue does
    // nothing.
    if (!widget || !res || style < 0 || style > 2)
        return;
    const QString sheet = res->spinBoxStyle(style);
    for (QSpinBox* box : widget->findChildren<QSpinBox*>())
        box->setStyleSheet(sheet);
}

qPageTemplate* qPageTemplate::subPage(int index) const
{
    // Out-of-range indexes, including -1 for no current page, give null, which the hooks below
    // rely on.
    return index >= 0 && index < subPageCount() ? m_subPages[index] : nullptr;
}

int qPageTemplate::subPageTabCounter()
{
    return g_tabCounter;
}

void qPageTemplate::addTabPage(qPageTemplate* page, int index)
{
    if (!page)
        return;
    // The button is numbered with the strip's count at this point, which is its position only when
    // it is appended.
    auto* button = new qPageButton(m_strip, m_strip->count());
    connect(button, &qPageButton::click, this, &qPageTemplate::focusPage);

    // Images: kind 29 the table's last triple; below 14 the table in
    // creation order; every other kind the first tab look.
    const qResources* res = qResources::instance();
    const QString* images = nullptr;
    const int kind = page->pageKind();
    if (res) {
        const int count = res->subPageTabCount();
        if (kind == 29) {
            images = res->subPageTabImages(count - 1);
        } else if (kind < 14) {
            // The counter runs to 12 while the table has ten triples; the
            // rest start the table over.
            images = count > 0 ? res->subPageTabImages(g_tabCounter % count) : nullptr;
            if (++g_tabCounter > kTabCounterLimit)
                g_tabCounter = 0;
        } else {
            images = res->imageTriple(qResources::SubpageTabItemNormal);
        }
    }
    // Without a catalogue or a triple, the button is left without setup.
    if (images)
        button->setup(page->pageTitle(), m_tabLabelStyles.data(), images, page->tabImages());

    if (kel::DevIo* io = devIo())
        io->addListener(page);

    // A page made inside the container has its widgets in the focus chain
    // ahead of the tab just made; loose for a moment, it rejoins the chain
    // after it, so Tab meets the tabs, drawn above the pages, first.
    if (page->parentWidget() && page->window() == window())
        page->setParent(nullptr);
    // Every sub-page goes into the page area at m_pageRect, which only buildTabStrip sets.
    page->setParent(m_pageCur);
    page->setGeometry(m_pageRect);
    if (getsPageStyle(kind)) {
        // Kinds above 13 use the parameter background and take the picture's full size; the others
        // keep its width but take their own preferred height.
        const bool parameter = kind > 13;
        const QString image = parameter ? kParameterBackground : kBodyBackground;
        // The rules that shape the page apply at once; the picture, the
        // largest thing a page holds, is decoded when the page first shows.
        page->setStyleSheet(pageStyleSheet(QString(), parameter));
        setStyleSheetWhenShown(page, pageStyleSheet(image, parameter));
        const QSize imageSize = themeImageSize(kResPrefix + image);
        page->setFixedSize(parameter ? imageSize : QSize(imageSize.width(), page->sizeHint().height()));
    }
    // A new page always starts hidden; only showPage shows one.
    page->hide();

    // An index out of range, including -1, appends. An insert at or before the current page moves
    // m_currentSubPage along, so the same page stays current: current 2, insert at 1, current
    // becomes 3.
    if (index < 0 || index >= subPageCount()) {
        m_strip->addButton(button);
        m_subPages.push_back(page);
    } else {
        m_strip->insertButton(button, index);
        m_subPages.insert(m_subPages.begin() + index, page);
        if (m_currentSubPage >= index)
            ++m_currentSubPage;
    }
    // The tabs in a row in the chain, as on the strip.
    if (const int at = button->identifier(); at > 0)
        setTabOrder(m_strip->button(at - 1), button);
    // Adding the second page is what makes the strip appear.
    showStripIfNeeded();
}

void qPageTemplate::removePage(int index)
{
    const int count = subPageCount();
    // The last remaining page is never removed, and invalid indexes are ignored.
    if (count < 2 || index < 0 || index >= count)
        return;
    qPageButton* button = m_strip->takeButton(index);
    button->hide();
    button->setParent(nullptr);
    // deleteLater leaves the deletion to the event loop, which also covers a removal that runs
    // from the button's own signal.
    button->deleteLater();
    // Only the list entry goes; the page widget is not deleted and stays a child of the page area.
    qPageTemplate* page = m_subPages[index];
    m_subPages.erase(m_subPages.begin() + index);
    // Removing the current page runs its leave hook and leaves no page current (-1); removing an
    // earlier one shifts the index down, e.g. current 3, remove 1, current becomes 2.
    if (index == m_currentSubPage) {
        page->leavePage();
        page->hide();
        m_currentSubPage = -1;
    } else if (index < m_currentSubPage) {
        --m_currentSubPage;
    }
    showStripIfNeeded();
    layoutStrip();
}

void qPageTemplate::layoutStrip()
{
    m_strip->layOutButtons();
}

void qPageTemplate::scrollFinished()
{
    m_strip->scrollFinished();
}

void qPageTemplate::scrollPageUp()
{
    m_strip->scrollUp();
}

void qPageTemplate::scrollPageDown()
{
    m_strip->scrollDown();
}

void qPageTemplate::showPage(int index)
{
    if (index == m_currentSubPage || m_subPages.empty())
        return;
    // The index is clamped, so 99 with three pages means 2, and the equality check is repeated for
    // the clamped value.
    index = std::clamp(index, 0, subPageCount() - 1);
    if (index == m_currentSubPage)
        return;
    // The old page leaves before the new one enters, so their hooks never overlap.
    if (qPageTemplate* current = subPage(m_currentSubPage)) {
        current->leavePage();
        current->hide();
    }
    qPageTemplate* next = m_subPages[index];
    // Current before showing: a page that appears under the mouse has its
    // hover help looked up in its own folder at once, and the enter hook
    // may look up its container's state.
    m_currentSubPage = index;
    next->show();
    next->setFocus();
    next->enterPage();
}

void qPageTemplate::focusPage(int index)
{
    // Unlike showPage, an out-of-range index is ignored here rather than clamped.
    if (index < 0 || index >= subPageCount())
        return;
    for (int i = 0; i < m_strip->count(); ++i)
        m_strip->button(i)->setFocused(i == index);
    showPage(index);
    // The help document is shown even when the page was already current and showPage returned
    // early.
    showHtmlHelp(m_subPages[index]->whatsThis());
}

void qPageTemplate::showFirstSubPageAgain()
{
    if (qPageTemplate* previous = subPage(m_currentSubPage))
        previous->hide();
    // With -1 as current, showPage goes through even if page 0 was current, so page 0 enters
    // again; the previous page is only hidden, without its leave hook.
    m_currentSubPage = -1;
    focusPage(0);
}

void qPageTemplate::enterCurrentSubPage()
{
    if (qPageTemplate* current = subPage(m_currentSubPage))
        current->enterPage();
}

void qPageTemplate::leaveCurrentSubPage()
{
    if (qPageTemplate* current = subPage(m_currentSubPage))
        current->leavePage();
}

void qPageTemplate::loadEverySubPage()
{
    for (qPageTemplate* page : m_subPages)
        page->loadPage();
}

void qPageTemplate::clearEverySubPage()
{
    for (qPageTemplate* page : m_subPages)
        page->clearPage();
}

void qPageTemplate::enterPage()
{
    // QTimer::start restarts a running timer, so the check keeps a repeated enter from resetting
    // the period.
    if (!m_tickTimer.isActive())
        m_tickTimer.start(kTickMs);
    emit signal_EnterSubPage();
}

void qPageTemplate::leavePage()
{
    if (m_tickTimer.isActive())
        m_tickTimer.stop();
    emit signal_LeaveSubPage();
}

QString qPageTemplate::currentFolder() const
{
    const qPageTemplate* current = subPage(m_currentSubPage);
    // The folder is the current sub-page's help key, or empty when there is no current page.
    return current ? current->whatsThis() : QString();
}

QString qPageTemplate::localisedPath(const QString& before, const QString& after) const
{
    // The path is before + language + after; e.g. "doc/X/" with language "en" and "/K.html" falls
    // back to the program folder + "/doc/X/en/K.html".
    const QString found = findLocalisedFile(docRoots(userDataFolder(), programFolder()), before, after, m_language);
    // When no tree has the file, name the installed one's path in the
    // message: that is where the program's own documents belong.
    return found.isEmpty() ? programFolder() + QLatin1Char('/') + before + m_language + after : found;
}

QString qPageTemplate::helpDocumentPath(const QString& key) const
{
    // Help documents sit at help folder / current sub-page key / language / key.html.
    return localisedPath(m_helpFolder + QLatin1Char('/') + currentFolder() + QLatin1Char('/'),
                         QLatin1Char('/') + key + QStringLiteral(".html"));
}

QString qPageTemplate::tipText(const QString& key) const
{
    // Tips need a current sub-page. Their path puts the language before the folder: help folder /
    // language / tips / current key / key.tips.
    if (!subPage(m_currentSubPage))
        return QString();
    QFile file(localisedPath(m_helpFolder + QLatin1Char('/'), QStringLiteral("/tips/") + currentFolder() +
                                                                  QLatin1Char('/') + key + QStringLiteral(".tips")));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // The file is read as UTF-8; a missing or unreadable file gives an empty tip, which
    // showToolTip skips.
    return QString::fromUtf8(file.readAll());
}

void qPageTemplate::showHtmlHelp(const QString& key)
{
    // helpView() makes the real view on first use, so either branch may build it.
    const QString path = helpDocumentPath(key);
    if (QFile::exists(path)) {
        helpView()->showDocument(path);
        return;
    }
    // A missing document shows a message naming the path, escaped for HTML, and the path is also
    // passed to kel::print.
    helpView()->showHtml(QStringLiteral("<b>Can't find help page :</b><br />") + path.toHtmlEscaped());
    kel::print("%s \n", path.toLocal8Bit().constData());
}

void qPageTemplate::showToolTip(const QString& key)
{
    const QString text = tipText(key);
    // The tip appears at the cursor's position.
    if (!text.isEmpty())
        QToolTip::showText(QCursor::pos(), text);
}

void qPageTemplate::onOpenUrl(const QUrl& url)
{
    // Links clicked in the help view open with the desktop's handler for that URL.
    QDesktopServices::openUrl(url);
}
