/*
 * Keeps page buttons in a vector whose order sets both their identifiers and their rows. The first
 * button inserted fixes the slot size and, from the strip's width at that moment, the buttons per
 * row. layOutButtons puts the current row into its slots and hides the rest. scrollUp and
 * scrollDown go through slideTo, which fills one parallel animation group and moves currentRow at
 * once. scrollFinished runs when that group finishes and at the end of every layout: it sets the
 * arrows and empties the group. Key presses on the buttons come through eventFilter, which jumps
 * rows with showRowOf.
 */
#include "ui/tabstrip.h"

#include "ui/focusmark.h"
#include "ui/qimagebutton.h"
#include "ui/qpagebutton.h"

#include <QKeyEvent>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>

#include <algorithm>

TabStrip::TabStrip(QWidget* parent) : QWidget(parent)
{
    m_animation = new QParallelAnimationGroup(this);
    // Finishing a slide re-enables the arrows and empties the group for the next one.
    connect(m_animation, &QAbstractAnimation::finished, this, &TabStrip::scrollFinished);
}

TabStrip::~TabStrip()
{
    // Stopped before the buttons go, so no slide writes to a deleted one.
    m_animation->stop();
}

void TabStrip::setScrollButtons(qImageButton* up, qImageButton* down)
{
    m_scrollUp = up;
    m_scrollDown = down;
    for (qImageButton* b : {up, down}) {
        if (!b)
            continue;
        // The keyboard moves along the buttons themselves (see eventFilter).
        b->setFocusPolicy(Qt::NoFocus);
        // They stay disabled until scrollFinished works out which directions have rows.
        b->setEnabled(false);
        b->setActive(false);
    }
    if (up) {
        up->setAccessibleName(tr("Previous tabs"));
        connect(up, &QPushButton::released, this, &TabStrip::scrollUp);
    }
    if (down) {
        down->setAccessibleName(tr("Next tabs"));
        connect(down, &QPushButton::released, this, &TabStrip::scrollDown);
    }
}

void TabStrip::insertButton(qPageButton* button, int index)
{
    if (!button)
        return;
    if (button->parentWidget() != this)
        button->setParent(this);
    const QSize size = button->sizeHint();
    // Parked above and left of the strip, out of sight, until a layout gives it a slot.
    button->setGeometry(QRect(QPoint(-size.width(), -size.height()), size));
    // Any out-of-range index, including the default -1, appends.
    if (index < 0 || index >= count())
        m_buttons.push_back(button);
    else
        m_buttons.insert(m_buttons.begin() + index, button);
    // Lets the strip catch arrow, Home and End presses on each button.
    button->installEventFilter(this);
    numberButtons();
    // Set only while the count is still 0, so later resizes do not change it; e.g. a strip 500
    // wide and buttons 120 wide give 4 per row, and a zero-width button gives 1.
    if (m_buttonsPerRow == 0) {
        m_buttonSize = size;
        // At least one a row, so the row arithmetic never divides by zero.
        m_buttonsPerRow = std::max(1, m_buttonSize.width() > 0 ? width() / m_buttonSize.width() : 1);
    }
    updateLastRow();
}

qPageButton* TabStrip::takeButton(int index)
{
    if (index < 0 || index >= count())
        return nullptr;
    // The returned button is still a child of the strip and keeps its place and visibility until
    // the next layout.
    qPageButton* taken = m_buttons[static_cast<size_t>(index)];
    taken->removeEventFilter(this);
    m_buttons.erase(m_buttons.begin() + index);
    numberButtons();
    updateLastRow();
    // E.g. 4 per row with 5 buttons on row 1: after a removal 4 are left, lastRow becomes 0 and
    // the current row drops to 0.
    m_currentRow = std::min(m_currentRow, m_lastRow);
    return taken;
}

qPageButton* TabStrip::button(int index) const
{
    return index >= 0 && index < count() ? m_buttons[static_cast<size_t>(index)] : nullptr;
}

void TabStrip::numberButtons()
{
    for (int i = 0; i < count(); ++i)
        m_buttons[static_cast<size_t>(i)]->setIdentifier(i);
}

void TabStrip::updateLastRow()
{
    if (m_buttonsPerRow <= 0) {
        m_lastRow = 0;
        return;
    }
    const int n = count();
    // With 4 per row: 8 buttons give 8/4 - 1 = 1, 9 give 2, and 0 give max(0, -1) = 0.
    m_lastRow = std::max(0, n / m_buttonsPerRow - (n % m_buttonsPerRow == 0 ? 1 : 0));
}

QRect TabStrip::slotRect(int positionInRow) const
{
    // All slots lie on y = 0, one button width apart from left to right.
    return QRect(QPoint(positionInRow * m_buttonSize.width(), 0), m_buttonSize);
}

bool TabStrip::isScrolling() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

void TabStrip::layOutButtons()
{
    if (m_buttonsPerRow > 0) {
        // Row r covers indices r * perRow up to but not including min((r + 1) * perRow, count),
        // e.g. row 2 with 4 per row is 8..11.
        const int first = m_currentRow * m_buttonsPerRow;
        const int end = std::min(first + m_buttonsPerRow, count());
        for (int i = 0; i < count(); ++i) {
            qPageButton* b = m_buttons[static_cast<size_t>(i)];
            if (i >= first && i < end) {
                b->setGeometry(slotRect(i - first));
                b->show();
            } else {
                // Also a button that a removal moved onto another row while
                // it still stood in a slot of this one.
                b->hide();
            }
        }
    }
    scrollFinished();
}

void TabStrip::scrollUp()
{
    // A running slide blocks a new one, so two rows never compete for the slots.
    if (m_currentRow <= 0 || isScrolling() || m_buttonsPerRow <= 0)
        return;
    // The leaving row rises out of sight above the middle of the container.
    const QWidget* area = parentWidget() ? parentWidget() : this;
    if (m_scrollUp)
        m_scrollUp->setEnabled(false);
    // E.g. a container 400 wide and buttons 100x40 give the park rect at (250, -40).
    slideTo(m_currentRow - 1,
            QRect(QPoint((area->width() + m_buttonSize.width()) / 2, -m_buttonSize.height()), m_buttonSize));
}

void TabStrip::scrollDown()
{
    if (m_currentRow >= m_lastRow || isScrolling() || m_buttonsPerRow <= 0)
        return;
    // The leaving row goes out to the left, half way down the container.
    const QWidget* area = parentWidget() ? parentWidget() : this;
    if (m_scrollDown)
        m_scrollDown->setEnabled(false);
    // E.g. a container 60 high and buttons 100x40 give the park rect at (-100, 50).
    slideTo(m_currentRow + 1,
            QRect(QPoint(-m_buttonSize.width(), (area->height() + m_buttonSize.height()) / 2), m_buttonSize));
}

void TabStrip::slideTo(int row, const QRect& park)
{
    auto slide = [this](qPageButton* b, const QRect& from, const QRect& to) {
        // The group takes ownership of each animation, and clear() in scrollFinished deletes them.
        auto* animation = new QPropertyAnimation(b, "geometry");
        animation->setDuration(kScrollMs);
        animation->setStartValue(from);
        animation->setEndValue(to);
        m_animation->addAnimation(animation);
    };
    const int leaving = m_currentRow * m_buttonsPerRow;
    for (int i = leaving; i < std::min(leaving + m_buttonsPerRow, count()); ++i) {
        // A button out of sight keeps no keyboard focus.
        m_buttons[static_cast<size_t>(i)]->clearFocus();
        slide(m_buttons[static_cast<size_t>(i)], slotRect(i - leaving), park);
    }
    const int coming = row * m_buttonsPerRow;
    for (int i = coming; i < std::min(coming + m_buttonsPerRow, count()); ++i) {
        // Needed because layOutButtons hid every row but the current one.
        m_buttons[static_cast<size_t>(i)]->show();
        slide(m_buttons[static_cast<size_t>(i)], park, slotRect(i - coming));
    }
    m_animation->start();
    // The row changes when the slide starts, so a keyboard jump during the slide compares against
    // the incoming row.
    m_currentRow = row;
}

void TabStrip::scrollFinished()
{
    const bool up = m_currentRow > 0;
    const bool down = m_currentRow < m_lastRow;
    if (m_scrollUp) {
        m_scrollUp->setEnabled(up);
        m_scrollUp->setActive(up);
    }
    if (m_scrollDown) {
        m_scrollDown->setEnabled(down);
        m_scrollDown->setActive(down);
    }
    // Empties the group so the next slideTo starts without the old slides.
    m_animation->clear();
}

void TabStrip::showRowOf(int index)
{
    if (index < 0 || index >= count() || m_buttonsPerRow <= 0)
        return;
    const int row = index / m_buttonsPerRow;
    // The same row with a slide still running is relaid, so its buttons snap into their slots.
    if (row == m_currentRow && !isScrolling())
        return;
    // A slide under way would write its geometries over the new row.
    m_animation->stop();
    // layOutButtons also calls scrollFinished, so the arrows match the new row.
    m_currentRow = row;
    layOutButtons();
}

bool TabStrip::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const auto at = std::find(m_buttons.begin(), m_buttons.end(), watched);
    // Only this strip's buttons are handled, and only with no modifier other than the keypad one;
    // e.g. Shift+Left passes on.
    if (at == m_buttons.end() || key->modifiers() & ~Qt::KeypadModifier)
        return QWidget::eventFilter(watched, event);
    const int from = static_cast<int>(at - m_buttons.begin());
    int to = from;
    switch (key->key()) {
    case Qt::Key_Left: to = from - 1; break;
    case Qt::Key_Right: to = from + 1; break;
    case Qt::Key_Home: to = 0; break;
    case Qt::Key_End: to = count() - 1; break;
    default: return QWidget::eventFilter(watched, event);
    }
    // The ends stop the focus rather than wrap: a wrap would jump rows
    // without the user seeing why.
    if (to >= 0 && to < count() && to != from) {
        showRowOf(to);
        qPageButton* target = m_buttons[static_cast<size_t>(to)];
        noteKeyboardFocus(target);
        target->setFocus(Qt::TabFocusReason);
    }
    // The four keys are consumed even at the ends, so the button never sees them.
    return true;
}
