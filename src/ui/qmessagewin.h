#pragma once
// A small window that slides up in the bottom-right corner of the desktop
// with the explanation of a device error code.

#include <QRect>
#include <QUrl>
#include <QWidget>

class QLabel;
class QPropertyAnimation;
class QPushButton;
class QTextBrowser;

class qMessageWin : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 300;
    static constexpr int kHeight = 220;
    static constexpr int kSlideMs = 500;
    static constexpr int kTitleBandPx = 30;

    explicit qMessageWin(QWidget* parent = nullptr);

    void setTitle(const QString& text);
    void setText(const QString& text);
    void slideIn();
    void slideOut();

    /// Where the window stands when shown, and the thin strip at the bottom
    /// of the desktop it grows from and shrinks to.
    static QRect shownGeometry();
    static QRect hiddenGeometry();

    bool isShown() const { return m_shown; }
    bool animationIdle() const { return m_idle; }
    QPropertyAnimation* animation() const { return m_animation; }
    QLabel* titleLabel() const { return m_title; }
    QTextBrowser* textBrowser() const { return m_text; }
    QPushButton* closeButton() const { return m_close; }

public slots:
    void show();
    void hide();
    void onAnimationFinished();
    void onOpenUrl(const QUrl& url);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void animate(const QRect& from, const QRect& to);

    bool m_shown = false;
    bool m_idle = true;
    QPropertyAnimation* m_animation = nullptr;
    QLabel* m_title = nullptr;
    QPushButton* m_close = nullptr;
    QTextBrowser* m_text = nullptr;
    QPixmap m_background;
};
