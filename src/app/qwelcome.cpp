/*
 * Shows the start-up splash over the configured splash picture, with a translated title, product
 * line and notice drawn as labels on top, and a skip button that stays hidden until a single-shot
 * timer fires. Mouse presses are swallowed, so closing comes only from the skip button or from
 * start-up itself. The first paint emits painted() once, and releaseWindow() drops the picture
 * once start-up is done with it.
 */
#include "app/qwelcome.h"

#include "config/globalcfg.h"
#include "ui/qresources.h"
#include "ui/setbackgroundimage.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPalette>
#include <QPainter>
#include <QPushButton>

qWelcome::qWelcome()
    : QSplashScreen(loadThemePixmap(GlobalCfg::instance().splashImage()),
                    Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(kWidth, kHeight);

    m_skip = new QPushButton(this);
    m_skip->setObjectName(QStringLiteral("skipButton"));
    m_skip->setFlat(true);
    m_skip->setFocusPolicy(Qt::NoFocus);
    m_skip->setGeometry(400, 240, 61, 31);
    m_skip->setStyleSheet(QStringLiteral("background-image: url(:/Utility/res/skip_normal.png);"));
    // A non-empty style from qResources replaces the default background image; with no resources
    // instance the default stays.
    if (const qResources* res = qResources::instance(); res && !res->skipButtonStyle().isEmpty())
        m_skip->setStyleSheet(res->skipButtonStyle());
    // The button's picture is a bare frame; its word is ours to translate.
    m_skip->setText(tr("Skip"));
    QPalette skipPalette = m_skip->palette();
    skipPalette.setColor(QPalette::ButtonText, Qt::white);
    m_skip->setPalette(skipPalette);
    m_skip->setToolTip(tr("Continue without a gimbal"));
    m_skip->hide();
    // Closing hides the splash, and start-up's waitForDevice stops waiting as soon as the splash
    // is no longer visible.
    connect(m_skip, &QPushButton::clicked, this, &QWidget::close);

    // Written over the picture rather than into it, so they follow the language.
    m_title = new QLabel(tr("Assistant"), this);
    m_title->setObjectName(QStringLiteral("titleLabel"));
    m_title->setGeometry(210, 138, 300, 30);
    m_title->setStyleSheet(QStringLiteral("QLabel {font:normal 20px;color:white}"));
    m_productLine = new QLabel(tr("Stelvar camera gimbal"), this);
    m_productLine->setObjectName(QStringLiteral("productLineLabel"));
    m_productLine->setGeometry(211, 172, 300, 22);
    m_productLine->setStyleSheet(QStringLiteral("QLabel {font:normal 12px;color:rgb(160, 160, 160)}"));

    m_notice = new QLabel(this);
    m_notice->setObjectName(QStringLiteral("noticeLabel"));
    m_notice->setGeometry(50, 290, 301, 20);
    m_notice->setStyleSheet(QStringLiteral("QLabel {font:normal 12px;color:white}"));
    m_notice->setText(tr("Connect the gimbal by USB..."));

    // Single shot: after kSkipDelayMs (1000 ms) showSkipButton runs once and reveals the button.
    m_skipTimer.setSingleShot(true);
    m_skipTimer.setInterval(kSkipDelayMs);
    connect(&m_skipTimer, &QTimer::timeout, this, &qWelcome::showSkipButton);
    m_skipTimer.start();
}

void qWelcome::releaseWindow()
{
    // The empty pixmap lets the picture go; the native window is destroyed only if already hidden,
    // so a splash still on screen keeps drawing.
    setPixmap(QPixmap());
    if (!isVisible())
        destroy();
}

void qWelcome::showSkipButton()
{
    m_skipTimer.stop();
    m_skip->show();
}

void qWelcome::mousePressEvent(QMouseEvent* event)
{
    // A splash screen closes on any click by default; this one must stay
    // until a device answers or the user chooses to skip.
    event->accept();
}

void qWelcome::paintEvent(QPaintEvent* event)
{
    QSplashScreen::paintEvent(event);
    // The flag keeps painted() to the first paint only; start-up logs the time since launch when
    // it arrives.
    if (!m_painted) {
        m_painted = true;
        emit painted();
    }
}
