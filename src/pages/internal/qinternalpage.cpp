/*
 * Builds the Internal-1 bench page: upgrade buttons, raw command buttons, a hexadecimal Write
 * field, a dump toggle, the last frame id and a progress bar. Most upgrades choose a file and pass
 * it to the upgrade engine, while MC goes through the console's dlgup. The page runs the gimbal
 * upload itself: doGimbalUpgrade queues a length command and data chunks under m_uploadLock, arms,
 * and sends the start command. onDevEvent, on the listener thread, then sends one queued command
 * per acknowledgement until the done answer. PageTick reads a locked snapshot for the bar, and
 * PageLeave or destruction stop the upload.
 */
#include "pages/internal/qinternalpage.h"

#include "codec/cmdparams.h"
#include "codec/commandids.h"
#include "codec/commands.h"
#include "codec/framecodec.h"
#include "config/appsettings.h"
#include "config/qappmodel.h"
#include "debug/log.h"
#include "protocol/qconnector.h"
#include "upgrade/devupgrade.h"

#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>
#include <cstring>
#include <utility>

namespace cmd = kel::cmd;

namespace {

const char kLogTag[] = "Internal";
// A bench page of debug mode: its texts are the engineers' and stay English.
const QString kFirmwareBinFilter = QStringLiteral("Firmware (*.bin *.enc)");
// The PITCH, ROLL and YAW uploads take .hex files; CMU and the gimbal image take .bin.
const QString kFirmwareHexFilter = QStringLiteral("Firmware (*.hex *.enc)");
// Four hexadecimal digits. The blank is "_", not "0": the field reads back
// without its blanks, so with "0" as the blank every typed zero would vanish
// too and "0100" would send 0x0001.
const QString kIdMask = QStringLiteral("HHHH;_");

using GimbalLengthCmd = kel::DevCmdWriteT<cmd_gimbal_length>;
using GimbalDataCmd = kel::DevCmdWriteT<cmd_gimbal_data>;

// The object name is how upgradeButton finds an upgrade button again.
QPushButton* addButton(QWidget* parent, QGridLayout* grid, const QString& name, const QString& text, int row,
                       int column)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    grid->addWidget(button, row, column);
    return button;
}

} // namespace

qInternalPage::qInternalPage(QWidget* parent, int helpWidth, int helpOnRight, int kind)
    : qPageTemplate(parent, helpWidth, helpOnRight, kind)
{
    setTitle(QStringLiteral("Internal-1"), nullptr, QStringLiteral("Internal-1"));
    setWhatsThis(QStringLiteral("Internal-1"));

    QWidget* area = pageArea();
    auto* grid = new QGridLayout(area);
    // Six entries fill rows 0 and 1, three per row; for example index 4 (ROLL) lands at row 1,
    // column 1.
    const struct {
        const char* module;
        void (qInternalPage::*slot)();
    } upgrades[] = {{"MC", &qInternalPage::doUpgrade},       {"Gimbal", &qInternalPage::doGimbalUpgrade},
                    {"CMU", &qInternalPage::doCmuUpgrade},   {"PITCH", &qInternalPage::doPitchUpgrade},
                    {"ROLL", &qInternalPage::doRollUpgrade}, {"YAW", &qInternalPage::doYawUpgrade}};
    int index = 0;
    for (const auto& upgrade : upgrades) {
        const QString module = QString::fromLatin1(upgrade.module);
        QPushButton* button = addButton(area, grid, QStringLiteral("pushButton_") + module,
                                        QStringLiteral("Upgrade (%1)").arg(module), index / 3, index % 3);
        connect(button, &QPushButton::clicked, this, upgrade.slot);
        ++index;
    }
    // Raw buttons start at row 2, four per row; for example i = 5 gives BTN_F at row 3, column 1.
    // More than eight would share row 4 with the ID field.
    for (int i = 0; i < kRawButtonCount; ++i) {
        const QString name = QStringLiteral("BTN_") + QChar(QLatin1Char('A' + i));
        m_rawButtons[static_cast<size_t>(i)] = addButton(area, grid, name, name, 2 + i / 4, i % 4);
        connect(m_rawButtons[static_cast<size_t>(i)], &QPushButton::clicked, this, &qInternalPage::onBtnClicked);
    }
    m_idEdit = new QLineEdit(area);
    m_idEdit->setObjectName(QStringLiteral("lineEdit_ID"));
    m_idEdit->setInputMask(kIdMask);
    grid->addWidget(m_idEdit, 4, 0);
    m_writeButton = addButton(area, grid, QStringLiteral("BTN_WRITE"), QStringLiteral("Write"), 4, 1);
    connect(m_writeButton, &QPushButton::clicked, this, &qInternalPage::onBtnClicked);
    m_dumpButton = addButton(area, grid, QStringLiteral("pushButton_dump"), QStringLiteral("dump"), 4, 2);
    connect(m_dumpButton, &QPushButton::clicked, this, &qInternalPage::doCommDump);
    m_lastFrameLabel = new QLabel(area);
    m_lastFrameLabel->setObjectName(QStringLiteral("label_ID"));
    grid->addWidget(m_lastFrameLabel, 4, 3);
    m_progressBar = new QProgressBar(area);
    m_progressBar->setObjectName(QStringLiteral("progressBar"));
    grid->addWidget(m_progressBar, 5, 0, 1, 4);
    // Both stay hidden until a gimbal upload or a Write error shows them.
    m_progressBar->hide();
    m_messageLabel = new QLabel(area);
    m_messageLabel->setObjectName(QStringLiteral("label_message"));
    grid->addWidget(m_messageLabel, 6, 0, 1, 4);
    m_messageLabel->hide();

    connect(this, &qPageTemplate::signal_PageTick, this, &qInternalPage::PageTick);
    connect(this, &qPageTemplate::signal_EnterSubPage, this, &qInternalPage::PageEnter);
    connect(this, &qPageTemplate::signal_LeaveSubPage, this, &qInternalPage::PageLeave);
}

qInternalPage::~qInternalPage()
{
    // No frame may reach the queue while it goes away.
    if (kel::DevIo* io = devIo())
        io->removeListener(this);
    // Only an armed upload of this page had set the upgrading state, so only then is it given
    // back.
    if (uploadState().gimbalArmed)
        qAppModel::instance().setWorkState(qAppModel::kWorkIdle);
}

void qInternalPage::setHost(const Host& host)
{
    m_host = host;
}

kel::DevUpgrade* qInternalPage::engine() const
{
    // A host-given engine wins; otherwise the program-wide instance is used, which may be null,
    // and callers check.
    return m_host.upgrade ? m_host.upgrade : kel::DevUpgrade::instance();
}

qConnector* qInternalPage::connector() const
{
    return m_host.connector ? m_host.connector : qConnector::instance();
}

QPushButton* qInternalPage::upgradeButton(const QString& module) const
{
    return pageArea()->findChild<QPushButton*>(QStringLiteral("pushButton_") + module);
}

// Every field is copied under one lock, so PageTick never mixes values from different moments of
// the listener thread.
qInternalPage::UploadState qInternalPage::uploadState() const
{
    std::lock_guard<std::mutex> lock(m_uploadLock);
    UploadState state;
    state.queued = static_cast<int>(m_uploadQueue.size());
    state.gimbalTotal = m_gimbalTotal;
    state.gimbalSent = m_gimbalSent;
    state.gimbalArmed = m_gimbalArmed;
    state.gimbalSending = m_gimbalSending;
    state.gimbalDone = m_gimbalDone;
    return state;
}

// ---------------------------------------------------------------- frames (listener thread)

void qInternalPage::onDevEvent(const kel::DevEvent* event)
{
    // Runs on the listener thread. The start acknowledgement sends the first queued command (the
    // length command); each next-request sends one more and counts it, so m_gimbalSent never
    // counts the first command.
    if (event && event->kind == kel::kDevEventFrame && event->data) {
        const uint16_t id = kel::frameCommandId(event->data);
        // The command is moved out under the lock but written after it is released, so the device
        // write never runs while m_uploadLock is held.
        Command next;
        bool finished = false;
        if (id == cmd::GimbalStartAck)
            kel::print("CMD_ID_GIMBAL_UPGRADE_LOADER_ACK!!!\n");
        {
            std::lock_guard<std::mutex> lock(m_uploadLock);
            if (id == cmd::GimbalStartAck) {
                // m_gimbalSending keeps a repeated start acknowledgement from sending a second
                // command out of order.
                if (m_gimbalArmed && !m_uploadQueue.empty() && !m_gimbalSending) {
                    next = std::move(m_uploadQueue.front());
                    m_uploadQueue.pop_front();
                    m_gimbalSending = true;
                }
            } else if (id == cmd::GimbalNext1 || id == cmd::GimbalNext2) {
                if (m_gimbalArmed && !m_uploadQueue.empty()) {
                    next = std::move(m_uploadQueue.front());
                    m_uploadQueue.pop_front();
                    ++m_gimbalSent;
                }
            } else if (id == cmd::GimbalDone && m_gimbalArmed) {
                // Only an upload of this page ends here: the engine's own
                // gimbal upgrade ends with the same answer and keeps its flag.
                m_gimbalSending = false;
                m_gimbalArmed = false;
                m_gimbalDone = true;
                m_uploadQueue.clear();
                finished = true;
            }
        }
        // An empty Command means no acknowledgement asked for anything.
        if (next)
            write(next);
        if (finished) {
            kel::log(kel::LogSuccess, kLogTag, "Upgrade success!");
            qAppModel::instance().setWorkState(qAppModel::kWorkIdle);
        }
    }
    // Every event, frames included, still reaches the base handler.
    qTabPage::onDevEvent(event);
}

bool qInternalPage::takeFrame(const uint8_t* frame)
{
    // Only a new id is news: the same reply polled again would otherwise
    // cost the window thread a refresh per frame that changes nothing.
    const int id = kel::frameCommandId(frame);
    // exchange stores the new id and returns the old one: after 5, a second 5 returns false and a
    // following 7 returns true.
    return m_lastFrameId.exchange(id) != id;
}

void qInternalPage::refreshUi()
{
    const int id = m_lastFrameId.load();
    // A negative id is never shown.
    if (id >= 0)
        m_lastFrameLabel->setText(QString::number(id));
}

void qInternalPage::write(const Command& command)
{
    // Without device I/O the command is silently dropped.
    if (kel::DevIo* io = devIo())
        io->write(command->frame(), command->size());
}

// ---------------------------------------------------------------- lifecycle (GUI thread)

void qInternalPage::loadPage()
{
    if (kel::DevIo* io = devIo())
        io->sendCommand(cmd::LinkRequest);
}

void qInternalPage::PageTick()
{
    const UploadState state = uploadState();
    // The percentage is set only once the start acknowledgement is answered; until then the 0,0
    // range from doGimbalUpgrade keeps the bar busy. For example, 10 sent of 40 shows 25, and
    // integer division turns 1 of 3 into 33.
    m_progressBar->setVisible(!state.gimbalDone);
    if (state.gimbalSending && state.gimbalTotal > 0) {
        m_progressBar->setMaximum(100);
        m_progressBar->setValue(state.gimbalSent * 100 / state.gimbalTotal);
    }
}

void qInternalPage::PageEnter()
{
    // Loader mode is on only while the page is shown; PageLeave turns it off.
    if (qConnector* c = connector())
        c->setLoaderMode(true);
}

void qInternalPage::PageLeave()
{
    // Stopped first, so no acknowledgement arriving during the leave still sends queued data.
    stopUpload();
    m_progressBar->hide();
    m_messageLabel->hide();
    if (qConnector* c = connector())
        c->setLoaderMode(false);
}

void qInternalPage::stopUpload()
{
    // The queue is swapped out under the lock and freed after it, so freeing the commands never
    // holds m_uploadLock.
    std::deque<Command> dropped;
    bool wasArmed;
    {
        std::lock_guard<std::mutex> lock(m_uploadLock);
        wasArmed = m_gimbalArmed;
        m_gimbalArmed = false;
        m_gimbalSending = false;
        // Marking it done hides the bar at the next tick.
        m_gimbalDone = true;
        dropped.swap(m_uploadQueue);
    }
    // Only this page's upload gives the upgrade state back: an engine
    // upgrade started from here runs on after the page is left and keeps it.
    if (wasArmed)
        qAppModel::instance().setWorkState(qAppModel::kWorkIdle);
}

// ---------------------------------------------------------------- file upgrades

QString qInternalPage::chooseFile(const QString& title, const QString& dir, const QString& filter)
{
    const FileChooser& chooser = m_host.chooseFile;
    // An empty host chooser falls back to the real dialog.
    return chooser ? chooser(this, title, dir, filter) : dialogFileChooser()(this, title, dir, filter);
}

void qInternalPage::upgradeThroughEngine(const QString& title, const QString& filter, const char* dirKey,
                                         void (kel::DevUpgrade::*operation)(const QString&))
{
    const QString path = chooseFile(title, storedDirectory(dirKey), filter);
    // An empty path means the user cancelled, and nothing happens.
    if (path.isEmpty())
        return;
    if (kel::DevUpgrade* upgrade = engine())
        (upgrade->*operation)(path);
    else
        kel::log(kel::LogError, kLogTag, "no upgrade engine for %s", qPrintable(path));
}

void qInternalPage::doUpgrade()
{
    // Without a console callback the click only logs an error.
    if (!m_host.consoleCommand) {
        kel::log(kel::LogError, kLogTag, "no debug console: dlgup not run");
        return;
    }
    m_host.consoleCommand(QStringLiteral("dlgup"));
}

void qInternalPage::doCmuUpgrade()
{
    upgradeThroughEngine(QStringLiteral("CMU"), kFirmwareBinFilter, kSettingsPathFirmwareCmu,
                         &kel::DevUpgrade::upgradeCmu);
}

void qInternalPage::doPitchUpgrade()
{
    upgradeThroughEngine(QStringLiteral("PITCH"), kFirmwareHexFilter, kSettingsPathFirmwarePitch,
                         &kel::DevUpgrade::upgradePitch);
}

void qInternalPage::doRollUpgrade()
{
    upgradeThroughEngine(QStringLiteral("ROLL"), kFirmwareHexFilter, kSettingsPathFirmwareRoll,
                         &kel::DevUpgrade::upgradeRoll);
}

void qInternalPage::doYawUpgrade()
{
    upgradeThroughEngine(QStringLiteral("YAW"), kFirmwareHexFilter, kSettingsPathFirmwareYaw,
                         &kel::DevUpgrade::upgradeYaw);
}

// ---------------------------------------------------------------- the gimbal upload

bool qInternalPage::loadImage(const QString& path, std::deque<Command>& queue)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        kel::log(kel::LogError, kLogTag, "cannot open %s: %s", qPrintable(path), qPrintable(file.errorString()));
        return false;
    }
    const qint64 size = file.size();
    // Checked before anything is queued, so an oversized file leaves the queue untouched.
    if (size > kMaxImageBytes) {
        kel::log(kel::LogError, kLogTag, "%s is too large for a gimbal image (%lld bytes)", qPrintable(path),
                 static_cast<long long>(size));
        return false;
    }
    // A path ending in "c", such as .enc, counts as enciphered; .bin ends in "n" and selects the
    // plain data id.
    const bool enciphered = path.endsWith(QLatin1Char('c'), Qt::CaseInsensitive);
    auto length = std::make_unique<GimbalLengthCmd>(cmd::GimbalLength);
    // The size fits in 32 bits because it passed the kMaxImageBytes check.
    kel::writeU32(length->payload(), static_cast<uint32_t>(size));
    queue.push_back(std::move(length));
    const uint16_t dataId = enciphered ? cmd::GimbalDataEnciphered : cmd::GimbalDataPlain;
    // Each pass reads one chunk of sizeof(cmd_gimbal_data) bytes. A file of two and a half chunks
    // yields three data commands, and an empty file yields only the length command. A read of 0
    // ends the loop.
    for (;;) {
        auto data = std::make_unique<GimbalDataCmd>(dataId);
        // The command starts zeroed, so a short last chunk goes out zero-padded.
        const qint64 got =
            file.read(reinterpret_cast<char*>(data->payload()), static_cast<qint64>(sizeof(cmd_gimbal_data)));
        if (got < 0) {
            kel::log(kel::LogError, kLogTag, "cannot read %s: %s", qPrintable(path), qPrintable(file.errorString()));
            // What was already queued stays with the caller, which does not arm it.
            return false;
        }
        if (got == 0)
            break;
        queue.push_back(std::move(data));
    }
    return true;
}

void qInternalPage::doGimbalUpgrade()
{
    const QString path = chooseFile(QStringLiteral("IMU"), storedDirectory(kSettingsPathFirmware), kFirmwareBinFilter);
    if (path.isEmpty())
        return;
    storeDirectoryOf(kSettingsPathFirmware, path);
    // A range of 0,0 shows a busy bar until PageTick sets a real maximum.
    m_progressBar->setRange(0, 0);
    m_progressBar->show();

    std::deque<Command> queue;
    const bool loaded = loadImage(path, queue);
    bool wasArmed;
    {
        std::lock_guard<std::mutex> lock(m_uploadLock);
        // The new queue replaces any earlier one, running or not. wasArmed tells whether that
        // earlier upload had set the upgrading state.
        wasArmed = m_gimbalArmed;
        m_gimbalSent = 0;
        m_gimbalSending = false;
        m_uploadQueue.swap(queue);
        // The total includes the length command, so one more than the number of data chunks.
        m_gimbalTotal = static_cast<int>(m_uploadQueue.size());
        // Armed before the start command goes out: its answer may arrive on
        // the listener thread before the write returns.
        m_gimbalArmed = loaded;
        m_gimbalDone = !loaded;
    }
    if (!loaded) {
        m_progressBar->hide();
        // The upload this one was to replace is gone with it, and with it
        // the reason for the upgrade state.
        if (wasArmed)
            qAppModel::instance().setWorkState(qAppModel::kWorkIdle);
        return;
    }
    // The upgrading state is set before the start command, so the listener thread's done answer
    // can set it back to idle.
    qAppModel::instance().setWorkState(qAppModel::kWorkUpgrading);
    if (kel::DevIo* io = devIo())
        io->sendCommand(cmd::GimbalStart);
}

// ---------------------------------------------------------------- bench tools

void qInternalPage::doTest1() {}

void qInternalPage::doCommDump()
{
    if (kel::DevIo* io = devIo())
        io->toggleDump();
}

void qInternalPage::onBtnClicked()
{
    kel::print("Button Clicked\n");
    // Write and the raw buttons share this slot, told apart by sender().
    QObject* button = sender();
    kel::DevIo* io = devIo();
    if (button == m_writeButton) {
        bool ok = false;
        // The mask strips blanks, so typing "12" reads as 0x12. Four hexadecimal digits always fit
        // in 16 bits, and an empty field fails ok.
        const uint16_t id = static_cast<uint16_t>(m_idEdit->text().toUInt(&ok, 16));
        // An empty field reads as 0, which is no command anyone meant to send.
        if (!ok) {
            kel::log(kel::LogError, "Write", "no command identifier typed: nothing sent");
            m_messageLabel->setText(tr("Type a command identifier (hexadecimal) first."));
            m_messageLabel->show();
            return;
        }
        m_messageLabel->hide();
        kel::log(kel::LogInfo, "Write", "CMDID = 0x%.4x", id);
        if (io)
            io->sendCommand(id);
        return;
    }
    // The button's index picks the command: BTN_C sends RawButtonFirst + 2.
    const auto it = std::find(m_rawButtons.begin(), m_rawButtons.end(), button);
    // Without device I/O a raw button does nothing.
    if (it != m_rawButtons.end() && io)
        io->sendCommand(static_cast<uint16_t>(cmd::RawButtonFirst + (it - m_rawButtons.begin())));
}
