#pragma once
// The image tab button of every tab strip and of the main window's tab row:
// a background image per state (normal, hover, focus), an optional icon with
// its own three images, and a label whose style follows the same states.
// Keyboard users reach it with Tab and press it with Space or Enter; screen
// readers see a page tab named by its text, selected while its page shows.

#include <QString>
#include <QWidget>

#include <array>

class QLabel;

class qPageButton : public QWidget {
    Q_OBJECT
public:
    qPageButton(QWidget* parent, int identifier);

    /// Sets the text, the three label styles, the three button images and,
    /// when given, the three icon images (each argument points at three
    /// consecutive strings). Returns false, changing nothing, when the normal
    /// image cannot be loaded.
    bool setup(const QString& text, const QString* labelStyles, const QString* images,
               const QString* iconImages = nullptr);

    void setFocused(bool focused);
    bool isFocused() const { return m_focused != 0; }

    int identifier() const { return m_identifier; }
    void setIdentifier(int identifier) { m_identifier = identifier; }
    QString text() const;
    /// What a press does: asks the navigation gate, then emits click().
    void activate();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void click(int identifier);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void showState(int state);

    std::array<QString, 3> m_labelStyles;
    std::array<QString, 3> m_images;
    std::array<QString, 3> m_iconImages;
    bool m_hasIcon = false;
    QWidget* m_icon = nullptr;
    QLabel* m_label = nullptr;
    quint8 m_focused = 0;
    int m_identifier = 0;
    QPixmap m_normal;
};
