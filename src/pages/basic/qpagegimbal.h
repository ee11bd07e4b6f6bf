#pragma once
// The gimbal page: the live display of the eight remote-control channels the
// gimbal receives and, in debug mode, the two raw gimbal parameter sets with
// their write-back and the camera-charging switch.
//
// Frames arrive on the listener thread (takeFrame) and are shown on the GUI
// thread (refreshUi). A write of both sets sends set 1 first and holds set 2
// until the device answers set 1, then repeats set 2 a few times.

#include "codec/commands.h"
#include "codec/replies/channels.h"
#include "codec/replies/gimbalsets.h"
#include "pages/qpagetemplate.h"

#include <QPointer>
#include <QTimer>

#include <array>
#include <cstdint>
#include <memory>

namespace Ui {
class qPageGimbal;
}

class QGroupBox;
class QLabel;
class QSpinBox;
class qStatusSlider;

class qPageGimbal : public qPageTemplate {
    Q_OBJECT
public:
    static constexpr int kKind = 0;
    static constexpr int kPollMs = 50;
    static constexpr int kResendMs = 200;
    /// Times the held set-2 frame is repeated after it first went out.
    static constexpr int kResendTimes = 3;
    /// Channel value that means the receiver has no signal.
    static constexpr int kNoSignal = kel::Channels::kNoSignal;
    static constexpr int kChannelCount = kel::Channels::kCount;
    /// Bytes of one parameter set; also the value of an unwritten byte.
    static constexpr int kSetSize = kel::GimbalSet::kSize;
    static constexpr uint8_t kUnwritten = 0x5A;

    using Set = std::array<uint8_t, kSetSize>;
    using Channels = std::array<int16_t, kChannelCount>;

    explicit qPageGimbal(QWidget* parent = nullptr, int helpWidth = 0, int helpOnRight = 0, int kind = kKind);
    ~qPageGimbal() override;

    void writePage() override;
    void loadPage() override;
    void enterPage() override;
    void leavePage() override;
    bool takeFrame(const uint8_t* frame) override;
    bool takeDisconnect() override;
    void refreshUi() override;

    /// What the channel rows show: nothing yet, the live reading, or the
    /// last reading greyed out because the gimbal went away.
    enum class ChannelView { NoReading, Live, Stale };

    QTimer* pollTimer() { return &m_pollTimer; }
    QTimer* resendTimer() { return &m_resendTimer; }
    /// What the next write compares against (copies, taken under the lock).
    Set lastWritten1();
    Set lastWritten2();
    bool isSet2Pending();
    int resendCount();

    /// Set byte -> box number inside a group (the boxes are not in byte order).
    static constexpr std::array<int, kSetSize> kSet1Boxes{{4, 1, 2, 3, 5, 6, 7, 8}};
    static constexpr std::array<int, kSetSize> kSet2Boxes{{12, 9, 10, 11, 13, 14, 15, 16}};

public slots:
    void loadchannels();
    void loadReadDataCmd();
    void WriteDataHandler();
    void refreshChannelDataToUI();
    void refreshGimbal1DataToUI();
    void refreshGimbal2DataToUI();
    void PageEnter();
    void PageLeave();
    void OnPageTick();
    void onWriteBtnClicked();
    void onReadBtnClicked();
    void on_RB_ON_clicked();
    void on_RB_OFF_clicked();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    /// Queued from the listener thread when the answer to set 1 releases set 2.
    void restartResendTimer();

private:
    void refreshCameraToUI();
    void sendCommand(uint16_t commandId);
    void writeFrame(kel::GimbalParamFrame& frame);
    Set readWriteBoxes(const std::array<int, kSetSize>& boxes) const;
    QSpinBox* readBox(int number) const;
    QSpinBox* writeBox(int number) const;

    std::unique_ptr<Ui::qPageGimbal> m_ui;
    std::array<qStatusSlider*, kChannelCount> m_sliders{};
    std::array<QLabel*, kChannelCount> m_valueLabels{};
    std::array<QWidget*, kChannelCount> m_rows{};
    bool m_fillsPageArea = false;    // normal mode: only the channel groups, as tall as the area
    QPointer<QWidget> m_watchedArea; // the container's page area, while the page fills it

    // Written on the listener thread in takeFrame() and on the GUI thread by
    // the write procedure; guarded by frameLock().
    Set m_set1Data{};
    Set m_set2Data{};
    Set m_lastWritten1{};
    Set m_lastWritten2{};
    Channels m_channels{};
    uint32_t m_cameraState = 0;
    bool m_set1Changed = false;
    bool m_set2Changed = false;
    bool m_channelsChanged = false;
    bool m_cameraChanged = false;
    ChannelView m_channelView = ChannelView::NoReading;
    kel::GimbalParamFrame m_pendingSet2; // built for 0x02A5 by the constructor
    bool m_set2Pending = false;
    uint8_t m_resendCount = 0;

    // GUI thread only: what refreshUi() copied out for the widgets.
    Set m_shownSet1{};
    Set m_shownSet2{};
    Channels m_shownChannels{};
    ChannelView m_shownChannelView = ChannelView::NoReading;
    uint32_t m_shownCamera = 0;

    QTimer m_pollTimer;
    QTimer m_resendTimer;
};
