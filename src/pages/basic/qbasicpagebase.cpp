/*
 * Builds the "Basic" tab container. Both constructors call build, which sets the title when
 * resources exist and creates the help helper that feeds the template's help view and tooltip. It
 * then adds the content pages if asked, lays out the strip and focuses page 0. The page's
 * lifecycle calls are passed on to the current sub-page or to every sub-page.
 */
#include "pages/basic/qbasicpagebase.h"

#include "pages/basic/qpagegimbal.h"
#include "pages/basic/qtxcali.h"
#include "pages/qhtmlhelper.h"
#include "ui/qresources.h"

qBasicPageBase::qBasicPageBase(QWidget* parent, int helpWidth, int helpOnRight, int kind)
    : qPageTemplate(parent, helpWidth, helpOnRight, kind)
{
    build(true);
}

qBasicPageBase::qBasicPageBase(WithoutContentPages, QWidget* parent, int helpWidth, int helpOnRight, int kind)
    : qPageTemplate(parent, helpWidth, helpOnRight, kind)
{
    build(false);
}

void qBasicPageBase::build(bool withContentPages)
{
    const qResources* res = qResources::instance();
    if (res)
        setTitle(res->titleBasic(), res->imageTriple(qResources::PageSetupNormal), QString());
    // Made before any sub-page is added, because addSubPage registers each page with it.
    m_htmlHelper = new qHtmlHelper(this);
    connect(m_htmlHelper, &qHtmlHelper::helpChanged, this, &qPageTemplate::showHtmlHelp);
    connect(m_htmlHelper, &qHtmlHelper::signal_showToolTip, this, &qPageTemplate::showToolTip);
    if (withContentPages) {
        addSubPage(new qPageGimbal(this, 0, 0, qPageGimbal::kKind));
        // The calibration page needs resources present and debug mode on.
        if (res && res->isDebugMode())
            addSubPage(new qTxCali(this, 0, 0, qTxCali::kKind));
    }
    layoutStrip();
    focusPage(0);
}

void qBasicPageBase::addSubPage(qPageTemplate* page)
{
    addTabPage(page, -1);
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

// Adding by index does nothing; the index is ignored.
void qBasicPageBase::slotAddPage(int) {}

void qBasicPageBase::slotDelPage(int index)
{
    removePage(index);
}

void qBasicPageBase::slot_showNextPage()
{
    // The new index is the current one plus or minus one, handed to focusPage without a bounds
    // check here.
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
