/*
 * Builds a frameless, always-on-top tool window with a title, a close button and a text browser.
 * It moves the window by animating its geometry between two rectangles near the bottom-right
 * corner of the desktop. slideIn grows the window upward from a zero-height strip, and slideOut
 * shrinks it back. m_shown records the direction and m_idle whether an animation is running. The
 * window is hidden only when a slide-out finishes or when hide() is called.
 */
#include "ui/qmessagewin.h"

#include "debug/log.h"
#include "ui/setbackgroundimage.h"
#include "ui/topdrag.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {

QRect desktop()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen, a 1024 by 768 desktop at the origin is assumed.
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

} // namespace

qMessageWin::qMessageWin(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("qMessageWin"));
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    resize(kWidth, kHeight);
    // Painted rather than set as a fixed-size background: the window changes
    // its height while it slides. Loaded on the first paint: most sessions
    // never show an error.

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 0, 6, 8);
    column->setSpacing(6);
    auto* titleRow = new QHBoxLayout;
    m_title = new QLabel(tr("Title"), this);
    m_title->setObjectName(QStringLiteral("label_title"));
    m_title->setFixedHeight(kTitleBandPx);
    m_title->setContentsMargins(22, 0, 0, 0);
    m_title->setStyleSheet(QStringLiteral("QLabel {color:white; font:bold 12px \"Arial\";}"));
    m_close = new QPushButton(this);
    m_close->setObjectName(QStringLiteral("pushButton_close"));
    m_close->setFlat(true);
    m_close->setFocusPolicy(Qt::TabFocus);
    m_close->setIcon(QIcon(QStringLiteral(":/res/close_button.png")));
    m_close->setFixedSize(20, 20);
    m_close->setStyleSheet(QStringLiteral("QPushButton {border:0px; background:transparent;}"));
    m_close->setToolTip(tr("Close"));
    m_close->setAccessibleName(m_close->toolTip());
    titleRow->addWidget(m_title, 1);
    titleRow->addWidget(m_close);
    column->addLayout(titleRow);

    m_text = new QTextBrowser(this);
    m_text->setObjectName(QStringLiteral("textBrowser_Info"));
    // The browser does not follow links itself: anchorClicked goes to onOpenUrl, which hands the
    // link to the desktop.
    m_text->setOpenLinks(false);
    m_text->setOpenExternalLinks(false);
    m_text->setFrameShape(QFrame::NoFrame);
    column->addWidget(m_text, 1);

    m_animation = new QPropertyAnimation(this, "geometry", this);
    m_animation->setDuration(kSlideMs);
    m_animation->setEasingCurve(QEasingCurve::OutBounce);
    connect(m_animation, &QPropertyAnimation::finished, this, &qMessageWin::onAnimationFinished);
    connect(m_close, &QPushButton::clicked, this, &qMessageWin::hide);
    connect(m_text, &QTextBrowser::anchorClicked, this, &qMessageWin::onOpenUrl);
    new TopDrag(this, kTitleBandPx);
}

QRect qMessageWin::shownGeometry()
{
    const QRect d = desktop();
    // The window sits 10 px in from the right edge. On a 1920 by 1040 desktop at the origin it
    // starts at 1610, 785, and its bottom edge lands at 1005, 35 px above the bottom of the
    // desktop.
    return QRect(d.x() + d.width() - 310, d.y() + d.height() - 255, kWidth, kHeight);
}

QRect qMessageWin::hiddenGeometry()
{
    const QRect d = desktop();
    // This has the same x and the y of the shown rectangle's bottom edge, with a height of 0, so
    // the slide grows the window upward from that edge.
    return QRect(d.x() + d.width() - 310, d.y() + d.height() - 35, kWidth, 0);
}

void qMessageWin::setTitle(const QString& text)
{
    m_title->setText(text);
}

void qMessageWin::setText(const QString& text)
{
    m_text->setText(text);
}

void qMessageWin::slideIn()
{
    // A second slideIn while one is sliding in is ignored. While sliding out, or when idle, it
    // restarts from the hidden strip.
    if (!m_idle && m_shown)
        return;
    m_shown = true;
    animate(hiddenGeometry(), shownGeometry());
    show();
}

void qMessageWin::slideOut()
{
    // Likewise, a slideOut during a slide-out is ignored.
    if (!m_idle && !m_shown)
        return;
    m_shown = false;
    animate(shownGeometry(), hiddenGeometry());
}

void qMessageWin::animate(const QRect& from, const QRect& to)
{
    m_idle = false;
    // Stopping does not emit finished, so an interrupted slide never reaches onAnimationFinished.
    // The new slide starts from the given rectangle, not from where the window was.
    m_animation->stop();
    m_animation->setStartValue(from);
    m_animation->setEndValue(to);
    m_animation->start();
}

void qMessageWin::onAnimationFinished()
{
    // Only the end of a slide-out hides the window; the end of a slide-in leaves it shown.
    if (!m_shown)
        QWidget::hide();
    m_idle = true;
}

void qMessageWin::show()
{
    QWidget::show();
}

void qMessageWin::hide()
{
    // At once, whatever was sliding: the next slideIn starts afresh.
    m_animation->stop();
    m_shown = false;
    m_idle = true;
    QWidget::hide();
}

void qMessageWin::onOpenUrl(const QUrl& url)
{
    // Every failure, whether an invalid URL, an empty URL or a refusal by the desktop, is only
    // logged.
    if (!url.isValid() || url.isEmpty() || !QDesktopServices::openUrl(url))
        kel::log(kel::LogError, "message", "cannot open \"%s\" in the browser", qPrintable(url.toString()));
}

void qMessageWin::paintEvent(QPaintEvent*)
{
    // A failed load leaves the pixmap null, so the load is tried again on the next paint and
    // nothing is drawn meanwhile.
    if (m_background.isNull())
        m_background = loadThemePixmap(QStringLiteral(":/res/message_win_bg.png"));
    if (m_background.isNull())
        return;
    QPainter painter(this);
    // The image is drawn unscaled from the top-left, so while the window is shorter during a
    // slide, only the top part of the image shows.
    painter.drawPixmap(QPoint(0, 0), m_background);
}
