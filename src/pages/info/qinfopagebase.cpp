#include "pages/info/qinfopagebase.h"

#include "pages/qhtmlhelper.h"
#include "ui/qresources.h"

qInfoPageBase::qInfoPageBase(QWidget* parent, int helpWidth, int helpOnRight, int kind)
    : qPageTemplate(parent, helpWidth, helpOnRight, kind)
{
    if (const qResources* res = qResources::instance())
        setTitle(res->titleInfo(), res->imageTriple(qResources::PageInfoNormal), QString());
    m_htmlHelper = new qHtmlHelper(this);
    connect(m_htmlHelper, &qHtmlHelper::signal_showToolTip, this, &qPageTemplate::showToolTip);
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
