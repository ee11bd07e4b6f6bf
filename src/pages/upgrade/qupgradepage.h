#pragma once
// The "Upgrade" tab's page: one row a firmware module with its loader
// version, hardware id and firmware version, and a button that says whether
// the server has newer firmware and opens the firmware updater for it.
//
// The page reaches the main window and the updater only through the Host it
// is given at start-up, so it depends on nothing above the pages. It
// observes the connection manager and the server client.

#include "pages/qpagetemplate.h"

#include <QMetaObject>
#include <QString>
#include <QTimer>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>

class QLabel;
class QPushButton;
class QTabWidget;
struct FirmwareDataInfo;

class qUpgradePage : public qPageTemplate {
    Q_OBJECT
public:
    static constexpr int kKind = 28;
    static constexpr int kTipShownMs = 5000;
    static constexpr int kModuleCount = 9;

    /// What the page uses of the main window and the firmware updater.
    struct Host {
        /// Emits s_navigator_disabled() and signal_showTipText(QString); the
        /// page listens while it is shown.
        QObject* windowSignals = nullptr;
        std::function<void(const QString&)> showTip;
        std::function<void()> showLogin;
        std::function<void()> leaveAllPages;
        /// Shows the main window's upgrade page (page index 1).
        std::function<void()> switchToUpgradePage;
        std::function<bool()> isDebugMode;
        std::function<bool()> updaterVisible;
        /// Opens the updater for the module, now or once the dialogs before
        /// it have closed, and returns at once. `opening` runs right before
        /// it opens, `closed` once it has closed.
        std::function<void(int moduleId, std::function<void()> opening, std::function<void()> closed)> runUpdater;
        /// An information box (title, text). Unset: a message box in turn
        /// with the program's other dialogs.
        std::function<void(const QString&, const QString&)> showInformation;
    };

    /// One row: the module it upgrades and the names it goes by.
    struct Module {
        int id;
        const char* stem;       ///< object names: "label_<stem>", "<stem>_fw_version", ...
        const char* buttonName; ///< "BTN_MC", ...
        const char* rowName;    ///< the row's label
        const char* displayName;
        int rowBit;             ///< 0: always shown
        const char* versionKey; ///< the application model's key of the stored version
        bool advanced;          ///< on the second tab
    };
    /// In the order of the button slots: MC, IMU, PMU, LED, GPS, RECEIVER,
    /// NV08C, GLONASS, CMU.
    static const std::array<Module, kModuleCount>& modules();
    /// The row of a module id, or nullptr.
    static const Module* moduleById(int moduleId);

    /// Rows hidden at construction: all but the main controller and the IMU.
    static constexpr int kRowsHiddenAtStart = 0x10 | 0x80 | 0x02 | 0x20 | 0x40 | 0x04 | 0x08;
    static constexpr int kReceiverRow = 0x10;

    explicit qUpgradePage(QWidget* parent = nullptr, int helpWidth = 0, int helpOnRight = 0, int kind = kKind);
    ~qUpgradePage() override;

    void setHost(const Host& host);

    bool takeFrame(const uint8_t* frame) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    /// Shows or hides the five widgets of every row whose bit is in `mask`.
    void setRowMask(int mask, bool shown);
    bool isRowShown(int moduleId) const;

    /// A version as the labels show it: "%d.%d%c" of the most and the least
    /// significant byte of the four at `offset` in the cache's first record,
    /// and a space.
    static QString versionLabelText(const uint8_t* record, size_t offset);

    bool versionsDirty() const { return m_versionsDirty.load(); }
    QTimer* tipTimer() { return &m_tipTimer; }
    QLabel* tipLabel() const { return m_tip; }
    QPushButton* button(int moduleId) const;
    QLabel* firmwareLabel(int moduleId) const;
    QLabel* loaderLabel(int moduleId) const;
    QLabel* hardwareLabel(int moduleId) const;
    QTabWidget* tabWidget() const { return m_tabs; }
    /// Shows on the buttons of the modules no check has answered for why
    /// nothing was checked yet; the page tick calls it while shown.
    void refreshUncheckedButtons();
    QPushButton* changeTabButton() const { return m_changeTab; }

public slots:
    void PageTick();
    void PageEnter();
    void PageLeave();
    void hideTipText();
    void onShowTipText(const QString& text);
    void on_BTN_MC_clicked();
    void on_BTN_IMU_clicked();
    void on_BTN_PMU_clicked();
    void on_BTN_LED_clicked();
    void on_BTN_GPS_clicked();
    void on_BTN_RECEIVER_clicked();
    void on_BTN_NV08C_clicked();
    void on_BTN_GLONASS_clicked();
    void on_BTN_CMU_clicked();
    void onNavigatorDisabled();
    void onFirmwareCheckResult(const FirmwareDataInfo& info);
    void onGetAddressResult(int status);
    void onConnectionChanged(bool connected);
    void on_pushButtonChangeTab_clicked();

private:
    struct Row {
        QLabel* name = nullptr;
        QLabel* loader = nullptr;
        QLabel* hardware = nullptr;
        QLabel* firmware = nullptr;
        QPushButton* button = nullptr;
    };

    void buildRows();
    void refreshVersions();
    void runButtonHandler(int moduleId);
    void startUpgrade(int moduleId);
    void startCanUpgrade(int moduleId);
    bool passesCommonChecks();
    void showTip(const QString& text);
    bool isConnected() const;
    int loaderDevice() const;
    const Row* rowOf(int moduleId) const;
    size_t indexOf(int moduleId) const;
    /// A button clicked while its check could not be made asks again.
    bool retryFailedCheck(int moduleId);

    std::array<Row, kModuleCount> m_rows{};
    QTabWidget* m_tabs = nullptr;
    QPushButton* m_changeTab = nullptr;
    QLabel* m_tip = nullptr;
    QTimer m_tipTimer;
    Host m_host;
    QMetaObject::Connection m_navigatorConnection;
    QMetaObject::Connection m_tipConnection;

    // Set on the listener thread by the frames, cleared by the page tick.
    std::atomic<bool> m_versionsDirty{false};

    /// Per row: a check has answered for the connected gimbal, or failed.
    std::array<bool, kModuleCount> m_answered{};
    std::array<bool, kModuleCount> m_checkFailed{};
    /// The server's configuration could not be had.
    bool m_serverFailed = false;
};
