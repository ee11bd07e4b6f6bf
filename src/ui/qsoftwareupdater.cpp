/*
 * Builds and drives the software update dialog: a version row, a red notice that this version must
 * be replaced, a web pane for release notes, and Refresh, Upgrade and Close buttons. Refresh
 * disables itself and emits softwareCheckRequested(). The answer comes back through showUpdate()
 * or showNoUpdates(), which both enable Refresh again and reread the current version from
 * qAppModel. showUpdate() stores the download address and the must-update flag. Upgrade and done()
 * then act on those two values.
 */
#include "ui/qsoftwareupdater.h"

#include "config/qappmodel.h"
#include "debug/log.h"
#include "ui/dialogpresenter.h"
#include "ui/framedpanel.h"
#include "ui/topdrag.h"
#include "ui/webpane.h"
#include "ui/webviewplugin.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

qSoftwareUpdater::qSoftwareUpdater(QWidget* parent) : QDialog(parent)
{
    const FramedPanel framed =
        buildFramedPanel(this, QStringLiteral("qSoftwareUpdater"), tr("Software Update"),
                         QStringLiteral("QWidget#widget{background-image:url(:/Utility/res/software_dlg_bg.png);}"),
                         QSize(480, 360), kTitleBandPx);
    QWidget* panel = framed.panel;
    QVBoxLayout* column = framed.column;

    auto* versionRow = new QHBoxLayout;
    auto* caption = new QLabel(tr("Current Software Version:"), panel);
    caption->setObjectName(QStringLiteral("label_caption"));
    m_version = new QLabel(qAppModel::instance().value("software"), panel);
    m_version->setObjectName(QStringLiteral("label_version"));
    versionRow->addWidget(caption);
    versionRow->addWidget(m_version);
    versionRow->addStretch(1);
    column->addLayout(versionRow);

    m_mustLabel = new QLabel(tr("This version must be Updated."), panel);
    m_mustLabel->setObjectName(QStringLiteral("label_must"));
    m_mustLabel->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0);"));
    // Stays hidden until showUpdate() reports a version that must be left.
    m_mustLabel->hide();
    column->addWidget(m_mustLabel);

    m_webView = new WebPane(panel);
    m_webView->setObjectName(QStringLiteral("webView"));
    m_webView->setText(QString());
    column->addWidget(m_webView, 1);
    connect(m_webView, &WebPane::linkClicked, this, &qSoftwareUpdater::onOpenUrl);

    auto* buttons = new QHBoxLayout;
    m_refresh = new QPushButton(tr("Refresh"), panel);
    m_refresh->setObjectName(QStringLiteral("pushButtonRefresh"));
    m_update = new QPushButton(tr("Upgrade"), panel);
    m_update->setObjectName(QStringLiteral("pushButtonUpdate"));
    // Shown only by showUpdate(), so m_url already holds an address whenever Upgrade can be
    // pressed.
    m_update->hide();
    m_close = new QPushButton(tr("Close"), panel);
    m_close->setObjectName(QStringLiteral("pushButtonClose"));
    buttons->addWidget(m_refresh);
    buttons->addStretch(1);
    buttons->addWidget(m_update);
    buttons->addWidget(m_close);
    column->addLayout(buttons);

    connect(m_refresh, &QPushButton::clicked, this, &qSoftwareUpdater::onRefreshButtonClicked);
    connect(m_update, &QPushButton::clicked, this, &qSoftwareUpdater::onUpdateButtonClicked);
    // reject() still passes through done(), so closing with Close also ends the program when an
    // update is required.
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    new TopDrag(this, kTitleBandPx);
}

void qSoftwareUpdater::showNoUpdates()
{
    m_refresh->setEnabled(true);
    // Clearing the flag here means a later close no longer shuts the main window.
    m_mustUpdate = false;
    m_mustLabel->hide();
    m_update->hide();
    m_version->setText(qAppModel::instance().value("software"));
    m_webView->setText(tr("No Updates!"));
}

void qSoftwareUpdater::showUpdate(const SoftwareInfo& info)
{
    m_refresh->setEnabled(true);
    m_version->setText(qAppModel::instance().value("software"));
    // A note that is empty or not a valid URL falls back to plain text. For example, version "2.1"
    // shows "New version: 2.1", escaped so that characters such as < appear as text.
    const QUrl note(info.note);
    if (note.isValid() && !note.isEmpty())
        m_webView->load(note);
    else
        m_webView->setText(tr("New version:") + QLatin1Char(' ') + info.version.toHtmlEscaped());
    m_url = info.url;
    // Must be set before the dialog is presented, because done() reads it when the user closes the
    // dialog.
    m_mustUpdate = info.mustUpdate;
    m_mustLabel->setVisible(m_mustUpdate);
    m_update->show();
    // Modal for the user without a nested event loop, so the server
    // client's replies and the device keep reaching the main window.
    if (!isVisible())
        presentDialog(this);
}

void qSoftwareUpdater::onRefreshButtonClicked()
{
    // Stays disabled until the reply arrives through showUpdate() or showNoUpdates().
    m_refresh->setEnabled(false);
    emit softwareCheckRequested();
    m_webView->setText(tr("Checking for software updates..."));
}

void qSoftwareUpdater::onUpdateButtonClicked()
{
    // The address is opened before accept(), because accept() runs done(), which may close the
    // main window.
    onOpenUrl(QUrl(m_url));
    accept();
}

void qSoftwareUpdater::onOpenUrl(const QUrl& url)
{
    // The desktop opens any scheme it is handed; the server's word names web pages only.
    if (!isWebAddress(url) || !QDesktopServices::openUrl(url))
        kel::log(kel::LogError, "software", "cannot open \"%s\" in the browser", qPrintable(url.toString()));
}

void qSoftwareUpdater::done(int result)
{
    // Both accept() and reject() reach this point, so every way of closing the dialog is covered.
    QDialog::done(result);
    // A version the server refuses must not go on running: the program ends
    // with the dialog. Queued, so the dialog has finished closing first.
    if (m_mustUpdate && parentWidget())
        QMetaObject::invokeMethod(parentWidget()->window(), &QWidget::close, Qt::QueuedConnection);
}
