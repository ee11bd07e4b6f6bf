#include "pages/upgrade/qupgradepagebase.h"

#include "ui/qresources.h"

qUpgradePageBase::qUpgradePageBase(QWidget* parent, int helpWidth, int helpOnRight, int kind)
    : qPageTemplate(parent, helpWidth, helpOnRight, kind)
{
    if (const qResources* res = qResources::instance())
        setTitle(res->titleUpgrade(), res->imageTriple(qResources::PageUpgradeNormal), QString());
}

void qUpgradePageBase::enterPage()
{
    showFirstSubPageAgain();
}

void qUpgradePageBase::leavePage()
{
    leaveCurrentSubPage();
}

void qUpgradePageBase::loadPage()
{
    loadEverySubPage();
}
