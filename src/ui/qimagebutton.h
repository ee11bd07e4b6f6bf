#pragma once
// A flat push button drawn from three images (normal, hover, pressed): the
// tab-strip scroll arrows and the main window's buttons. The pictures carry
// no text, so whoever makes one gives it an accessible name.

#include <QPixmap>
#include <QPushButton>

class qImageButton : public QPushButton {
    Q_OBJECT
public:
    explicit qImageButton(QWidget* parent = nullptr);

    /// Loads the three images. True only when all three load; then the icon
    /// becomes the normal image. In every case the button takes the normal
    /// image's size.
    bool setImages(const QString& normal, const QString& hover, const QString& pressed);

    /// While inactive the hover effect is off, so a disabled arrow keeps its
    /// look.
    void setActive(bool active) { m_active = active; }
    bool isActive() const { return m_active != 0; }
    bool isHovering() const { return m_hovering != 0; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void showPixmap(const QPixmap& pixmap);

    QPixmap m_pressed;
    QPixmap m_hover;
    QPixmap m_normal;
    quint8 m_active = 1;
    quint8 m_hovering = 0;
};
