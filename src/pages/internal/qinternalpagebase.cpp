#include "pages/internal/qinternalpagebase.h"

#include "ui/qresources.h"

qInternalPageBase::qInternalPageBase(QWidget* parent, int helpWidth, int helpOnRight, int kind)
    : qPageTemplate(parent, helpWidth, helpOnRight, kind)
{
    // No picture of its own in the catalogue; the tools picture fits.
    if (const qResources* res = qResources::instance())
        setTitle(res->titleInternal(), res->imageTriple(qResources::PageToolsNormal), QString());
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
