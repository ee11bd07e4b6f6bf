#pragma once
// A focusable button made of an icon and a text label, each with a look for
// normal, hover and focus.

#include <QString>
#include <QWidget>

#include <array>

class QLabel;

class qImageButtonEx : public QWidget {
    Q_OBJECT
public:
    enum State { Normal, Hover, Focus };

    explicit qImageButtonEx(QWidget* parent = nullptr);

    /// Icon images and label styles for normal, hover and focus (three each).
    void setup(const QString& text, const QString* iconImages, const QString* labelStyles);
    State shownState() const { return m_shown; }
    QLabel* textLabel() const { return m_text; }

signals:
    void click();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void showState(State state);

    QLabel* m_icon;
    QLabel* m_text;
    std::array<QString, 3> m_iconImages;
    std::array<QString, 3> m_labelStyles;
    State m_shown = Normal;
};
