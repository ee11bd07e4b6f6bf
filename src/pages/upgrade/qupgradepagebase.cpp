/*
 * Builds the Upgrade tab container. Both constructors set the title from the resources when an
 * instance exists, but only the full one creates the upgrade page, adds it as a tab and lays out
 * the strip. Entering, leaving and loading are handed on to the sub-pages.
 */
#include "pages/upgrade/qupgradepagebase.h"

#include "pages/upgrade/qupgradepage.h"
#include "ui/qresources.h"

qUpgradePageBase::qUpgradePageBase(QWidget* parent, int helpWidth, int helpOnRight, int kind)
    : qPageTemplate(parent, helpWidth, helpOnRight, kind)
{
    build(true);
}

qUpgradePageBase::qUpgradePageBase(WithoutContentPages, QWidget* parent, int helpWidth, int helpOnRight, int kind)
    : qPageTemplate(parent, helpWidth, helpOnRight, kind)
{
    build(false);
}

void qUpgradePageBase::build(bool withContentPages)
{
    // Without a resource instance the title is left unset and construction goes on.
    if (const qResources* res = qResources::instance())
        setTitle(res->titleUpgrade(), res->imageTriple(qResources::PageUpgradeNormal), QString());
    if (!withContentPages)
        return;
    // The container parents the page, so it is destroyed with the container.
    m_upgradePage = new qUpgradePage(this, 0, 0, qUpgradePage::kKind);
    addTabPage(m_upgradePage, -1);
    // Not focused yet: the page asks the device for its modules only when
    // the tab is entered.
    layoutStrip();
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
