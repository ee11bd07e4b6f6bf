#include "pages/internal/qinternalpagebase.h"

#include "pages/internal/qinternalpage.h"
#include "ui/qresources.h"

qInternalPageBase::qInternalPageBase(QWidget* parent, int helpWidth, int helpOnRight, int kind)
    : qPageTemplate(parent, helpWidth, helpOnRight, kind)
{
    build(true);
}

qInternalPageBase::qInternalPageBase(WithoutContentPages, QWidget* parent, int helpWidth, int helpOnRight, int kind)
    : qPageTemplate(parent, helpWidth, helpOnRight, kind)
{
    build(false);
}

void qInternalPageBase::build(bool withContentPages)
{
    // No picture of its own in the catalogue; the tools picture fits.
    if (const qResources* res = qResources::instance())
        setTitle(res->titleInternal(), res->imageTriple(qResources::PageToolsNormal), QString());
    if (!withContentPages)
        return;
    m_internalPage = new qInternalPage(this, 0, 0, qInternalPage::kKind);
    // Not focused yet: entering the page suspends the loader detection,
    // which only the tab's entry should do.
    addTabPage(m_internalPage, -1);
    layoutStrip();
}

void qInternalPageBase::enterPage()
{
    if (currentSubPage() < 0)
        focusPage(0);
    else
        enterCurrentSubPage();
}

void qInternalPageBase::leavePage()
{
    leaveCurrentSubPage();
}

void qInternalPageBase::loadPage()
{
    loadEverySubPage();
}

void qInternalPageBase::clearPage()
{
    clearEverySubPage();
}
