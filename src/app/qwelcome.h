#pragma once
// The splash shown while start-up waits for a gimbal: the product picture, a
// one-line notice and a "skip" button that appears after a second. Clicks on
// the picture do nothing, so only the button or a connected device ends the
// wait.

#include <QElapsedTimer>
#include <QSplashScreen>
#include <QTimer>

class QLabel;
class QPushButton;

class qWelcome : public QSplashScreen {
    Q_OBJECT
public:
    /// Gives back the picture and the closed window's surface; the object
    /// itself lives on until shutdown.
    void releaseWindow();
    static constexpr int kWidth = 521;
    static constexpr int kHeight = 330;
    static constexpr int kSkipDelayMs = 1000;

    qWelcome();

    QPushButton* skipButton() const { return m_skip; }
    QLabel* noticeLabel() const { return m_notice; }
    /// Shows the skip button when it ends.
    const QTimer& skipTimer() const { return m_skipTimer; }
    /// True once the splash has painted itself on screen.
    bool hasPainted() const { return m_painted; }

signals:
    /// The splash has painted for the first time.
    void painted();

private slots:
    void showSkipButton();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QPushButton* m_skip = nullptr;
    QLabel* m_notice = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_productLine = nullptr;
    QTimer m_skipTimer;
    bool m_painted = false;
};
