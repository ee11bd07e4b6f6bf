/*
 * Two picture buttons side by side make a left/right choice. Clicking one shows its selected
 * picture, shows the other's neutral picture, and records the choice in m_state, which stays None
 * until the first click. setPictures can be called at any time and redraws both buttons from the
 * current choice.
 */
#include "ui/atticontrol.h"

#include "ui/picturebutton.h"

#include <QHBoxLayout>

AttiControl::AttiControl(QWidget* parent) : QWidget(parent)
{
    m_left = new PictureButton(this);
    m_right = new PictureButton(this);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_left);
    layout->addWidget(m_right);
    connect(m_left, &QPushButton::clicked, this, &AttiControl::receiveLeftEvent);
    connect(m_right, &QPushButton::clicked, this, &AttiControl::receiveRightEvent);
}

void AttiControl::setPictures(const QPixmap& leftNeutral, const QPixmap& leftSelected, const QPixmap& rightNeutral,
                              const QPixmap& rightSelected)
{
    m_leftNeutral = leftNeutral;
    m_leftSelected = leftSelected;
    m_rightNeutral = rightNeutral;
    m_rightSelected = rightSelected;
    // Before any click, state None matches neither side, so both buttons show their neutral
    // pictures.
    m_left->setPicture(m_state == Left ? m_leftSelected : m_leftNeutral);
    m_right->setPicture(m_state == Right ? m_rightSelected : m_rightNeutral);
}

void AttiControl::receiveLeftEvent()
{
    m_left->setPicture(m_leftSelected);
    m_right->setPicture(m_rightNeutral);
    m_state = Left;
}

void AttiControl::receiveRightEvent()
{
    m_left->setPicture(m_leftNeutral);
    m_right->setPicture(m_rightSelected);
    m_state = Right;
}
