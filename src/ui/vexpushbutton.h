#pragma once
// A push button drawn from five images, one per state, with its text on top.

#include <QPixmap>
#include <QPushButton>

#include <array>

class VexPushButton : public QPushButton {
    Q_OBJECT
public:
    enum ImageState { Normal, Hover, Pressed, Disabled, Checked, StateCount };

    explicit VexPushButton(QWidget* parent = nullptr);

    /// Five images: normal, hover, pressed, disabled, checked. Returns true
    /// when all load.
    bool setImages(const QString& normal, const QString& hover, const QString& pressed, const QString& disabled,
                   const QString& checked);
    /// When on (the default), checking shows "NORM" and unchecking "REV".
    void setTextSwitching(bool on) { m_textSwitching = on; }
    ImageState shownState() const { return m_shown; }

public slots:
    void checkStateChanged(bool checked);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    std::array<QPixmap, StateCount> m_images;
    ImageState m_shown = Normal;
    bool m_hovering = false;
    bool m_textSwitching = true;
};
