/*
 * Drives the calibration page from two directions: each button sends one controller command, and
 * status reports decoded on the listener thread in takeFrame are applied on the GUI thread by
 * refreshUi. refreshUi copies the latest report under frameLock and hands it by type to
 * applyRangeReport or applyRotateReport. Those two pick the texts, which range buttons are shown
 * and enabled, and which help document the groups point to. The announce flags, set by a click,
 * let the first matching report open its help document once. A new connection resets the page and,
 * kConnDelayMs later, returns the range buttons to their start unless a record was reported in
 * between.
 */
#include "pages/basic/qtxcali.h"

#include "codec/commandids.h"
#include "pages/qhtmlhelper.h"
#include "protocol/qconnector.h"
#include "ui_qtxcali.h"

#include <QMutexLocker>

#include <utility>

namespace cmd = kel::cmd;

namespace {

// Help document keys the two groups point to after a connection resets the page; reports then
// replace them with keys for the current step.
const QString kRangeRecordKey = QStringLiteral("range_record");
const QString kCalibrationKey = QStringLiteral("calibration_help");

} // namespace

qTxCali::qTxCali(QWidget* parent, int helpWidth, int helpOnRight, int kind)
    : qPageTemplate(parent, helpWidth, helpOnRight, kind), m_ui(std::make_unique<Ui::qTxCali>())
{
    // The generated form is built inside the template's page area rather than on the page widget
    // itself.
    m_ui->setupUi(pageArea());
    setTitle(tr("Calibration"), nullptr, QStringLiteral("Calibration"));
    setWhatsThis(QStringLiteral("Calibration"));

    // The tick timer runs only while the page is shown, so range messages age only while they are
    // visible.
    connect(&m_tickTimer, &QTimer::timeout, this, &qTxCali::onTimeout);
    connect(m_ui->pushButton, &QPushButton::clicked, this, &qTxCali::onCalibrationButtonClicked);
    // All four range buttons share one slot, which tells them apart by sender().
    for (QPushButton* b : {m_ui->pushButton_1, m_ui->pushButton_2, m_ui->pushButton_3, m_ui->pushButton_4}) {
        connect(b, &QPushButton::clicked, this, &qTxCali::onButtonCaliClicked);
        // Hidden buttons keep their place, so the others do not jump about.
        QSizePolicy policy = b->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        b->setSizePolicy(policy);
    }
    // Without a connector instance the page gets no connection changes, so onConnectionChanged and
    // the delayed reset never run.
    if (qConnector* connector = qConnector::instance())
        connect(connector, &qConnector::connectionChanged, this, &qTxCali::onConnectionChanged);
    // Entering and leaving also arrive through these template signals; both paths start or stop
    // the same timer, and start() on a running QTimer only restarts its interval.
    connect(this, &qPageTemplate::signal_EnterSubPage, this, &qTxCali::PageEnter);
    connect(this, &qPageTemplate::signal_LeaveSubPage, this, &qTxCali::PageLeave);
    connect(this, &qPageTemplate::signal_PageTick, this, &qTxCali::OnPageTick);

    // Start state: only pushButton_3 shows, labelled to start a record; the other range buttons
    // wait for a RangeStarted report.
    m_reportFlag = false;
    m_ui->pushButton_1->hide();
    m_ui->pushButton_2->hide();
    m_ui->pushButton_3->setText(tr("Start Rec"));
    m_ui->pushButton_4->hide();
    m_announceRangeHelp = 0;
    m_announceCaliHelp = 0;
    m_axisFinished = 0;
}

qTxCali::~qTxCali()
{
    // Takes the page off the device I/O listener list so no frame reaches a destroyed page; with
    // no DevIo there is nothing to remove.
    if (kel::DevIo* io = devIo())
        io->removeListener(this);
}

void qTxCali::sendCommand(uint16_t commandId)
{
    // With no DevIo the command is dropped, while the UI state set by the callers still changes.
    if (kel::DevIo* io = devIo())
        io->sendCommand(commandId);
}

void qTxCali::showDocument(const QString& key)
{
    // The page sits in its container's page area; the container owns the
    // hover help whose signal drives the help view.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        auto* container = qobject_cast<qPageTemplate*>(w);
        if (container && container->htmlHelper()) {
            emit container->htmlHelper()->helpChanged(key);
            return;
        }
    }
}

// ---------------------------------------------------------------- visibility and ticks

void qTxCali::enterPage()
{
    m_tickTimer.start(kTickMs);
}

void qTxCali::leavePage()
{
    m_tickTimer.stop();
}

void qTxCali::PageEnter()
{
    m_tickTimer.start(kTickMs);
}

void qTxCali::PageLeave()
{
    m_tickTimer.stop();
}

void qTxCali::OnPageTick() {}

void qTxCali::onTimeout()
{
    // Every range message resets m_tickCount to 0, so with 100 ms ticks the tip turns to "--" on
    // the timeout that sees 100, about 10 s later; after that it rewrites "--" on each tick.
    if (m_tickCount++ >= kMessageTicks)
        m_ui->label_RangeTip->setText(QStringLiteral("--"));
}

// ---------------------------------------------------------------- buttons

void qTxCali::onCalibrationButtonClicked()
{
    sendCommand(cmd::CaliRotate);
    // Armed so that the RotateStarted or RotateSaved report answering this click opens its help
    // document once.
    m_announceCaliHelp = 1;
}

void qTxCali::onButtonCaliClicked()
{
    // sender() only identifies a button when the slot runs from a signal; a direct call matches no
    // button and sends nothing.
    QObject* from = sender();
    if (from == m_ui->pushButton_1) {
        sendCommand(cmd::CaliStep2D0);
    } else if (from == m_ui->pushButton_2) {
        sendCommand(cmd::CaliStep2D2);
    } else if (from == m_ui->pushButton_4) {
        sendCommand(cmd::CaliStep2D6);
    } else if (from == m_ui->pushButton_3) {
        sendCommand(cmd::CaliRangeRecord);
        // Besides sending, pushButton_3 arms the range help: the next RangeStarted report shows
        // roll_help once, if no axis has finished yet.
        m_announceRangeHelp = 1;
    }
}

// ---------------------------------------------------------------- connection

void qTxCali::onConnectionChanged(bool connected)
{
    // A disconnect leaves the page as it is; only a new connection resets it.
    if (!connected)
        return;
    // The delayed reset is scheduled before m_recording is cleared; a RangeStarted report arriving
    // within kConnDelayMs sets it again and makes onConnDelayHandle leave the range buttons alone.
    QTimer::singleShot(kConnDelayMs, this, &qTxCali::onConnDelayHandle);
    m_tickCount = 0;
    m_ui->label_RangeTip->hide();
    m_ui->pushButton->setText(tr("Start Cali"));
    m_ui->pushButton->setEnabled(true);
    m_recording = 0;
    m_ui->groupBox_2->setEnabled(true);
    m_ui->label_message->setText(QStringLiteral("--"));
    m_ui->groupBox_2->setWhatsThis(kRangeRecordKey);
    m_ui->groupBox->setWhatsThis(kCalibrationKey);
    m_announceRangeHelp = 0;
    m_announceCaliHelp = 0;
}

void qTxCali::onConnDelayHandle()
{
    // The controller reported a record under way since the connection:
    // leave its buttons as they are.
    if (m_recording)
        return;
    m_ui->pushButton_1->hide();
    m_ui->pushButton_2->hide();
    m_ui->pushButton_3->setText(tr("Start Rec"));
    // Re-enables all four buttons, undoing TiltFinished or RollFinished locks, while pushButton_1,
    // 2 and 4 stay hidden.
    for (QPushButton* b : {m_ui->pushButton_1, m_ui->pushButton_2, m_ui->pushButton_3, m_ui->pushButton_4})
        b->setEnabled(true);
    m_ui->pushButton_4->hide();
    // With m_axisFinished cleared, the next RangeStarted locks pushButton_1 and 2 and points to
    // roll_help again.
    m_axisFinished = 0;
    m_announceRangeHelp = 0;
    m_announceCaliHelp = 0;
}

// ---------------------------------------------------------------- reports

bool qTxCali::takeFrame(const uint8_t* frame)
{
    // Frames that do not decode as a calibration report are ignored; a newer report overwrites one
    // refreshUi has not applied yet, so only the latest is shown.
    if (const auto report = kel::decodeCaliReport(frame)) {
        m_report = *report;
        m_reportFlag = true;
    }
    // Returns true for every frame, whether or not it decoded.
    return true;
}

void qTxCali::refreshUi()
{
    kel::CaliReport report;
    {
        QMutexLocker lock(&frameLock());
        // std::exchange reads and clears the flag in one step, so each stored report is applied
        // once; with no new report nothing changes.
        if (!std::exchange(m_reportFlag, false))
            return;
        report = m_report;
    }
    // The report was copied under the lock and is applied after the lock is released, so the
    // widget work does not hold frameLock; other report types are dropped.
    if (report.type == kTypeRange)
        applyRangeReport(report.code);
    else if (report.type == kTypeRotate)
        applyRotateReport(report.code);
}

void qTxCali::applyRangeReport(uint8_t code)
{
    QLabel* tip = m_ui->label_RangeTip;
    // Every range message restarts the age count that onTimeout uses to blank the tip.
    auto message = [&](const QString& text) {
        tip->setText(text);
        m_tickCount = 0;
    };
    switch (code) {
    case RangeStarted:
        m_ui->pushButton_1->show();
        m_ui->pushButton_2->show();
        m_ui->pushButton_3->setText(tr("Roll left"));
        m_ui->pushButton_4->show();
        tip->show();
        // Before any axis has finished, pushButton_1 and 2 are locked and the help points to roll,
        // so the roll record comes first; once an axis is done the buttons are left as they are.
        if (!m_axisFinished) {
            m_ui->pushButton_1->setEnabled(false);
            m_ui->pushButton_2->setEnabled(false);
            m_ui->groupBox_2->setWhatsThis(QStringLiteral("roll_help"));
            if (m_announceRangeHelp) {
                m_announceRangeHelp = 0;
                showDocument(QStringLiteral("roll_help"));
            }
        }
        // Marks a record under way, which onConnDelayHandle checks.
        m_recording = 1;
        break;
    case TiltFinished:
        message(tr("The Tilt record is finished"));
        // After tilt finishes all four range buttons are locked; only onConnDelayHandle enables
        // pushButton_3 and 4 again.
        for (QPushButton* b : {m_ui->pushButton_1, m_ui->pushButton_2, m_ui->pushButton_3, m_ui->pushButton_4})
            b->setEnabled(false);
        m_ui->groupBox_2->setWhatsThis(QStringLiteral("finish_help"));
        m_axisFinished = 1;
        break;
    case TiltUpNotEnough: message(tr("The gimbal is not tilting up enough.")); break;
    case TiltUpRecorded: message(tr("Tilting up is recorded,now please tilt down.")); break;
    case TiltDownNotEnough: message(tr("The gimbal is not tilting down enough")); break;
    case TiltDownRecorded: message(tr("Pitching down record OK, now pitching up")); break;
    // After the roll record, pushButton_1 and 2 take over and 3 and 4 are locked; the pitch help
    // opens at once, without an announce flag.
    case RollFinished:
        message(tr("The Roll record is finished"));
        m_axisFinished = 1;
        m_ui->pushButton_1->setEnabled(true);
        m_ui->pushButton_2->setEnabled(true);
        m_ui->pushButton_3->setEnabled(false);
        m_ui->pushButton_4->setEnabled(false);
        m_ui->groupBox_2->setWhatsThis(QStringLiteral("pitch_help"));
        showDocument(QStringLiteral("pitch_help"));
        break;
    case RollLeftNotEnough: message(tr("The gimbal is not rolling left enough.")); break;
    case RollLeftRecorded: message(tr("Rolling left is recorded, now please roll to the \nright side.")); break;
    case RollRightNotEnough: message(tr("The gimbal is not rolling right enough.")); break;
    case RollRightRecorded: message(tr("Rolling right record OK, now rolling left")); break;
    // Unknown range codes change nothing, not even the tip's age.
    default: break;
    }
}

void qTxCali::applyRotateReport(uint8_t code)
{
    QPushButton* button = m_ui->pushButton;
    switch (code) {
    case RotateStarted:
        m_rotatingMessage = tr("Fix the gimbal on aircraft,place the aircraft on a very flat surface,then rotate the "
                               "aircraft around its center axis 2 circles.");
        button->setText(tr("Start Rotate"));
        button->setEnabled(false);
        // The range group stays locked through the whole rotating calibration and after saving;
        // only a new connection enables it again.
        m_ui->groupBox_2->setEnabled(false);
        m_ui->groupBox->setWhatsThis(QStringLiteral("start_rotate_help"));
        if (m_announceCaliHelp) {
            m_announceCaliHelp = 0;
            showDocument(QStringLiteral("start_rotate_help"));
        }
        break;
    // The button becomes the save action; clicking it calls onCalibrationButtonClicked, which
    // sends CaliRotate again and arms the finish help.
    case RotateDone:
        m_rotatingMessage = tr("Calibration is finished,click the button to save data.");
        button->setText(tr("Data Save"));
        button->setEnabled(true);
        m_ui->groupBox_2->setEnabled(false);
        m_ui->groupBox->setWhatsThis(QStringLiteral("save_data_help"));
        break;
    case RotateSaved:
        m_rotatingMessage = tr("Data saved,please disassemble fixtures then repower the gimbal.");
        button->setText(tr("Finished"));
        button->setEnabled(false);
        m_ui->groupBox_2->setEnabled(false);
        // Set by the save click, so the finish help opens after the user saves; a RotateSaved
        // report without that click only updates the help key.
        if (m_announceCaliHelp) {
            m_announceCaliHelp = 0;
            showDocument(QStringLiteral("save_finish_help"));
        }
        m_ui->groupBox->setWhatsThis(QStringLiteral("save_finish_help"));
        break;
    default: break;
    }
    // Runs for every rotate report, so an unknown code shows the last message again instead of
    // clearing it.
    m_ui->label_message->setText(m_rotatingMessage);
}
