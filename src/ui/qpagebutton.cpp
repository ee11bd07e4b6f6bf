/*
 * Implements a fixed-size tab button whose background, icon and label style switch among three
 * stored looks. The look changes as the pointer enters and leaves, and as setFocused marks the tab
 * selected. Mouse presses, key presses and the accessibility press action all go through activate,
 * which lets NavigationGate refuse the switch before click(identifier) is emitted. A custom
 * accessible interface, installed once per process, reports the button as a selectable page tab
 * whose selection follows setFocused.
 */
#include "ui/qpagebutton.h"

#include "ui/focusmark.h"
#include "ui/navigation.h"
#include "ui/setbackgroundimage.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include <mutex>

namespace {
// These values index the three-element style and image arrays.
enum State { Normal = 0, Hover = 1, Focus = 2 };

// A plain widget reads as a nameless pane; a tab reads as a page tab with its
// text, selected while its page shows, and can be pressed.
class PageTabAccessible : public QAccessibleWidget {
public:
    explicit PageTabAccessible(qPageButton* button) : QAccessibleWidget(button, QAccessible::PageTab) {}

    QString text(QAccessible::Text t) const override
    {
        // The name falls back to the button's text only when no accessible name was set.
        const QString own = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && own.isEmpty())
            return button()->text();
        return own;
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        // The selected state follows the tab's selected flag from setFocused, not keyboard focus.
        s.selected = button()->isFocused();
        return s;
    }
    QStringList actionNames() const override
    {
        // The press action is listed first, ahead of the base class's actions.
        return QStringList(pressAction()) + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override
    {
        // The press action goes through activate, so the navigation gate can refuse it just as it
        // can a mouse click.
        if (name == pressAction())
            button()->activate();
        else
            QAccessibleWidget::doAction(name);
    }

private:
    qPageButton* button() const { return static_cast<qPageButton*>(widget()); }
};

QAccessibleInterface* pageTabFactory(const QString& className, QObject* object)
{
    // Matching the class name limits this interface to page buttons. Every other object gets null,
    // so Qt's other factories handle it.
    if (className == QLatin1String("qPageButton") && object && object->isWidgetType())
        return new PageTabAccessible(static_cast<qPageButton*>(object));
    return nullptr;
}
} // namespace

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
    // Tab only: a click already shows the page, and the focus it would take
    // would leave a mark on the tab row after every mouse press.
    setFocusPolicy(Qt::TabFocus);
    static std::once_flag factory;
    // call_once installs the factory with the first button only, however many buttons are made.
    std::call_once(factory, [] { QAccessible::installFactory(pageTabFactory); });
}

bool qPageButton::setup(const QString& text, const QString* labelStyles, const QString* images,
                        const QString* iconImages)
{
    // A missing array, or a normal image that fails to load, returns false before any member
    // changes.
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
    // The icon widget is shown only when its first image is set; otherwise it stays hidden as the
    // constructor left it.
    if (m_hasIcon && setBackgroundImage(m_icon, m_iconImages[0]))
        m_icon->show();
    setBackgroundImage(this, m_images[0], true);
    m_label->setText(text);
    m_label->setStyleSheet(m_labelStyles[0]);
    // Minimum and maximum both equal the logical size of the normal image, which fixes the button
    // to that size.
    setMinimumSize(sizeHint());
    setMaximumSize(sizeHint());
    setWhatsThis(text);
    setAccessibleName(text);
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
    // state must be 0, 1 or 2.
    m_label->setStyleSheet(m_labelStyles[state]);
    setBackgroundImage(this, m_images[state]);
    if (m_hasIcon)
        setBackgroundImage(m_icon, m_iconImages[state]);
}

void qPageButton::setFocused(bool focused)
{
    // An unchanged value returns early, so no style change or accessibility event is sent.
    if (quint8(focused) == m_focused)
        return;
    showState(focused ? Focus : Normal);
    m_focused = focused;
    // Only the selected bit is marked as changed in the event.
    QAccessible::State changed;
    changed.selected = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

void qPageButton::enterEvent(QEnterEvent* event)
{
    // While the tab is selected, the focus look stays, and hover and leave change nothing.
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

void qPageButton::activate()
{
    // When the gate refuses the switch, nothing is emitted.
    if (NavigationGate::instance().allowSwitch(text()))
        emit click(m_identifier);
}

void qPageButton::mousePressEvent(QMouseEvent* event)
{
    // The tab switches on the press itself; the release is swallowed as well.
    event->accept();
    activate();
}

void qPageButton::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Select:
        // Any modifier except the keypad one passes the key on, so Ctrl+Space is not a press but
        // keypad Enter is.
        if (event->modifiers() & ~Qt::KeypadModifier) {
            QWidget::keyPressEvent(event);
            return;
        }
        event->accept();
        activate();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void qPageButton::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    // The mark is drawn over the base painting only when showsFocusMark allows it.
    if (!showsFocusMark(this))
        return;
    QPainter painter(this);
    drawFocusMark(painter, rect());
}

void qPageButton::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
}
