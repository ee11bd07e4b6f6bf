#pragma once
// The debug-mode page "Internal-1": flashes modules from local files instead
// of server downloads and offers raw command buttons for bench work.
//
// The gimbal image is uploaded by the page itself: the whole image is cut
// into write commands up front, the gimbal start command goes out, and every
// answer of the gimbal releases the next command. There is no time-out and
// no retransmission; leaving the page abandons the upload.
//
// Threads: the answers arrive on the serial listener thread (inside the
// channel's ioLock), the buttons and the tick run on the GUI thread. The
// upload queue and its counters are guarded by m_uploadLock; a command is
// taken out of the queue under the lock and written after the lock is
// released, so the GUI thread never writes to the channel while holding it
// and the listener thread never writes a command the GUI thread destroyed.
//
// The other modules go through the upgrade engine; the main controller goes
// through the debug console's "dlgup", which the page reaches through its Host.

#include "pages/internal/firmwarefiles.h"
#include "pages/qpagetemplate.h"

#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class qConnector;

namespace kel {
class DevCmd;
class DevUpgrade;
} // namespace kel

class qInternalPage : public qPageTemplate {
    Q_OBJECT
public:
    static constexpr int kKind = 28;
    static constexpr int kRawButtonCount = 8;
    /// Bigger files are refused: every command is built in memory up front.
    static constexpr qint64 kMaxImageBytes = 16 * 1024 * 1024;

    /// What the page uses from above the pages.
    struct Host {
        /// Answers the file dialogs; empty: the toolkit's dialog.
        FileChooser chooseFile;
        /// Runs one line in the debug console's interpreter; empty until the
        /// console exists.
        std::function<bool(const QString&)> consoleCommand;
        /// Empty: the program-wide instances.
        kel::DevUpgrade* upgrade = nullptr;
        qConnector* connector = nullptr;
    };

    /// The state of the gimbal upload, copied under the page's lock.
    struct UploadState {
        int queued = 0;
        int gimbalTotal = 0;
        int gimbalSent = 0;
        bool gimbalArmed = false;
        bool gimbalSending = false;
        bool gimbalDone = true;
    };

    explicit qInternalPage(QWidget* parent = nullptr, int helpWidth = 0, int helpOnRight = 0, int kind = kKind);
    ~qInternalPage() override;

    void setHost(const Host& host);

    void onDevEvent(const kel::DevEvent* event) override;
    bool takeFrame(const uint8_t* frame) override;
    void refreshUi() override;
    /// The framework's refresh hook: asks the device for its status.
    void loadPage() override;

    UploadState uploadState() const;
    /// The identifier of the last frame received, -1 before the first.
    int lastFrameId() const { return m_lastFrameId.load(); }

    QPushButton* upgradeButton(const QString& module) const;
    QPushButton* rawButton(int index) const { return m_rawButtons[static_cast<size_t>(index)]; }
    QPushButton* writeButton() const { return m_writeButton; }
    QPushButton* dumpButton() const { return m_dumpButton; }
    QLineEdit* idEdit() const { return m_idEdit; }
    QLabel* lastFrameLabel() const { return m_lastFrameLabel; }
    QProgressBar* progressBar() const { return m_progressBar; }

public slots:
    void PageTick();
    void PageEnter();
    void PageLeave();
    void doUpgrade();
    void doGimbalUpgrade();
    void doCmuUpgrade();
    void doPitchUpgrade();
    void doRollUpgrade();
    void doYawUpgrade();
    void doTest1();
    void doCommDump();
    void onBtnClicked();

private:
    using Command = std::unique_ptr<kel::DevCmd>;

    QString chooseFile(const QString& title, const QString& dir, const QString& filter);
    /// The dialog of one engine-flashed module; the directory key is only read.
    void upgradeThroughEngine(const QString& title, const QString& filter, const char* dirKey,
                              void (kel::DevUpgrade::*operation)(const QString&));
    kel::DevUpgrade* engine() const;
    qConnector* connector() const;
    /// Cuts the image at `path` into the length command and the data commands.
    static bool loadImage(const QString& path, std::deque<Command>& queue);
    /// Abandons any upload; the application model leaves the upgrade state.
    void stopUpload();
    void write(const Command& command);

    Host m_host;

    mutable std::mutex m_uploadLock;
    std::deque<Command> m_uploadQueue;
    int m_gimbalTotal = 0;
    int m_gimbalSent = 0;
    bool m_gimbalArmed = false;
    bool m_gimbalSending = false;
    bool m_gimbalDone = true;

    std::atomic<int> m_lastFrameId{-1};

    std::array<QPushButton*, kRawButtonCount> m_rawButtons{};
    QPushButton* m_writeButton = nullptr;
    QPushButton* m_dumpButton = nullptr;
    QLineEdit* m_idEdit = nullptr;
    QLabel* m_lastFrameLabel = nullptr;
    QProgressBar* m_progressBar = nullptr;
    // Says why a button did nothing; hidden until then.
    QLabel* m_messageLabel = nullptr;
};
