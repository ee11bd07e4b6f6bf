#pragma once
// A tool button drawn from four images (normal, hover, pressed, disabled) with
// its text centred on the image.

#include <QPixmap>
#include <QToolButton>

#include <array>

class VexToolButton : public QToolButton {
    Q_OBJECT
public:
    enum ImageState { Normal, Hover, Pressed, Disabled, StateCount };

    explicit VexToolButton(QWidget* parent = nullptr);
    bool setImages(const QString& normal, const QString& hover, const QString& pressed, const QString& disabled);
    ImageState shownState() const;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::array<QPixmap, StateCount> m_images;
    bool m_hovering = false;
};
