/*
 * Shows and edits the gimbal's two parameter sets, the camera's charging state and the live
 * receiver channels over the device channel. Commands go out through devIo. Replies reach
 * takeFrame and takeDisconnect on the listener thread, which store the decoded data with changed
 * flags. On the GUI thread, refreshUi copies that data under frameLock into the m_shown members
 * and redraws only what changed. writePage sends only a changed set. When both sets changed, set 2
 * is held until the device answers set 1, then sent and resent on a timer a bounded number of
 * times. A poll timer reads the channels while the page is shown.
 */
#include "pages/basic/qpagegimbal.h"

#include "codec/commandids.h"
#include "codec/replies/camerastate.h"
#include "debug/log.h"
#include "ui/opaquebackdrop.h"
#include "ui/qresources.h"
#include "ui/qstatusslider.h"
#include "ui_qpagegimbal.h"

#include <QEvent>
#include <QMetaObject>
#include <QMutexLocker>

#include <algorithm>
#include <utility>

namespace cmd = kel::cmd;

namespace {

bool inDebugMode()
{
    const qResources* res = qResources::instance();
    return res && res->isDebugMode();
}

struct Range {
    int from;
    int to;
    const char* label;
    bool gap;
};

} // namespace

qPageGimbal::qPageGimbal(QWidget* parent, int helpWidth, int helpOnRight, int kind)
    : qPageTemplate(parent, helpWidth, helpOnRight, kind), m_ui(std::make_unique<Ui::qPageGimbal>()),
      m_pendingSet2(cmd::WriteGimbalSet2)
{
    // The form is set up inside pageArea. findChild searches recursively, so its widgets are still
    // found from this page.
    m_ui->setupUi(pageArea());
    setTitle(tr("Gimbal"), nullptr, QStringLiteral("Gimbal"));
    setWhatsThis(QStringLiteral("Gimbal"));

    for (int i = 0; i < kChannelCount; ++i) {
        const QString n = QString::number(i + 1);
        // Names count from 1: index 0 looks for "horizontalSlider_1", "label_1" and "channel_1". A
        // missing widget stays null, and every later use checks for it.
        m_sliders[i] = findChild<qStatusSlider*>(QStringLiteral("horizontalSlider_") + n);
        m_valueLabels[i] = findChild<QLabel*>(QStringLiteral("label_") + n);
        m_rows[i] = findChild<QWidget*>(QStringLiteral("channel_") + n);
        // The rows change with every channel frame; without this each change
        // repaints the styled group box and the page's picture beneath.
        OpaqueBackdrop::install(m_rows[i]);
        // A slider is read out by the channel it shows ("ROLL"), its value and
        // the range label.
        if (const auto* name = findChild<QLabel*>(QStringLiteral("label_channel_") + n); name && m_sliders[i])
            m_sliders[i]->setAccessibleName(name->text());
    }

    // The form sits in the page area; its radio-button slots live here.
    QMetaObject::connectSlotsByName(this);
    connect(m_ui->pushWriteButton, &QPushButton::clicked, this, &qPageGimbal::onWriteBtnClicked);
    connect(m_ui->pushReadButton, &QPushButton::clicked, this, &qPageGimbal::onReadBtnClicked);
    connect(&m_pollTimer, &QTimer::timeout, this, &qPageGimbal::loadchannels);
    connect(&m_resendTimer, &QTimer::timeout, this, &qPageGimbal::WriteDataHandler);
    connect(this, &qPageTemplate::signal_EnterSubPage, this, &qPageGimbal::PageEnter);
    connect(this, &qPageTemplate::signal_LeaveSubPage, this, &qPageGimbal::PageLeave);
    connect(this, &qPageTemplate::signal_PageTick, this, &qPageGimbal::OnPageTick);

    // Slider 1 to 3 (the sticks) have no ranges.
    const Range mode[] = {{-1000, -500, QT_TR_NOOP("H.Free"), false},
                          {-500, -250, "", true},
                          {-250, 250, QT_TR_NOOP("Reset"), false},
                          {250, 500, "", true},
                          {500, 1000, QT_TR_NOOP("H.Trace"), false}};
    const Range twoWay[] = {{-1000, -500, "", false}, {-500, 500, "", true}, {500, 1000, "", false}};
    const Range onOff[] = {
        {-1000, -500, QT_TR_NOOP("OFF"), false}, {-500, 500, "", true}, {500, 1000, QT_TR_NOOP("ON"), false}};
    const Range downForward[] = {
        {-1000, -300, QT_TR_NOOP("DOWN"), false}, {-300, 300, "", true}, {300, 1000, QT_TR_NOOP("FORWARD"), false}};
    // Labels marked with QT_TR_NOOP are translated here in this class's context. An empty label
    // becomes an empty QString without a lookup.
    auto give = [](qStatusSlider* slider, const Range* ranges, size_t count) {
        for (size_t i = 0; i < count; ++i)
            slider->addRange(ranges[i].from, ranges[i].to, *ranges[i].label ? tr(ranges[i].label) : QString(),
                             ranges[i].gap);
    };
    give(m_ui->horizontalSlider_4, mode, std::size(mode));
    give(m_ui->horizontalSlider_5, twoWay, std::size(twoWay));
    give(m_ui->horizontalSlider_6, onOff, std::size(onOff));
    give(m_ui->horizontalSlider_7, downForward, std::size(downForward));
    give(m_ui->horizontalSlider_8, twoWay, std::size(twoWay));

    // The start state: every channel shows no signal and both sets are zero. The last-written sets
    // hold kUnwritten, which writePage compares against.
    m_channels.fill(kNoSignal);
    m_set1Data.fill(0);
    m_set2Data.fill(0);
    m_lastWritten1.fill(kUnwritten);
    m_lastWritten2.fill(kUnwritten);
    // The shown copies are filled directly so that the two refreshes below draw the start state
    // without taking the lock.
    m_shownChannels = m_channels;
    m_shownSet1 = m_set1Data;
    refreshChannelDataToUI();
    refreshGimbal1DataToUI();

    // Outside debug mode, only the two channel groups stay visible.
    if (!inDebugMode()) {
        for (QWidget* w : {static_cast<QWidget*>(m_ui->groupBox_1), static_cast<QWidget*>(m_ui->groupBox_2),
                           static_cast<QWidget*>(m_ui->pushWriteButton), static_cast<QWidget*>(m_ui->pushReadButton),
                           static_cast<QWidget*>(m_ui->groupBox_5)})
            w->hide();
        // Only the two channel groups are left: they share the page's height
        // and spread their rows, rather than sitting at the top over an empty
        // block where the debug-mode boxes would be.
        m_ui->formLayout->setStretchFactor(m_ui->groupBox_3, 1);
        m_ui->formLayout->setStretchFactor(m_ui->groupBox_4, 1);
        // The button row's spacer would keep its height with the row hidden.
        m_ui->buttonSpacer->changeSize(0, 0, QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_ui->buttonLayout->invalidate();
        m_fillsPageArea = true;
    }
    // All change flags start cleared, so the first refreshUi redraws only what has arrived by
    // then.
    m_resendCount = 0;
    m_set1Changed = m_set2Changed = m_channelsChanged = m_cameraChanged = false;
}

bool qPageGimbal::event(QEvent* event)
{
    // The container sizes its sub-pages to their content once, and its page
    // area grows later when the lone tab's strip is hidden; the page follows
    // the area's height so the channel groups can take it.
    if (event->type() == QEvent::ParentChange && m_fillsPageArea) {
        // Moves the resize filter from the old parent to the new one. This happens only when the
        // page fills its area, which is outside debug mode.
        if (m_watchedArea)
            m_watchedArea->removeEventFilter(this);
        m_watchedArea = parentWidget();
        if (m_watchedArea)
            m_watchedArea->installEventFilter(this);
    }
    return qPageTemplate::event(event);
}

bool qPageGimbal::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_watchedArea && event->type() == QEvent::Resize)
        setFixedHeight(std::max(sizeHint().height(), m_watchedArea->height()));
    return qPageTemplate::eventFilter(watched, event);
}

qPageGimbal::~qPageGimbal()
{
    // Off the channel before the members go: a frame must not reach them.
    if (kel::DevIo* io = devIo())
        io->removeListener(this);
}

// ---------------------------------------------------------------- sending

void qPageGimbal::sendCommand(uint16_t commandId)
{
    if (kel::DevIo* io = devIo())
        io->sendCommand(commandId);
}

void qPageGimbal::writeFrame(kel::GimbalParamFrame& frame)
{
    if (kel::DevIo* io = devIo())
        io->write(frame.data(), frame.size());
}

// Runs on each poll tick and asks only for the channels.
void qPageGimbal::loadchannels()
{
    sendCommand(cmd::ReadChannels);
}

void qPageGimbal::loadReadDataCmd()
{
    sendCommand(cmd::ReadGimbalSet1);
    sendCommand(cmd::ReadGimbalSet2);
}

void qPageGimbal::onReadBtnClicked()
{
    loadReadDataCmd();
}

// Asks for both sets, the channels and the camera state, with one command each.
void qPageGimbal::loadPage()
{
    sendCommand(cmd::ReadGimbalSet1);
    sendCommand(cmd::ReadGimbalSet2);
    sendCommand(cmd::ReadChannels);
    sendCommand(cmd::ReadCameraState);
}

void qPageGimbal::on_RB_ON_clicked()
{
    sendCommand(cmd::CameraChargeOn);
}

void qPageGimbal::on_RB_OFF_clicked()
{
    sendCommand(cmd::CameraChargeOff);
}

// ---------------------------------------------------------------- visibility

void qPageGimbal::enterPage()
{
    // QTimer::start restarts a running timer, so entering twice, here or in PageEnter, keeps a
    // single poll.
    m_pollTimer.start(kPollMs);
}

void qPageGimbal::leavePage()
{
    m_pollTimer.stop();
}

void qPageGimbal::PageEnter()
{
    m_pollTimer.start(kPollMs);
}

void qPageGimbal::PageLeave()
{
    m_pollTimer.stop();
}

// Does nothing on the page tick; the poll timer drives the reads.
void qPageGimbal::OnPageTick() {}

// ---------------------------------------------------------------- writing

QSpinBox* qPageGimbal::readBox(int number) const
{
    return m_ui->groupBox_1->findChild<QSpinBox*>(QStringLiteral("spinBox_%1").arg(number));
}

QSpinBox* qPageGimbal::writeBox(int number) const
{
    return m_ui->groupBox_2->findChild<QSpinBox*>(QStringLiteral("spinBox_w%1").arg(number));
}

qPageGimbal::Set qPageGimbal::readWriteBoxes(const std::array<int, kSetSize>& boxes) const
{
    Set set{};
    for (int i = 0; i < kSetSize; ++i) {
        // One byte on the wire: only the low 8 bits of a box travel.
        const QSpinBox* box = writeBox(boxes[i]);
        // A box holding 300 sends 44, and a missing box sends 0.
        set[i] = static_cast<uint8_t>(box ? box->value() & 0xFF : 0);
    }
    return set;
}

void qPageGimbal::onWriteBtnClicked()
{
    writePage();
}

void qPageGimbal::writePage()
{
    kel::GimbalParamFrame frameA(cmd::WriteGimbalSet1);
    kel::GimbalParamFrame frameB(cmd::WriteGimbalSet2);
    const Set set1 = readWriteBoxes(kSet1Boxes);
    const Set set2 = readWriteBoxes(kSet2Boxes);
    std::copy(set1.begin(), set1.end(), frameA.payload());
    std::copy(set2.begin(), set2.end(), frameB.payload());

    bool changed1;
    bool changed2;
    {
        // Decide under the lock, write after it: the listener thread takes
        // this lock while it holds the channel's.
        QMutexLocker lock(&frameLock());
        // Both comparisons are element by element. The last-written sets take the new values
        // whether they are sent now or held.
        changed1 = set1 != m_lastWritten1;
        changed2 = set2 != m_lastWritten2;
        m_lastWritten1 = set1;
        m_lastWritten2 = set2;
        // Only when both sets changed is set 2 held. Its frame is copied out under the lock so
        // that takeFrame can send it.
        if (changed1 && changed2) {
            // Held until the device has answered set 1.
            m_pendingSet2 = frameB;
            m_set2Pending = true;
        }
    }
    // Neither changed: nothing is sent and the write group gets style 1. Only set 1 changed, or
    // both changed: frame A goes now. Only set 2 changed: frame B goes now.
    if (!changed1 && !changed2)
        setSpinBoxStyle(m_ui->groupBox_2, 1);
    else if (changed1)
        writeFrame(frameA);
    else
        writeFrame(frameB);
}

void qPageGimbal::WriteDataHandler()
{
    kel::GimbalParamFrame frame(cmd::WriteGimbalSet2);
    bool resend = false;
    {
        QMutexLocker lock(&frameLock());
        // With kResendTimes N, ticks 1 to N each resend the held set 2. Tick N+1 resets the count
        // and stops the timer.
        if (++m_resendCount > kResendTimes) {
            m_resendCount = 0;
        } else {
            frame = m_pendingSet2;
            resend = true;
        }
    }
    if (!resend) {
        m_resendTimer.stop();
        return;
    }
    writeFrame(frame);
}

// ---------------------------------------------------------------- receiving

bool qPageGimbal::takeFrame(const uint8_t* frame)
{
    // Frames that are not one of the four replies, or that fail to decode, change nothing.
    switch (kel::frameCommandId(frame)) {
    case cmd::GimbalSet1Reply: {
        const auto set = kel::decodeGimbalSet1(frame);
        if (!set)
            break;
        // Only the set-1 reply releases set 2. A set-2 reply never clears m_set2Pending.
        if (m_set2Pending) {
            // The answer to set 1 releases set 2. The write may go out from
            // here; the timer belongs to the GUI thread and is restarted there.
            m_set2Pending = false;
            kel::GimbalParamFrame held = m_pendingSet2;
            writeFrame(held);
            // After the release both last-written sets are forgotten, so the next Write sends
            // whatever the boxes hold.
            m_lastWritten1.fill(kUnwritten);
            m_lastWritten2.fill(kUnwritten);
            m_resendCount = 0;
            // Invoked by name: the queued call's event is Qt's own, made and
            // freed inside Qt under its locks.
            QMetaObject::invokeMethod(this, "restartResendTimer", Qt::QueuedConnection);
        }
        m_set1Data = set->bytes;
        m_set1Changed = true;
        break;
    }
    case cmd::GimbalSet2Reply:
        if (const auto set = kel::decodeGimbalSet2(frame)) {
            m_set2Data = set->bytes;
            m_set2Changed = true;
        }
        break;
    case cmd::ChannelsReply:
        if (const auto channels = kel::decodeChannels(frame)) {
            m_channels = channels->values;
            m_channelView = ChannelView::Live;
            m_channelsChanged = true;
        }
        break;
    case cmd::CameraStateReply:
        if (const auto camera = kel::decodeCameraState(frame)) {
            m_cameraState = camera->state;
            m_cameraChanged = true;
        }
        break;
    default: break;
    }
    // Also true when an earlier frame's flag has not yet been taken by refreshUi.
    return m_set1Changed || m_set2Changed || m_channelsChanged || m_cameraChanged;
}

bool qPageGimbal::takeDisconnect()
{
    // A reading from a gimbal that is gone must not pass for a live one.
    if (m_channelView != ChannelView::Live)
        return false;
    m_channelView = ChannelView::Stale;
    m_channelsChanged = true;
    return true;
}

void qPageGimbal::refreshUi()
{
    bool set1;
    bool set2;
    bool channels;
    bool camera;
    {
        // The flags are cleared and the data copied in one locked step. The widgets are then drawn
        // outside the lock from a consistent snapshot.
        QMutexLocker lock(&frameLock());
        set1 = std::exchange(m_set1Changed, false);
        set2 = std::exchange(m_set2Changed, false);
        channels = std::exchange(m_channelsChanged, false);
        camera = std::exchange(m_cameraChanged, false);
        m_shownSet1 = m_set1Data;
        m_shownSet2 = m_set2Data;
        m_shownChannels = m_channels;
        m_shownChannelView = m_channelView;
        m_shownCamera = m_cameraState;
    }
    if (set1)
        refreshGimbal1DataToUI();
    if (set2)
        refreshGimbal2DataToUI();
    if (channels)
        refreshChannelDataToUI();
    if (camera)
        refreshCameraToUI();
}

void qPageGimbal::refreshGimbal1DataToUI()
{
    for (int i = 0; i < kSetSize; ++i) {
        // A missing read box is skipped; the others still update.
        if (QSpinBox* box = readBox(kSet1Boxes[i]))
            box->setValue(m_shownSet1[i]);
    }
    setSpinBoxStyle(m_ui->groupBox_1, 1);
}

void qPageGimbal::refreshGimbal2DataToUI()
{
    for (int i = 0; i < kSetSize; ++i) {
        if (QSpinBox* box = readBox(kSet2Boxes[i]))
            box->setValue(m_shownSet2[i]);
    }
    setSpinBoxStyle(m_ui->groupBox_2, 1);
}

void qPageGimbal::refreshChannelDataToUI()
{
    const bool live = m_shownChannelView == ChannelView::Live;
    for (int i = 0; i < kChannelCount; ++i) {
        const int value = m_shownChannels[i];
        if (m_valueLabels[i])
            m_valueLabels[i]->setText(value == kNoSignal ? tr("Disc.") : QString::number(value));
        if (m_sliders[i]) {
            m_sliders[i]->updateStatus(value);
            // With no reading, the slider's value is cleared after its status is set. A stale view
            // keeps the last value, but its row is disabled below.
            if (m_shownChannelView == ChannelView::NoReading)
                m_sliders[i]->clearValue();
        }
        if (m_rows[i])
            m_rows[i]->setEnabled(live);
    }
}

void qPageGimbal::refreshCameraToUI()
{
    kel::log(kel::LogInfo, "GIMBAL", "camera_state.state = %d", static_cast<int>(m_shownCamera));
    // Any state other than kChargingOn checks OFF.
    if (m_shownCamera == kel::CameraState::kChargingOn)
        m_ui->RB_ON->setChecked(true);
    else
        m_ui->RB_OFF->setChecked(true);
}

// ---------------------------------------------------------------- test access

qPageGimbal::Set qPageGimbal::lastWritten1()
{
    // These accessors take frameLock because takeFrame writes the same members from the listener
    // thread.
    QMutexLocker lock(&frameLock());
    return m_lastWritten1;
}

qPageGimbal::Set qPageGimbal::lastWritten2()
{
    QMutexLocker lock(&frameLock());
    return m_lastWritten2;
}

bool qPageGimbal::isSet2Pending()
{
    QMutexLocker lock(&frameLock());
    return m_set2Pending;
}

int qPageGimbal::resendCount()
{
    QMutexLocker lock(&frameLock());
    return m_resendCount;
}

void qPageGimbal::restartResendTimer()
{
    // Reached through the queued call from takeFrame, so the timer starts on the GUI thread with
    // the count already reset.
    m_resendTimer.start(kResendMs);
}
