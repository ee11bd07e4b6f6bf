#include "ui/qpagebutton.h"

#include "ui/navigation.h"
#include "ui/setbackgroundimage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>

namespace {
enum State { Normal = 0, Hover = 1, Focus = 2 };
}

qPageButton::qPageButton(QWidget* parent, int identifier) : QWidget(parent), m_identifier(identifier)
{
    m_icon = new QWidget(this);
    m_icon->hide();
    m_label = new QLabel(this);
    m_label->setAlignment(Qt::AlignCenter);
    // Hover and presses belong to the button, not to its children.
    m_icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 0, 4, 0);
    layout->setSpacing(6);
    layout->addStretch(1);
    layout->addWidget(m_icon, 0, Qt::AlignVCenter);
    layout->addWidget(m_label, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    setFocusPolicy(Qt::NoFocus);
}

bool qPageButton::setup(const QString& text, const QString* labelStyles, const QString* images,
                        const QString* iconImages)
{
    if (!images || !labelStyles)
        return false;
    const QPixmap normal = loadThemePixmap(images[0]);
    if (normal.isNull())
        return false;
    m_normal = normal;
    for (int i = 0; i < 3; ++i) {
        m_labelStyles[i] = labelStyles[i];
        m_images[i] = images[i];
        m_iconImages[i] = iconImages ? iconImages[i] : QString();
    }
    m_hasIcon = iconImages != nullptr;
    if (m_hasIcon && setBackgroundImage(m_icon, m_iconImages[0]))
        m_icon->show();
    setBackgroundImage(this, m_images[0], true);
    m_label->setText(text);
    m_label->setStyleSheet(m_labelStyles[0]);
    setMinimumSize(sizeHint());
    setMaximumSize(sizeHint());
    setWhatsThis(text);
    return true;
}

QString qPageButton::text() const
{
    return m_label->text();
}

QSize qPageButton::sizeHint() const
{
    return m_normal.isNull() ? QWidget::sizeHint() : logicalSize(m_normal);
}

QSize qPageButton::minimumSizeHint() const
{
    return sizeHint();
}

void qPageButton::showState(int state)
{
    m_label->setStyleSheet(m_labelStyles[state]);
    setBackgroundImage(this, m_images[state]);
    if (m_hasIcon)
        setBackgroundImage(m_icon, m_iconImages[state]);
}

void qPageButton::setFocused(bool focused)
{
    if (quint8(focused) == m_focused)
        return;
    showState(focused ? Focus : Normal);
    m_focused = focused;
}

void qPageButton::enterEvent(QEnterEvent* event)
{
    if (!m_focused)
        showState(Hover);
    QWidget::enterEvent(event);
}

void qPageButton::leaveEvent(QEvent* event)
{
    if (!m_focused)
        showState(Normal);
    QWidget::leaveEvent(event);
}

void qPageButton::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    if (NavigationGate::instance().allowSwitch(text()))
        emit click(m_identifier);
}

void qPageButton::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
}
