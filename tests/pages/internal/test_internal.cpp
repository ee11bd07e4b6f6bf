// The "Internal" tab of debug mode: the page's own gimbal upload (queue,
// counters, bar), its dialogs and their stored directories, the raw command
// buttons and the identifier field, the loader-mode suspension, on a
// recording channel and over the simulated gimbal on a pty; and the
// console's "dlgup" runner called from another thread.

#include "codec/commandids.h"
#include "codec/framecodec.h"
#include "config/appsettings.h"
#include "config/qappmodel.h"
#include "link/simpledevio.h"
#include "pages/internal/dlguprunner.h"
#include "pages/internal/qinternalpage.h"
#include "pages/internal/qinternalpagebase.h"
#include "protocol/qconnector.h"
#include "sim/handlers_flash.h"
#include "sim/handlers_raw.h"
#include "support/fakechannel.h"
#include "support/logcapture.h"
#include "support/simfixture.h"
#include "support/temphome.h"
#include "support/waitfor.h"
#include "upgrade/devupgrade.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace cmd = kel::cmd;
using kt9test::waitFor;

namespace {

// Drives the "Internal" debug page through the hooks it is given. The fixture builds the page
// inside its container and passes it a Host holding a file-chooser stub, a connector, an upgrade
// engine and a console callback, and makes a recording fake the current device channel. Tests call
// the page's slots or click its buttons, feed replies into the fake, and then read back the
// written frames, the upload counters, the progress bar, the stored dialog directories and the
// process-wide work state. One test runs the page over a serial channel to a simulated gimbal, and
// the last calls the dlgup runner from a worker thread. The work state is shared across the
// process, so each fixture first resets it to idle.
constexpr int kReplyTimeoutMs = 15000;
// Where a written frame's payload starts: the lead-in bytes before the frame plus the payload's
// offset inside it. readU32 and the chunk comparisons read from here.
constexpr int kPayloadOffset = kel::kLeadInSize + kel::kOffPayload;

// Makes the given channel the process-wide current device for its lifetime and clears it on
// destruction, so the page's sends land in the recording channel and no later test keeps a pointer
// to it. The fixture declares it after the channel, so it is destroyed first.
class CurrentChannel {
public:
    explicit CurrentChannel(kel::DevIo* channel) { kel::setCurrentDevIo(channel); }
    ~CurrentChannel() { kel::setCurrentDevIo(nullptr); }
};

/// Answers the page's file dialogs and remembers what they were asked.
struct Chooser {
    // One recorded dialog request: title, start directory and filter, plus whether it ran on the
    // application object's thread, which is the GUI thread.
    struct Call {
        QString title, dir, filter;
        bool onGuiThread = false;
    };
    // The returned callable captures this, so the Chooser must outlive anything holding it. Each
    // call records its arguments under the lock and returns the current answer; the tests use an
    // empty answer to mean a cancelled dialog.
    FileChooser function()
    {
        return [this](QWidget*, const QString& title, const QString& dir, const QString& filter) {
            std::lock_guard<std::mutex> lock(m_lock);
            // The dlgup test relies on this flag to prove that a call made from a worker thread
            // ran its dialog on the GUI thread.
            calls.push_back({title, dir, filter, QThread::currentThread() == QCoreApplication::instance()->thread()});
            return answer;
        };
    }
    // Copies the calls under the lock so they can be read while another thread may still call the
    // chooser. Single-threaded tests read calls directly.
    std::vector<Call> taken()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return calls;
    }
    // Path the next dialog returns. It is not under the lock, so it is set only while no other
    // thread is inside the chooser.
    QString answer;
    std::vector<Call> calls;

private:
    std::mutex m_lock;
};

// Deterministic bytes i*7+1 cut to 8 bits: 1, 8, 15, … Index 37 gives 260, which wraps to 4.
std::vector<uint8_t> pattern(int size)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    for (int i = 0; i < size; ++i)
        bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 7 + 1);
    return bytes;
}

// Creates the parent directories, writes the bytes and returns the absolute path for the dialog
// stub to hand back. A failed open is only a non-fatal expectation, so the test goes on.
QString writeFile(const QString& path, const std::vector<uint8_t>& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    return QFileInfo(path).absoluteFilePath();
}

// Reads a key from the settings object openSettings returns; the dialog tests check start
// directories with it.
QString stored(const char* key)
{
    return openSettings()->value(QString::fromLatin1(key)).toString();
}

// Seeds a settings key, mostly a directory a dialog must open in.
void store(const char* key, const QString& value)
{
    openSettings()->setValue(QString::fromLatin1(key), value);
}

// Member order matters: the home directory, channel and current-channel guard are built before the
// connector, engine and page and destroyed after them. The constructor resets the shared work
// state, takes the internal page from a new container and installs a Host whose console hook
// records every line and reports success.
class InternalTest : public ::testing::Test {
protected:
    InternalTest()
    {
        qAppModel::instance().setWorkState(qAppModel::kWorkIdle);
        container = std::make_unique<qInternalPageBase>();
        page = container->internalPage();
        qInternalPage::Host host;
        host.chooseFile = chooser.function();
        host.connector = &connector;
        host.upgrade = &engine;
        host.consoleCommand = [this](const QString& line) {
            consoleLines.push_back(line);
            return true;
        };
        page->setHost(host);
    }

    /// Starts a gimbal upload of `bytes` from the file `name`.
    void startUpload(const std::vector<uint8_t>& bytes, const QString& name = QStringLiteral("img/imu.bin"))
    {
        // The file is written under the temporary home, so the dialog stub returns a real,
        // readable path; the call then starts the upload as the button would.
        chooser.answer = writeFile(home.file(name), bytes);
        page->doGimbalUpgrade();
    }
    // The newest written frame, lead-in included. At least one frame must have been written, so
    // callers check the ids first.
    std::vector<uint8_t> lastWritten() const { return channel.written().back(); }

    kt9test::TempHome home;
    kt9test::FakeChannel channel;
    CurrentChannel current{&channel};
    qConnector connector;
    kel::DevUpgrade engine;
    Chooser chooser;
    std::vector<QString> consoleLines;
    std::unique_ptr<qInternalPageBase> container;
    qInternalPage* page = nullptr;
};

// ---------------------------------------------------------------- the gimbal upload

TEST_F(InternalTest, A300ByteImageGoesOutAsLengthAndThreeChunksWhileTheBarCounts)
{
    // 300 bytes at 128 per chunk make three data frames carrying 128, 128 and 44 image bytes, plus
    // the length frame: four queued items, which is also the bar's total.
    const std::vector<uint8_t> image = pattern(300);
    startUpload(image);
    // Only the start command goes out at once; everything after it waits for the gimbal's answers.
    EXPECT_EQ(channel.writtenIds(), std::vector<uint16_t>{cmd::GimbalStart});
    qInternalPage::UploadState state = page->uploadState();
    EXPECT_EQ(state.queued, 4);
    EXPECT_EQ(state.gimbalTotal, 4);
    EXPECT_TRUE(state.gimbalArmed);
    EXPECT_EQ(qAppModel::instance().workState(), qAppModel::kWorkUpgrading);
    EXPECT_EQ(chooser.calls.at(0).title, "IMU");
    EXPECT_EQ(chooser.calls.at(0).filter, "Firmware (*.bin *.enc)");

    // The start acknowledgement releases the length frame, whose payload carries the image size
    // 300 as a 32-bit value.
    channel.reply(cmd::GimbalStartAck);
    ASSERT_EQ(channel.writtenIds().back(), cmd::GimbalLength);
    EXPECT_EQ(kel::readU32(lastWritten().data() + kPayloadOffset), 300u);
    // A second start answer must not send the length again.
    channel.reply(cmd::GimbalStartAck);
    EXPECT_EQ(channel.written().size(), 2u);

    // The bar should read 25, 50 and 75 after the first, second and third chunk, in quarters of
    // gimbalTotal (4).
    const int bars[] = {25, 50, 75};
    for (int chunk = 0; chunk < 3; ++chunk) {
        SCOPED_TRACE(chunk);
        // The first data request arrives as GimbalNext1 and later ones as GimbalNext2; each answer
        // releases exactly one chunk.
        channel.reply(chunk == 0 ? cmd::GimbalNext1 : cmd::GimbalNext2);
        const std::vector<uint8_t> frame = lastWritten();
        ASSERT_EQ(kel::frameCommandId(frame.data() + kel::kLeadInSize), cmd::GimbalDataPlain);
        // Every data frame carries a full 128-byte payload. The third one holds 300 − 256 = 44
        // image bytes followed by 84 zero bytes, which the two checks below verify.
        ASSERT_EQ(frame.size(), static_cast<size_t>(kel::kBareFrameSize + 128));
        const size_t begin = static_cast<size_t>(chunk) * 128;
        // count = min(128, 300 − begin), which gives 128, 128, then 44.
        const size_t count = std::min<size_t>(128, image.size() - begin);
        EXPECT_TRUE(std::equal(image.begin() + static_cast<long>(begin),
                               image.begin() + static_cast<long>(begin + count), frame.begin() + kPayloadOffset));
        EXPECT_TRUE(std::all_of(frame.begin() + kPayloadOffset + static_cast<long>(count),
                                frame.begin() + kPayloadOffset + 128, [](uint8_t b) { return b == 0; }));
        // The bar changes on the page tick, not on the answer itself, so the test ticks before
        // reading it.
        page->PageTick();
        EXPECT_FALSE(page->progressBar()->isHidden());
        EXPECT_EQ(page->progressBar()->maximum(), 100);
        EXPECT_EQ(page->progressBar()->value(), bars[chunk]);
    }
    // Nothing is left to send for a further answer.
    channel.reply(cmd::GimbalNext2);
    EXPECT_EQ(channel.written().size(), 5u);

    kt9test::LogCapture log;
    channel.reply(cmd::GimbalDone);
    state = page->uploadState();
    EXPECT_TRUE(state.gimbalDone);
    EXPECT_FALSE(state.gimbalArmed);
    EXPECT_FALSE(state.gimbalSending);
    EXPECT_TRUE(log.contains("Upgrade success!"));
    // Completion returns the shared work state to idle; the next tick then hides the bar.
    EXPECT_EQ(qAppModel::instance().workState(), qAppModel::kWorkIdle);
    page->PageTick();
    EXPECT_TRUE(page->progressBar()->isHidden());
}

TEST_F(InternalTest, TheFileNameChoosesTheDataCommand)
{
    // Only the last suffix decides, and case is ignored: "B.ENC" is enciphered, while "a.enc.bin"
    // is plain.
    const struct {
        const char* name;
        uint16_t dataId;
    } cases[] = {{"a.enc", cmd::GimbalDataEnciphered},
                 {"B.ENC", cmd::GimbalDataEnciphered},
                 {"a.bin", cmd::GimbalDataPlain},
                 {"a.enc.bin", cmd::GimbalDataPlain}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startUpload(pattern(10), QString::fromLatin1(c.name));
        channel.reply(cmd::GimbalStartAck);
        channel.reply(cmd::GimbalNext1);
        EXPECT_EQ(channel.writtenIds().back(), c.dataId);
        // Leaving drops this upload so the next case can start a fresh one on the same fixture.
        page->PageLeave();
    }
}

TEST_F(InternalTest, AFileThatCannotBeReadStartsNothingAndSaysSo)
{
    kt9test::LogCapture log;
    // A file in a directory that was never created, so opening fails before anything is queued or
    // sent.
    chooser.answer = home.file("missing/imu.bin");
    page->doGimbalUpgrade();
    EXPECT_TRUE(channel.written().empty());
    EXPECT_FALSE(page->uploadState().gimbalArmed);
    EXPECT_TRUE(log.contains("cannot open"));
    EXPECT_EQ(qAppModel::instance().workState(), qAppModel::kWorkIdle);
    page->PageTick();
    EXPECT_TRUE(page->progressBar()->isHidden());

    chooser.answer.clear(); // cancelled
    page->doGimbalUpgrade();
    EXPECT_TRUE(channel.written().empty());
}

// Choosing a second image that cannot be used gives up the running upload;
// the upgrade state must go with it, or firmware checks, parameter loads and
// the updater's answers stay refused after the page is left.
TEST_F(InternalTest, ReArmingWithAnUnusableFileGivesTheUpgradeStateBack)
{
    // Two ways a second file is unusable: it is absent, or it is one byte past kMaxImageBytes.
    // resize grows the file without building a large buffer.
    const struct {
        const char* name;
        std::function<QString(kt9test::TempHome&)> makeFile;
    } cases[] = {
        {"missing", [](kt9test::TempHome& h) { return h.file("missing/imu.bin"); }},
        {"one byte too large",
         [](kt9test::TempHome& h) {
             const QString path = writeFile(h.file("img/huge.bin"), {1});
             QFile file(path);
             EXPECT_TRUE(file.resize(qInternalPage::kMaxImageBytes + 1));
             return path;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Entered again in each case, because the end of the loop body leaves the page.
        container->enterPage();
        startUpload(pattern(1000));
        ASSERT_TRUE(page->uploadState().gimbalArmed);
        ASSERT_EQ(qAppModel::instance().workState(), qAppModel::kWorkUpgrading);

        // The armed first upload holds the upgrade state. Choosing the bad file must disarm it and
        // return the state to idle at once, not only when the page is left.
        chooser.answer = c.makeFile(home);
        page->doGimbalUpgrade();
        EXPECT_FALSE(page->uploadState().gimbalArmed);
        EXPECT_EQ(qAppModel::instance().workState(), qAppModel::kWorkIdle);
        container->leavePage();
        EXPECT_EQ(qAppModel::instance().workState(), qAppModel::kWorkIdle);
    }
}

TEST_F(InternalTest, LeavingMidUploadStopsItAndGivesLoaderDetectionBack)
{
    // Entering the page puts the connector in loader mode; leaving must take it back out.
    container->enterPage();
    EXPECT_TRUE(connector.isLoaderMode());
    startUpload(pattern(1000));
    channel.reply(cmd::GimbalStartAck);
    channel.reply(cmd::GimbalNext1);
    // A tick after the first chunk makes the bar visible, so the later check that leaving hides it
    // means something.
    page->PageTick();
    ASSERT_FALSE(page->progressBar()->isHidden());

    container->leavePage();
    const qInternalPage::UploadState state = page->uploadState();
    EXPECT_FALSE(state.gimbalArmed);
    EXPECT_FALSE(state.gimbalSending);
    EXPECT_TRUE(state.gimbalDone);
    EXPECT_EQ(state.queued, 0);
    EXPECT_EQ(qAppModel::instance().workState(), qAppModel::kWorkIdle);
    EXPECT_FALSE(connector.isLoaderMode());
    EXPECT_TRUE(page->progressBar()->isHidden());
    // Answers that arrive after leaving must write nothing, so the written count stays where it
    // was.
    const size_t sent = channel.written().size();
    channel.reply(cmd::GimbalNext2);
    channel.reply(cmd::GimbalStartAck);
    EXPECT_EQ(channel.written().size(), sent);

    // Without an upload of its own the page leaves the upgrade state alone:
    // an engine upgrade started from it runs on.
    container->enterPage();
    qAppModel::instance().setWorkState(qAppModel::kWorkUpgrading);
    container->leavePage();
    EXPECT_EQ(qAppModel::instance().workState(), qAppModel::kWorkUpgrading);
    // The work state is shared across the process, so it is put back to idle for later tests.
    qAppModel::instance().setWorkState(qAppModel::kWorkIdle);
}

// The listener thread answers while the GUI thread ticks and reads the
// counters: every command goes out exactly once and in order (and
// ThreadSanitizer sees the shared state only under the page's lock).
TEST_F(InternalTest, AnswersArrivingWhileTheTickRunsSendEveryChunkOnce)
{
    // The listener sends 402 answers: one start ack, one GimbalNext1 and 400 GimbalNext2, which is
    // one data request more than there are chunks. The last request finds nothing left, as in the
    // first test. Expected writes are start, length and 400 data frames, so kChunks + 2.
    constexpr int kChunks = 400;
    startUpload(pattern(kChunks * 128));
    std::atomic<bool> finished{false};
    std::thread listener([&] {
        channel.reply(cmd::GimbalStartAck);
        channel.reply(cmd::GimbalNext1);
        for (int i = 0; i < kChunks; ++i)
            channel.reply(cmd::GimbalNext2);
        channel.reply(cmd::GimbalDone);
        finished.store(true);
    });
    int lastBar = 0;
    // The GUI thread keeps ticking and pumping events until the listener finishes, so ticks and
    // replies interleave; the bar must never move backwards.
    while (!finished.load()) {
        page->PageTick();
        // -1 while the bar is busy, before the first chunk went out.
        const int bar = page->progressBar()->value();
        if (bar >= 0) {
            EXPECT_GE(bar, lastBar);
            lastBar = bar;
        }
        QCoreApplication::processEvents();
    }
    listener.join();
    const std::vector<uint16_t> ids = channel.writtenIds();
    // Any lost or repeated chunk changes this count.
    ASSERT_EQ(ids.size(), static_cast<size_t>(kChunks + 2));
    EXPECT_EQ(ids[1], cmd::GimbalLength);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), cmd::GimbalDataPlain), kChunks);
    EXPECT_TRUE(page->uploadState().gimbalDone);
}

// ---------------------------------------------------------------- dialogs and their directories

TEST_F(InternalTest, EngineDialogsStartInTheirStoredDirectoriesWhichStayAsTheyWere)
{
    // Created empty, then given text in HEX record form, so the pitch, roll and yaw cases have a
    // file with content.
    const QString hex = writeFile(home.file("chosen/axis.hex"), {});
    {
        QFile file(hex);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(":0400000001020304F2\r\n:00000001FF\r\n");
    }
    const QString bin = writeFile(home.file("chosen/cmu.bin"), pattern(300));
    // Per module: button name, expected title and filter, the settings key for its start
    // directory, the slot that opens the dialog, and the file to answer with. The CMU takes .bin
    // and the three axes take .hex.
    const struct {
        const char* module;
        const char* title;
        const char* filter;
        const char* key;
        void (qInternalPage::*slot)();
        QString file;
    } cases[] = {
        {"CMU", "CMU", "Firmware (*.bin *.enc)", kSettingsPathFirmwareCmu, &qInternalPage::doCmuUpgrade, bin},
        {"PITCH", "PITCH", "Firmware (*.hex *.enc)", kSettingsPathFirmwarePitch, &qInternalPage::doPitchUpgrade, hex},
        {"ROLL", "ROLL", "Firmware (*.hex *.enc)", kSettingsPathFirmwareRoll, &qInternalPage::doRollUpgrade, hex},
        {"YAW", "YAW", "Firmware (*.hex *.enc)", kSettingsPathFirmwareYaw, &qInternalPage::doYawUpgrade, hex},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.module);
        // This directory never exists; it is only compared, never opened.
        const QString dir = QStringLiteral("/bench/") + QString::fromLatin1(c.module);
        store(c.key, dir);
        chooser.calls.clear();
        chooser.answer.clear();
        // A click with an empty answer checks the dialog's arguments and that cancelling starts
        // nothing. The slot is then called directly with a real file.
        page->upgradeButton(QString::fromLatin1(c.module))->click();
        ASSERT_EQ(chooser.calls.size(), 1u);
        EXPECT_EQ(chooser.calls[0].title, c.title);
        EXPECT_EQ(chooser.calls[0].filter, c.filter);
        EXPECT_EQ(chooser.calls[0].dir, dir);
        EXPECT_FALSE(engine.isUpgrading()) << "a cancelled dialog starts nothing";

        chooser.answer = c.file;
        (page->*c.slot)();
        EXPECT_TRUE(engine.isUpgrading());
        // Unlike the gimbal dialog in the next test, these keys keep the seeded directory even
        // after a file from elsewhere is chosen.
        EXPECT_EQ(stored(c.key), dir);
        // Ends the engine's upgrade so the next case can start another.
        engine.finish(false);
    }
}

TEST_F(InternalTest, TheGimbalDialogStartsWhereTheLastImageWasChosen)
{
    // The gimbal dialog opens in the stored directory. After a successful choice, the chosen
    // file's folder replaces the stored one.
    store(kSettingsPathFirmware, QStringLiteral("/bench/first"));
    startUpload(pattern(10), QStringLiteral("second/imu.bin"));
    EXPECT_EQ(chooser.calls.at(0).dir, "/bench/first");
    EXPECT_EQ(stored(kSettingsPathFirmware), QDir(home.file("second")).absolutePath());
    // Leaving drops the upload. The cleared answer then makes the button's dialog a cancel, which
    // is only needed for its start directory.
    page->PageLeave();
    chooser.answer.clear();
    page->upgradeButton(QStringLiteral("Gimbal"))->click();
    EXPECT_EQ(chooser.calls.at(1).dir, QDir(home.file("second")).absolutePath());
}

TEST_F(InternalTest, TheMainControllerGoesThroughTheConsole)
{
    // The MC button writes no frame itself; it hands the line "dlgup" to the console hook.
    page->upgradeButton(QStringLiteral("MC"))->click();
    EXPECT_EQ(consoleLines, std::vector<QString>{QStringLiteral("dlgup")});

    // With an empty Host there is no console hook, and doUpgrade still logs the command name.
    page->setHost(qInternalPage::Host{});
    kt9test::LogCapture log;
    page->doUpgrade();
    EXPECT_TRUE(log.contains("dlgup"));
}

// ---------------------------------------------------------------- bench tools

TEST_F(InternalTest, RawButtonsSendTheirCommandsInOrder)
{
    kt9test::LogCapture log;
    std::vector<uint16_t> expected;
    // Button i is named BTN_A, BTN_B, … and sends 0x02E0 + i; for example, i = 3 gives BTN_D and
    // 0x02E3.
    for (int i = 0; i < qInternalPage::kRawButtonCount; ++i) {
        QPushButton* button = page->rawButton(i);
        SCOPED_TRACE(button->text().toStdString());
        EXPECT_EQ(button->objectName(), QStringLiteral("BTN_") + QChar('A' + i));
        button->click();
        expected.push_back(static_cast<uint16_t>(0x02E0 + i));
    }
    EXPECT_EQ(channel.writtenIds(), expected);
    EXPECT_TRUE(log.contains("Button Clicked"));
}

TEST_F(InternalTest, TheIdentifierFieldSendsWhatWasTyped)
{
    const struct {
        const char* typed;
        uint16_t id;
    } cases[] = {{"2E5", 0x02E5}, {"ffff", 0xFFFF}, {"1", 0x0001}, {"0100", 0x0100}, {"2E50", 0x2E50}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        kt9test::LogCapture log;
        // Clearing and moving the cursor to zero lets the masked field take the new keys from its
        // first position.
        page->idEdit()->clear();
        page->idEdit()->setCursorPosition(0);
        QTest::keyClicks(page->idEdit(), QString::fromLatin1(c.typed));
        page->writeButton()->click();
        EXPECT_EQ(channel.writtenIds().back(), c.id);
        char line[32];
        // The expected log line pads the id to four lowercase hex digits, for example "CMDID =
        // 0x02e5".
        std::snprintf(line, sizeof line, "CMDID = 0x%.4x", c.id);
        EXPECT_TRUE(log.contains(line)) << log.text();
    }
    EXPECT_EQ(page->idEdit()->objectName(), "lineEdit_ID");
    EXPECT_EQ(page->idEdit()->inputMask(), "HHHH;_");
}

TEST_F(InternalTest, AnEmptyIdentifierFieldSendsNothingAndSaysWhy)
{
    kt9test::LogCapture log;
    // With the field empty, the page logs why and shows its message label instead of sending. A
    // later successful send hides the label again.
    page->idEdit()->clear();
    page->writeButton()->click();
    EXPECT_TRUE(channel.written().empty());
    const auto* message = page->findChild<QLabel*>(QStringLiteral("label_message"));
    ASSERT_NE(message, nullptr);
    EXPECT_FALSE(message->isHidden());
    EXPECT_FALSE(message->text().isEmpty());
    EXPECT_TRUE(log.contains("no command identifier typed")) << log.text();
    EXPECT_FALSE(log.contains("CMDID")) << log.text();

    // A typed identifier goes out and the message goes away.
    QTest::keyClicks(page->idEdit(), QStringLiteral("2E5"));
    page->writeButton()->click();
    EXPECT_EQ(channel.writtenIds(), std::vector<uint16_t>{0x02E5});
    EXPECT_TRUE(message->isHidden());
}

TEST_F(InternalTest, EveryFrameShowsItsIdentifierAndTheRefreshHookAsksForStatus)
{
    // Counts devValueChanged emissions: each frame with a new identifier asks for one refresh.
    QSignalSpy refreshes(page, &qTabPage::devValueChanged);
    channel.reply(0x0222);
    // The label shows the last frame's identifier in decimal, and 0x0222 is 546. waitFor is needed
    // because the frame reaches the label by way of the GUI thread.
    ASSERT_TRUE(waitFor([&] { return page->lastFrameLabel()->text() == "546"; }));
    // The same reply polled again shows nothing new and asks for no refresh.
    channel.reply(0x0222);
    channel.reply(0x02A4);
    ASSERT_TRUE(waitFor([&] { return page->lastFrameLabel()->text() == "676"; }));
    // Two distinct identifiers give two refreshes; 0x02A4 is 676, and the repeated 0x0222 adds
    // none.
    EXPECT_EQ(refreshes.count(), 2);
    // loadPage is the refresh hook, and it asks the device for status with LinkRequest.
    page->loadPage();
    EXPECT_EQ(channel.writtenIds().back(), cmd::LinkRequest);
}

// ---------------------------------------------------------------- over the simulated gimbal

TEST(InternalOverSimulator, AGimbalImageArrivesWholeAndTheBenchCommandsAreAnswered)
{
    // The simulated gimbal runs on a pty. Flash handlers save each uploaded module image under
    // images/, and raw handlers report each bench command through the callback. reports is locked
    // because the callback may run on another thread.
    kt9test::TempHome home;
    kt9test::SimGimbal gimbal;
    ASSERT_TRUE(gimbal.started());
    kt9sim::FlashOptions options;
    options.imageDir = home.file("images").toStdString();
    QDir().mkpath(home.file("images"));
    auto flash = kt9sim::installFlashHandlers(gimbal.sim(), options);
    std::mutex reportLock;
    std::vector<std::string> reports;
    kt9sim::installRawHandlers(gimbal.sim(), [&](const std::string& line) {
        std::lock_guard<std::mutex> lock(reportLock);
        reports.push_back(line);
    });
    qAppModel::instance().setWorkState(qAppModel::kWorkIdle);
    qConnector connector;
    // Counts deviceAbnormal signals, to show the gimbal's start answer is taken by the page rather
    // than read as a module stuck in its loader.
    QSignalSpy abnormal(&connector, &qConnector::deviceAbnormal);
    kel::SimpleDevIo channel;
    // A dump path is set, but dumping stays off until the dump button turns it on.
    channel.setDumpPath(home.file("iodump.txt").toStdString());
    channel.addListener(&connector);
    CurrentChannel current{&channel};
    qInternalPageBase container;
    qInternalPage* page = container.internalPage();
    Chooser chooser;
    qInternalPage::Host host;
    host.chooseFile = chooser.function();
    host.connector = &connector;
    page->setHost(host);
    // The port opens only after the connector listens and the page has its host; the upload waits
    // until the connector reports the link up.
    channel.onPortArrived(gimbal.path());
    ASSERT_TRUE(waitFor([&] { return connector.isConnected(); }, kReplyTimeoutMs));
    container.enterPage();

    const std::vector<uint8_t> image = pattern(1000);
    // The .enc name selects the enciphered data command.
    chooser.answer = writeFile(home.file("imu.enc"), image);
    page->doGimbalUpgrade();
    ASSERT_TRUE(waitFor([&] { return page->uploadState().gimbalDone; }, kReplyTimeoutMs));
    EXPECT_EQ(flash->image(2), image);
    EXPECT_EQ(flash->lastFlag(), 1);
    QFile written(home.file("images/module2.bin"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // The stored file must be exactly the 1000 bytes of the image (1000 = 7 × 128 + 104), so the
    // 24 padding bytes of the eighth chunk must not appear in it.
    EXPECT_EQ(written.readAll(), QByteArray(reinterpret_cast<const char*>(image.data()), 1000));
    // The start answer is the page's, not a module in its loader.
    EXPECT_EQ(abnormal.count(), 0);

    QTest::keyClicks(page->idEdit(), QStringLiteral("2E5"));
    page->writeButton()->click();
    // The typed identifier reaches the simulator once, and the label then shows its answer's
    // identifier, 741 (0x02E5).
    ASSERT_TRUE(waitFor([&] { return gimbal->requestCount(0x02E5) == 1; }, kReplyTimeoutMs));
    ASSERT_TRUE(waitFor([&] { return page->lastFrameLabel()->text() == "741"; }, kReplyTimeoutMs));
    for (int i = 0; i < qInternalPage::kRawButtonCount; ++i)
        page->rawButton(i)->click();
    // One report for the typed 0x02E5 plus one per raw button, nine in all, the last being 0x02E7.
    ASSERT_TRUE(waitFor(
        [&] {
            std::lock_guard<std::mutex> lock(reportLock);
            return reports.size() == 9u;
        },
        kReplyTimeoutMs));
    EXPECT_EQ(reports.front(), "bench command 0x02E5");
    EXPECT_EQ(reports.back(), "bench command 0x02E7");

    // The dump button toggles the channel's I/O dump on and off.
    EXPECT_FALSE(channel.dumpEnabled());
    page->dumpButton()->click();
    EXPECT_TRUE(channel.dumpEnabled());
    page->dumpButton()->click();
    EXPECT_FALSE(channel.dumpEnabled());

    container.leavePage();
    channel.close();
}

// ---------------------------------------------------------------- the console's "dlgup"

TEST_F(InternalTest, DlgupRunsItsDialogOnTheGuiThreadWhenCalledFromAnother)
{
    // The runner gets the same chooser and engine as the page. runner() returns a callable the
    // console can invoke from any thread.
    DlgupRunner runner;
    runner.setFileChooser(chooser.function());
    runner.setUpgrade(&engine);
    store(kSettingsPathFirm, QStringLiteral("/bench/mc"));
    const std::function<bool()> run = runner.runner();

    chooser.answer = writeFile(home.file("mc/main.bin"), pattern(600));
    std::atomic<int> result{-1};
    // run() is called on a worker while the GUI thread waits in waitFor, so the event loop stays
    // free to run the dialog on the GUI thread. result holds −1 until run returns.
    std::thread console([&] { result.store(run() ? 1 : 0); });
    ASSERT_TRUE(waitFor([&] { return result.load() >= 0; }, kReplyTimeoutMs));
    console.join();
    EXPECT_EQ(result.load(), 1);
    std::vector<Chooser::Call> calls = chooser.taken();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].onGuiThread);
    // The main controller's dialog is titled "VUR" and opens in the stored directory. After the
    // choice, the stored directory becomes the chosen file's folder, here home/mc.
    EXPECT_EQ(calls[0].title, "VUR");
    EXPECT_EQ(calls[0].filter, "Firmware (*.bin *.enc)");
    EXPECT_EQ(calls[0].dir, "/bench/mc");
    EXPECT_EQ(stored(kSettingsPathFirm), QDir(home.file("mc")).absolutePath());
    EXPECT_TRUE(engine.isUpgrading());
    engine.finish(false);

    // Cancelled, and called on the GUI thread itself (a "run" list at start-up).
    chooser.answer.clear();
    result.store(-1);
    // Cancelling from a worker returns false. The direct call below, made on the GUI thread, also
    // returns false, which makes three dialog calls in all.
    std::thread cancelled([&] { result.store(run() ? 1 : 0); });
    ASSERT_TRUE(waitFor([&] { return result.load() >= 0; }, kReplyTimeoutMs));
    cancelled.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_FALSE(run());
    EXPECT_EQ(chooser.taken().size(), 3u);
    EXPECT_FALSE(engine.isUpgrading());
}

} // namespace
