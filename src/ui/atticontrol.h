#pragma once
// A left/right choice drawn as two picture buttons; each shows a selected or
// a neutral picture.

#include <QPixmap>
#include <QWidget>

class PictureButton;

class AttiControl : public QWidget {
    Q_OBJECT
public:
    enum Choice { None = 0, Left = 1, Right = 2 };

    explicit AttiControl(QWidget* parent = nullptr);

    void setPictures(const QPixmap& leftNeutral, const QPixmap& leftSelected, const QPixmap& rightNeutral,
                     const QPixmap& rightSelected);
    int state() const { return m_state; }
    PictureButton* leftButton() const { return m_left; }
    PictureButton* rightButton() const { return m_right; }

public slots:
    void receiveLeftEvent();
    void receiveRightEvent();

private:
    PictureButton* m_left;
    PictureButton* m_right;
    QPixmap m_leftNeutral, m_leftSelected, m_rightNeutral, m_rightSelected;
    int m_state = None;
};
