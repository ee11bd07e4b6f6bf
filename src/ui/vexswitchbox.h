/*
 * Declares the two-button on/off switch, its four style sheets for each button's selected and
 * unselected look, and accessors that expose both buttons.
 */
#pragma once
// An on/off switch made of two exclusive push buttons side by side.

#include <QWidget>

class QButtonGroup;
class QPushButton;

class VexSwitchBox : public QWidget {
    Q_OBJECT
public:
    static const QString kLeftOnStyle;
    static const QString kLeftOffStyle;
    static const QString kRightOnStyle;
    static const QString kRightOffStyle;

    explicit VexSwitchBox(QWidget* parent = nullptr);

    void setTexts(const QString& on, const QString& off);
    // Tracks the state last given to apply(), not the buttons' own checked flags.
    bool isOn() const { return m_on; }
    QPushButton* onButton() const { return m_left; }
    QPushButton* offButton() const { return m_right; }

signals:
    void statusChanged(bool on);

public slots:
    void _switchON();
    void _switchOFF();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void apply(bool on);

    QPushButton* m_left;
    QPushButton* m_right;
    QButtonGroup* m_group;
    bool m_on = false;
};
