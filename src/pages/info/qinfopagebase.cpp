/*
 * Builds the Info tab container. It sets the tab's title from the shared resources and adds an
 * HTML helper whose tooltip signal feeds the template. Unless built without content pages, it
 * creates the one info page as a tab. Entering, leaving and loading are passed on to the
 * template's sub-page handling.
 */
#include "pages/info/qinfopagebase.h"

#include "pages/info/qinfopage.h"
#include "pages/qhtmlhelper.h"
#include "ui/qresources.h"

qInfoPageBase::qInfoPageBase(QWidget* parent, int helpWidth, int helpOnRight, int kind)
    : qPageTemplate(parent, helpWidth, helpOnRight, kind)
{
    build(true);
}

qInfoPageBase::qInfoPageBase(WithoutContentPages, QWidget* parent, int helpWidth, int helpOnRight, int kind)
    : qPageTemplate(parent, helpWidth, helpOnRight, kind)
{
    build(false);
}

void qInfoPageBase::build(bool withContentPages)
{
    // With no resources instance the title stays unset, and the build still goes on.
    if (const qResources* res = qResources::instance())
        setTitle(res->titleInfo(), res->imageTriple(qResources::PageInfoNormal), QString());
    // Made before the early return, so addSubPage also works on a container built without content
    // pages.
    m_htmlHelper = new qHtmlHelper(this);
    connect(m_htmlHelper, &qHtmlHelper::signal_showToolTip, this, &qPageTemplate::showToolTip);
    if (!withContentPages)
        return;
    m_infoPage = new qInfoPage(this, 0, 1, qInfoPage::kKind);
    addSubPage(m_infoPage);
    // Not focused yet: the page asks the device who it is only when the tab
    // is entered.
    layoutStrip();
}

void qInfoPageBase::addSubPage(qPageTemplate* page)
{
    addTabPage(page, -1);
    m_htmlHelper->registerPage(page);
}

void qInfoPageBase::enterPage()
{
    showFirstSubPageAgain();
}

void qInfoPageBase::leavePage()
{
    leaveCurrentSubPage();
}

void qInfoPageBase::loadPage()
{
    loadEverySubPage();
}
