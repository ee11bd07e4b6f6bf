/*
 * Builds an on/off switch from two checkable buttons in an exclusive group. Clicks go to _switchON
 * or _switchOFF, which restyle both buttons through apply() and emit statusChanged only when the
 * state really flips. Resizes keep the width even so the two halves stay equal.
 */
#include "ui/vexswitchbox.h"

#include <QButtonGroup>
#include <QPushButton>
#include <QResizeEvent>

const QString VexSwitchBox::kLeftOnStyle = QStringLiteral("border-image:url(:/Utility/res/btn_left_on.png);");
const QString VexSwitchBox::kLeftOffStyle = QStringLiteral("border-image:url(:/Utility/res/btn_left_off.png);");
const QString VexSwitchBox::kRightOnStyle = QStringLiteral("border-image:url(:/Utility/res/btn_right_on.png);");
const QString VexSwitchBox::kRightOffStyle = QStringLiteral("border-image:url(:/Utility/res/btn_right_off.png);");

VexSwitchBox::VexSwitchBox(QWidget* parent) : QWidget(parent)
{
    m_left = new QPushButton(tr("ON"), this);
    m_right = new QPushButton(tr("OFF"), this);
    for (QPushButton* b : {m_left, m_right}) {
        b->setCheckable(true);
        b->setFocusPolicy(Qt::TabFocus);
    }
    m_group = new QButtonGroup(this);
    m_group->setExclusive(true);
    m_group->addButton(m_left);
    m_group->addButton(m_right);
    connect(m_left, &QPushButton::clicked, this, &VexSwitchBox::_switchON);
    connect(m_right, &QPushButton::clicked, this, &VexSwitchBox::_switchOFF);
    // Starts in the off state, with the right button checked and showing its on image.
    apply(false);
    resize(88, 24);
}

void VexSwitchBox::setTexts(const QString& on, const QString& off)
{
    m_left->setText(on);
    m_right->setText(off);
}

void VexSwitchBox::apply(bool on)
{
    m_left->setChecked(on);
    m_right->setChecked(!on);
    m_left->setStyleSheet(on ? kLeftOnStyle : kLeftOffStyle);
    // The right button shows its on image when the switch is off, because it is the selected half
    // then.
    m_right->setStyleSheet(on ? kRightOffStyle : kRightOnStyle);
    m_on = on;
}

void VexSwitchBox::_switchON()
{
    // Read before apply() overwrites m_on, so a click on the half already selected reports
    // nothing.
    const bool changed = !m_on;
    apply(true);
    if (changed)
        emit statusChanged(true);
}

void VexSwitchBox::_switchOFF()
{
    const bool changed = m_on;
    apply(false);
    if (changed)
        emit statusChanged(false);
}

void VexSwitchBox::resizeEvent(QResizeEvent* event)
{
    int w = event->size().width();
    // An odd width such as 87 becomes 88, and the resize event that follows places two halves of
    // 44.
    if (w % 2) {
        // Both halves must be equal; the next resize event lays them out.
        resize(w + 1, event->size().height());
        return;
    }
    const int h = event->size().height();
    m_left->setGeometry(0, 0, w / 2, h);
    m_right->setGeometry(w / 2, 0, w / 2, h);
}
