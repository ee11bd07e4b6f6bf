/*
 * Tab container with the catalogue's basic title and setup picture. It makes a hover-help watcher
 * whose key changes drive the template's help view and tip, and it forwards the enter, leave, load
 * and clear hooks to its sub-pages. Sub-pages join through addSubPage, which adds a tab and
 * registers the page with the watcher.
 */
#include "qbasicpagebase.h"

#include "qhtmlhelper.h"
#include "qresources.h"

qBasicPageBase::qBasicPageBase(QWidget* parent, int helpWidth, int helpOnRight, int kind)
    : qPageTemplate(parent, helpWidth, helpOnRight, kind)
{
    if (const qResources* res = qResources::instance())
        setTitle(res->titleBasic(), res->imageTriple(qResources::PageSetupNormal), QString());
    m_htmlHelper = new qHtmlHelper(this);
    connect(m_htmlHelper, &qHtmlHelper::helpChanged, this, &qPageTemplate::showHtmlHelp);
    connect(m_htmlHelper, &qHtmlHelper::signal_showToolTip, this, &qPageTemplate::showToolTip);
    // The gimbal page and the debug-mode calibration page join here, through
    // addSubPage(), once they exist.
    layoutStrip();
    // No sub-page exists yet, so focusPage's range check makes this call do nothing.
    focusPage(0);
}

void qBasicPageBase::addSubPage(qPageTemplate* page)
{
    addTabPage(page, -1);
    // The watcher scans the page's widgets at this moment, so widgets added to the page later get
    // no hover help.
    m_htmlHelper->registerPage(page);
}

void qBasicPageBase::enterPage()
{
    // The sub-page chosen last stays chosen.
    enterCurrentSubPage();
}

void qBasicPageBase::leavePage()
{
    leaveCurrentSubPage();
}

void qBasicPageBase::loadPage()
{
    loadEverySubPage();
}

void qBasicPageBase::clearPage()
{
    clearEverySubPage();
}

void qBasicPageBase::slotAddPage(int) {}

void qBasicPageBase::slotDelPage(int index)
{
    removePage(index);
}

void qBasicPageBase::slot_showNextPage()
{
    // focusPage ignores an index past either end, so next on the last tab does nothing, and from
    // no current page (-1) it goes to the first.
    focusPage(currentSubPage() + 1);
}

void qBasicPageBase::slot_showPreviousPage()
{
    focusPage(currentSubPage() - 1);
}

void qBasicPageBase::slot_showFirstPage()
{
    focusPage(0);
}
