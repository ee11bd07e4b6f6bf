/*
 * The announcements dialog. A web pane shows the page or a status text. Refresh asks the owner for
 * news again through newsRequested, and the "Don't show again" box decides what gets stored.
 * m_version holds the version offered last. storeVersion writes that version or 0, and done()
 * calls it on every close, so the box's state at closing is what counts.
 */
#include "ui/newsletter.h"

#include "config/appsettings.h"
#include "debug/log.h"
#include "ui/framedpanel.h"
#include "ui/topdrag.h"
#include "ui/webpane.h"
#include "ui/webviewplugin.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

newsletter::newsletter(QWidget* parent) : QDialog(parent)
{
    const FramedPanel framed =
        buildFramedPanel(this, QStringLiteral("newsletter"), tr("Announcements"),
                         QStringLiteral("QWidget#widget{background-image:url(:/Utility/res/newsletter_bg.png);}"),
                         QSize(640, 480), kTitleBandPx);
    QWidget* panel = framed.panel;
    QVBoxLayout* column = framed.column;

    m_webView = new WebPane(panel);
    m_webView->setObjectName(QStringLiteral("webView"));
    m_webView->setContextMenuPolicy(Qt::NoContextMenu);
    // This placeholder stays until setAddress or setText replaces it.
    m_webView->setText(tr("Refreshing, please wait..."));
    column->addWidget(m_webView, 1);
    connect(m_webView, &WebPane::linkClicked, this, &newsletter::onOpenUrl);

    auto* bottom = new QHBoxLayout;
    m_checkBox = new QCheckBox(tr("Don't show again"), panel);
    m_checkBox->setObjectName(QStringLiteral("checkBox"));
    m_refresh = new QPushButton(tr("Refresh"), panel);
    m_refresh->setObjectName(QStringLiteral("pushButton_refresh"));
    // Refresh starts disabled and only setText or enableRefresh turns it on. onRefresh turns it
    // off again, so it cannot be pressed twice before the owner answers.
    m_refresh->setEnabled(false);
    m_close = new QPushButton(tr("Close"), panel);
    m_close->setObjectName(QStringLiteral("pushButton_close"));
    bottom->addWidget(m_checkBox);
    bottom->addStretch(1);
    bottom->addWidget(m_refresh);
    bottom->addWidget(m_close);
    column->addLayout(bottom);

    connect(m_refresh, &QPushButton::clicked, this, &newsletter::onRefresh);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    new TopDrag(this, kTitleBandPx);

    // A stored non-zero version starts the box checked: stored 7 gives m_version 7 and a checked
    // box, while stored 0 leaves it unchecked.
    m_version = storedVersion();
    m_checkBox->setChecked(m_version != 0);
}

void newsletter::setAddress(const QString& url)
{
    m_webView->load(QUrl(url));
}

void newsletter::setText(const QString& html)
{
    enableRefresh();
    m_webView->setText(html);
}

void newsletter::enableRefresh()
{
    m_refresh->setEnabled(true);
}

int newsletter::storedVersion() const
{
    return storedNewsVersion();
}

void newsletter::storeVersion(int version)
{
    m_version = version;
    // For example, version 5 with the box checked stores 5. Unchecked, it stores 0, which
    // storedVersion later reads as no version at all.
    storeNewsVersion(m_checkBox->isChecked() ? version : 0);
}

void newsletter::done(int result)
{
    // The box's state when the window closes decides whether this
    // announcement comes back at the next start.
    storeVersion(m_version);
    QDialog::done(result);
}

void newsletter::onRefresh()
{
    m_refresh->setEnabled(false);
    m_webView->setText(tr("Refreshing, please wait..."));
    emit newsRequested();
}

void newsletter::onOpenUrl(const QUrl& url)
{
    // The desktop opens any scheme it is handed; the server's word names web pages only.
    if (!isWebAddress(url) || !QDesktopServices::openUrl(url))
        kel::log(kel::LogError, "news", "cannot open \"%s\" in the browser", qPrintable(url.toString()));
}
