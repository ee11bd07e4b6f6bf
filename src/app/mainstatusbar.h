#pragma once
// The main window's status bar: the connection and traffic indicators on the
// left, the flight-controller labels (kept up to date, never shown) and the
// latest tip in the middle, the error button on the right. It draws; the
// window decides what it shows.

#include <QList>
#include <QObject>
#include <QPixmap>
#include <QTimer>

class QLabel;
class QPushButton;
class QWidget;

class MainStatusBar : public QObject {
    Q_OBJECT
public:
    static constexpr int kHeartbeatMs = 500;
    static constexpr int kTrafficBlinkMs = 40;
    static constexpr int kTipShownMs = 10000;

    /// Builds the three parts into the status bar's left, middle and right
    /// items; the widgets belong to them.
    MainStatusBar(QWidget* left, QWidget* mid, QWidget* right, QObject* parent = nullptr);

    /// The indicator, and the doctor's link while no gimbal is connected.
    void showConnection(bool connected);
    /// The traffic picture; the blink timer is started once per blink.
    void startBlink();
    void endBlink();
    bool trafficIdle() const { return m_trafficIdle; }
    /// The hidden "MC OUTPUT:" value: "OFF" in green while connected, else "ON" in red.
    void showMcOutput(bool connected);
    void showMode(const QString& text);
    /// Shows the trimmed tip for a while; an empty one hides it.
    void showTip(const QString& text);

    QLabel* connectionIndicator() const { return m_connectIndicator; }
    QLabel* trafficIndicator() const { return m_trafficIndicator; }
    QLabel* modeValue() const { return m_modeValue; }
    QLabel* mcOutputLabel() const { return m_mcOutputLabel; }
    QLabel* mcOutputValue() const { return m_mcOutputValue; }
    QLabel* tipLabel() const { return m_tipLabel; }
    QPushButton* errorButton() const { return m_errorButton; }
    /// "Why is no gimbal connected?": its linkActivated opens the findings.
    QPushButton* doctorLink() const { return m_doctorLink; }
    /// The bar's keyboard stops, in their order: below every page's.
    QList<QWidget*> focusStops() const;
    QPushButton* supportReportButton() const { return m_supportReportButton; }
    /// Ends a blink when it runs out.
    QTimer& trafficBlinkTimer() { return m_trafficTimer; }
    /// Repeats every kHeartbeatMs from construction on.
    QTimer& heartbeat() { return m_heartbeat; }

private:
    QLabel* m_connectIndicator = nullptr;
    QLabel* m_trafficIndicator = nullptr;
    QLabel* m_modeLabel = nullptr;
    QLabel* m_modeValue = nullptr;
    QLabel* m_mcOutputLabel = nullptr;
    QLabel* m_mcOutputValue = nullptr;
    QLabel* m_tipLabel = nullptr;
    QPushButton* m_errorButton = nullptr;
    QPushButton* m_doctorLink = nullptr;
    QPushButton* m_supportReportButton = nullptr;
    QTimer m_trafficTimer;
    QPixmap m_trafficBusyPixmap;
    QPixmap m_trafficIdlePixmap;
    bool m_trafficIdle = true;
    QTimer m_heartbeat;
    QTimer m_tipTimer;
};
