#include "app/mainstatusbar.h"

#include "app/framelook.h"
#include "ui/opaquebackdrop.h"

#include <QLabel>
#include <QPushButton>
#include <QStyle>

using framelook::catalogue;
using framelook::showImage;
using framelook::tightRow;

MainStatusBar::MainStatusBar(QWidget* leftItem, QWidget* midItem, QWidget* rightItem, QObject* parent) : QObject(parent)
{
    auto* left = tightRow(leftItem);
    left->setContentsMargins(8, 0, 0, 0);
    left->setSpacing(6);
    m_connectIndicator = new QLabel(leftItem);
    m_connectIndicator->setObjectName(QStringLiteral("connectIndicator"));
    showImage(m_connectIndicator, catalogue(qResources::Disconnect));
    m_connectIndicator->setToolTip(tr("Gimbal connection"));
    m_trafficIndicator = new QLabel(leftItem);
    m_trafficIndicator->setObjectName(QStringLiteral("trafficIndicator"));
    // Traffic blinks up to 25 times a second: both pictures are made once
    // and the label's size fixed once, so a blink is a repaint of 22 pixels
    // rather than a file read and a look at the status bar's layout.
    m_trafficBusyPixmap = loadThemePixmap(catalogue(qResources::Recv));
    m_trafficIdlePixmap = loadThemePixmap(catalogue(qResources::Send));
    if (!m_trafficIdlePixmap.isNull()) {
        m_trafficIndicator->setPixmap(m_trafficIdlePixmap);
        m_trafficIndicator->setFixedSize(logicalSize(m_trafficIdlePixmap));
    }
    m_trafficIndicator->setToolTip(tr("Data traffic"));
    // Nor the status bar's picture beneath it, twice a frame.
    OpaqueBackdrop::install(m_trafficIndicator);
    m_trafficIdle = true;
    left->addWidget(m_connectIndicator);
    left->addWidget(m_trafficIndicator);
    // Beside the indicator that shows no gimbal, where the user looks when
    // nothing happens.
    // A flat button drawn as a link: one Tab stop that Space or Enter
    // follows (a label's keyboard links take two stops and hold the focus).
    m_doctorLink = new QPushButton(tr("Why is no gimbal connected?"), leftItem);
    m_doctorLink->setObjectName(QStringLiteral("doctorLink"));
    m_doctorLink->setFlat(true);
    m_doctorLink->setCursor(Qt::PointingHandCursor);
    m_doctorLink->setFocusPolicy(Qt::TabFocus);
    m_doctorLink->setStyleSheet(QStringLiteral(
        "QPushButton {color: rgb(255, 190, 60); text-decoration: underline; border: none; padding: 0 4px;}"));
    // Its text never changes while the window lives: a fixed size keeps it
    // from asking the status bar for a new layout in the middle of the
    // traffic blinks.
    m_doctorLink->ensurePolished();
    m_doctorLink->setFixedSize(m_doctorLink->sizeHint());
    left->addWidget(m_doctorLink);
    m_trafficTimer.setSingleShot(true);
    m_trafficTimer.setInterval(kTrafficBlinkMs);

    auto* mid = tightRow(midItem);
    mid->setContentsMargins(12, 0, 12, 0);
    mid->setSpacing(6);
    m_modeLabel = new QLabel(tr("MODE:"), midItem);
    m_modeValue = new QLabel(tr("N/A"), midItem);
    m_mcOutputLabel = new QLabel(tr("MC OUTPUT:"), midItem);
    m_mcOutputValue = new QLabel(tr("ON"), midItem);
    // Flight-controller values: kept up to date, never shown by this product.
    for (QLabel* l : {m_modeLabel, m_modeValue, m_mcOutputLabel, m_mcOutputValue}) {
        l->setStyleSheet(QStringLiteral("color:white"));
        l->hide();
        mid->addWidget(l);
    }
    // Tips reach the pages through the window's signal_showTipText; the
    // status bar shows the latest one too, so a tip is seen whichever page
    // is open.
    m_tipLabel = new QLabel(midItem);
    m_tipLabel->setObjectName(QStringLiteral("tipLabel"));
    m_tipLabel->setStyleSheet(QStringLiteral("QLabel {color: rgb(255, 190, 60); font: bold 12px;}"));
    m_tipLabel->hide();
    mid->addStretch(1);
    mid->addWidget(m_tipLabel);
    mid->addStretch(1);
    m_tipTimer.setSingleShot(true);
    m_tipTimer.setInterval(kTipShownMs);
    connect(&m_tipTimer, &QTimer::timeout, m_tipLabel, &QWidget::hide);

    auto* right = tightRow(rightItem);
    right->setContentsMargins(0, 0, 8, 0);
    m_errorButton = new QPushButton(rightItem);
    m_errorButton->setObjectName(QStringLiteral("errorButton"));
    m_errorButton->setFlat(true);
    m_errorButton->setAttribute(Qt::WA_TranslucentBackground);
    m_errorButton->setFocusPolicy(Qt::TabFocus);
    m_errorButton->setIcon(rightItem->style()->standardIcon(QStyle::SP_MessageBoxWarning));
    m_errorButton->setToolTip(tr("Click here for details"));
    m_errorButton->setAccessibleName(m_errorButton->toolTip());
    m_errorButton->hide();
    right->addWidget(m_errorButton);
    m_supportReportButton = new QPushButton(tr("Save support report…"), rightItem);
    m_supportReportButton->setObjectName(QStringLiteral("supportReportButton"));
    m_supportReportButton->setFlat(true);
    m_supportReportButton->setCursor(Qt::PointingHandCursor);
    m_supportReportButton->setStyleSheet(QStringLiteral("QPushButton {color: white; border: none; padding: 0 4px;}"
                                                        "QPushButton:hover {text-decoration: underline;}"));
    m_supportReportButton->setToolTip(tr("One file with what support needs to help: versions, log and traffic"));
    // Fixed for the same reason as the doctor's link.
    m_supportReportButton->ensurePolished();
    m_supportReportButton->setFixedSize(m_supportReportButton->sizeHint());
    right->addWidget(m_supportReportButton);

    m_heartbeat.setInterval(kHeartbeatMs);
    m_heartbeat.start();
}

void MainStatusBar::showConnection(bool connected)
{
    showImage(m_connectIndicator, catalogue(connected ? qResources::Connect : qResources::Disconnect));
    m_doctorLink->setVisible(!connected);
}

void MainStatusBar::startBlink()
{
    if (!m_trafficIdle)
        return;
    if (!m_trafficBusyPixmap.isNull())
        m_trafficIndicator->setPixmap(m_trafficBusyPixmap);
    m_trafficTimer.start();
    m_trafficIdle = false;
}

void MainStatusBar::endBlink()
{
    if (!m_trafficIdlePixmap.isNull())
        m_trafficIndicator->setPixmap(m_trafficIdlePixmap);
    m_trafficIdle = true;
}

void MainStatusBar::showMcOutput(bool connected)
{
    if (connected) {
        const QString green = QStringLiteral("color:rgb(0, 255, 64)");
        m_mcOutputValue->setText(tr("OFF"));
        m_mcOutputValue->setStyleSheet(green);
        m_mcOutputLabel->setStyleSheet(green);
        return;
    }
    m_mcOutputValue->setText(tr("ON"));
    m_mcOutputValue->setStyleSheet(QStringLiteral("color:red;"));
    m_mcOutputLabel->setStyleSheet(QStringLiteral("color:red"));
}

void MainStatusBar::showMode(const QString& text)
{
    m_modeValue->setText(text);
}

void MainStatusBar::showTip(const QString& text)
{
    m_tipLabel->setText(text.trimmed());
    m_tipLabel->setVisible(!text.trimmed().isEmpty());
    m_tipTimer.start();
}

QList<QWidget*> MainStatusBar::focusStops() const
{
    return {m_doctorLink, m_supportReportButton, m_errorButton};
}
