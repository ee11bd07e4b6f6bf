#pragma once
// The calibration page (debug mode): guides the rotating calibration and the
// range record that the gimbal controller runs itself. Each button sends one
// command; each status report of the controller picks the message, the
// buttons that are shown and enabled, and the help document to show.

#include "codec/replies/calistatus.h"
#include "pages/qpagetemplate.h"

#include <QTimer>

#include <cstdint>
#include <memory>

namespace Ui {
class qTxCali;
}

class qTxCali : public qPageTemplate {
    Q_OBJECT
public:
    static constexpr int kKind = 1;
    static constexpr int kTickMs = 100;
    /// Ticks a range-record message stays (10 seconds).
    static constexpr int kMessageTicks = 100;
    /// After a connection the range buttons return to their start this much
    /// later, unless the controller reports a record under way meanwhile.
    static constexpr int kConnDelayMs = 2000;

    /// Report types and the codes the page acts on.
    static constexpr uint8_t kTypeRange = kel::cali::kTypeRange;
    static constexpr uint8_t kTypeRotate = kel::cali::kTypeRotate;
    enum RangeCode : uint8_t {
        RangeStarted = kel::cali::kRangeStarted,
        TiltFinished = kel::cali::kTiltFinished,
        TiltUpNotEnough = kel::cali::kTiltUpNotEnough,
        TiltUpRecorded = kel::cali::kTiltUpRecorded,
        TiltDownNotEnough = kel::cali::kTiltDownNotEnough,
        TiltDownRecorded = kel::cali::kTiltDownRecorded,
        RollFinished = kel::cali::kRollFinished,
        RollLeftNotEnough = kel::cali::kRollLeftNotEnough,
        RollLeftRecorded = kel::cali::kRollLeftRecorded,
        RollRightNotEnough = kel::cali::kRollRightNotEnough,
        RollRightRecorded = kel::cali::kRollRightRecorded,
    };
    enum RotateCode : uint8_t {
        RotateStarted = kel::cali::kRotateStarted,
        RotateDone = kel::cali::kRotateDone,
        RotateSaved = kel::cali::kRotateSaved,
    };

    explicit qTxCali(QWidget* parent = nullptr, int helpWidth = 0, int helpOnRight = 0, int kind = kKind);
    ~qTxCali() override;

    void writePage() override {}
    void enterPage() override;
    void leavePage() override;
    bool takeFrame(const uint8_t* frame) override;
    void refreshUi() override;

    QTimer* messageTickTimer() { return &m_tickTimer; }
    int tickCount() const { return m_tickCount; }
    bool axisFinished() const { return m_axisFinished != 0; }
    bool recording() const { return m_recording != 0; }
    bool announceRangeHelp() const { return m_announceRangeHelp != 0; }
    bool announceCaliHelp() const { return m_announceCaliHelp != 0; }
    const QString& rotatingMessage() const { return m_rotatingMessage; }

public slots:
    void PageEnter();
    void PageLeave();
    void OnPageTick();
    void onTimeout();
    void onButtonCaliClicked();
    void onCalibrationButtonClicked();
    void onConnectionChanged(bool connected);
    void onConnDelayHandle();

private:
    void applyRangeReport(uint8_t code);
    void applyRotateReport(uint8_t code);
    /// Shows document `key` in the "Basic" container's help view, through
    /// the container's hover-help signal.
    void showDocument(const QString& key);
    void sendCommand(uint16_t commandId);

    std::unique_ptr<Ui::qTxCali> m_ui;

    // Written on the listener thread; guarded by frameLock().
    kel::CaliReport m_report;
    bool m_reportFlag = false;

    // GUI thread only.
    int32_t m_tickCount = 0;
    int32_t m_axisFinished = 0;
    uint8_t m_recording = 0;
    uint8_t m_announceRangeHelp = 0;
    uint8_t m_announceCaliHelp = 0;
    // The last rotating-calibration message: any other code shows it again.
    QString m_rotatingMessage;
    QTimer m_tickTimer;
};
