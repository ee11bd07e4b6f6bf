#pragma once
// The single top-level window: a frameless, draggable frame with a title bar
// (logo, title, language menu, minimise, close), a row of page tabs above
// the content area that shows one page at a time, and a status bar with the
// connection and traffic indicators.
//
// The connected device is the DeviceSession's: the window forwards the
// connection manager's and the queue's signals to it and shows what it
// decides (the upgrade page, tips, the mode label). Error explanations,
// announcements and the disabled version are the OnlineCoordinator's: the
// window forwards to it and draws its findings. All of the window runs on
// the GUI thread.

#include "app/mainstatusbar.h"
#include "config/appcontext.h"
#include "model/devicesession.h"
#include "ui/tabstrip.h"

#include <QWidget>

#include <vector>

class DialogPresenter;
class MainTitleBar;
class OnlineCoordinator;
class QMenu;
class QMessageBox;
class qImageButton;
class qPageButton;
class qTabPage;
class qLogin;
class qUpdater;
class qSoftwareUpdater;
class newsletter;
class qMessageWin;

class qMainFrame : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeartbeatMs = MainStatusBar::kHeartbeatMs;
    static constexpr int kTrafficBlinkMs = MainStatusBar::kTrafficBlinkMs;
    static constexpr int kScrollMs = TabStrip::kScrollMs;

    /// `session` is the device session and `online` the coordinator the
    /// window shows and forwards to; both outlive the window. The context's
    /// data folder holds config.xml.
    qMainFrame(DeviceSession& session, OnlineCoordinator& online, const AppContext& context, QWidget* parent = nullptr);
    ~qMainFrame() override;

    /// Attaches a page container: a tab button with the next index, the page
    /// in the content area, hidden.
    void addPage(qTabPage* page);
    /// Places the buttons of the current row.
    void layOutTabButtons();
    /// Emits signal_showTipText(text).
    void showTip(const QString& text);
    /// The owned warning box, modal; ignored while it is shown.
    void showWarning(const QString& text, const QString& title);
    /// Opens the login dialog when the server configuration is there;
    /// otherwise tells the user the network is unreachable.
    void showLogin();
    /// Every page's leave hook.
    void leaveAllPages();
    /// The tab `step` places on from the current one, wrapping at the ends,
    /// as a press of its button would show it (Ctrl+Tab, Ctrl+Shift+Tab);
    /// the keyboard focus follows to that button.
    void stepPage(int step);

    DeviceSession& session() const { return m_session; }
    OnlineCoordinator& online() const { return m_online; }

    // State, for pages and tests.
    int pageCount() const { return static_cast<int>(m_pages.size()); }
    qTabPage* page(int index) const;
    qPageButton* pageButton(int index) const;
    int currentPage() const { return m_currentPage; }
    int buttonsPerRow() const { return m_tabStrip->buttonsPerRow(); }
    /// Index of the last row of tab buttons.
    int rowCount() const { return m_tabStrip->lastRow(); }
    int currentRow() const { return m_tabStrip->currentRow(); }
    qImageButton* scrollUpButton() const { return m_tabStrip->scrollUpButton(); }
    qImageButton* scrollDownButton() const { return m_tabStrip->scrollDownButton(); }
    QWidget* contentArea() const { return m_pageCur; }
    QMenu* languageMenu() const;
    QMessageBox* warningBox() const { return m_warningBox; }
    qSoftwareUpdater* softwareUpdater() const { return m_softwareUpdater; }
    newsletter* newsLetter() const { return m_newsletter; }
    qMessageWin* messageWin() const { return m_messageWin; }
    qLogin* loginDialog() const { return m_login; }
    qUpdater* updater() const { return m_updater; }
    MainStatusBar* statusBar() const { return m_statusBar; }
    /// The connection doctor's findings, while they are shown.
    QMessageBox* doctorBox() const { return m_doctorBox; }

    /// Writes the support report to `path`; tells the user how it went.
    bool saveSupportReport(const QString& path);
    /// Runs the connection doctor and shows its findings.
    void showDoctorFindings();
    /// Opens the window's dialogs one at a time, centred over it.
    DialogPresenter* presenter() const { return m_presenter; }

signals:
    void s_navigator_disabled();
    void devValueChanged();
    void fwVersionCheck(int flags);
    void signal_showTipText(const QString& text);
    void showErrorMessage(int errorCode);
    void checkFirmwareUpdates(int flags);

public slots:
    void onShowErrorMessage(int code);
    void onFwVersionCheck(int flags);
    void onCheckFirmUpdates(int flags);
    void onCheckFirmUpdates();
    void onUpdate();
    void scrollPageUp();
    void scrollPageDown();
    void scrollFinished();
    void focusPage(int index);
    void _changeConnection(bool connected);
    void _dataTransfer(bool send);
    void _shutCommunitcation();
    void _porcessheardbeat();
    void onConnectFail();
    void enterForceUpgrade(int deviceId);
    void QMainFramePosChange(int pos);
    void QMainFrameQueueFinished(bool ok);
    void onErrorButtonClicked();
    void onShowNewsLetter(const QString& url, int version);
    void onShowNewsLetter();
    void onSoftwareDisabled();
    void OnLanguageItemChanged();
    void onLoginOK(int loginType);
    void doAutoLogin(int status);

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildWidgetTree();
    void decorate();
    void connectSignals();
    /// The coordinator's findings, drawn.
    void connectOnline();
    void createUpdater();
    void askForSupportReport();

    // Widget tree.
    QWidget* m_barMenu = nullptr;
    MainTitleBar* m_titleBar = nullptr;
    QWidget* m_body = nullptr;
    QWidget* m_bodyLeft = nullptr;
    QWidget* m_bodyContent = nullptr;
    QWidget* m_pageTabButton = nullptr;
    QWidget* m_pageTabLeft = nullptr;
    QWidget* m_pageTabTop = nullptr;
    QWidget* m_pageTabContent = nullptr;
    QWidget* m_pageTabBottom = nullptr;
    QWidget* m_pageTabRight = nullptr;
    TabStrip* m_tabStrip = nullptr; // between the scroll buttons, parent of the tab buttons
    QWidget* m_pageCur = nullptr;
    QWidget* m_bodyRight = nullptr;
    QWidget* m_footer = nullptr;
    QWidget* m_barStatus = nullptr;
    QWidget* m_itemStatusLeft = nullptr;
    QWidget* m_itemStatusMid = nullptr;
    QWidget* m_itemStatusRight = nullptr;

    MainStatusBar* m_statusBar = nullptr;

    DialogPresenter* m_presenter = nullptr;
    QMessageBox* m_warningBox = nullptr;
    QMessageBox* m_doctorBox = nullptr;
    qLogin* m_login = nullptr;
    qUpdater* m_updater = nullptr;
    qSoftwareUpdater* m_softwareUpdater = nullptr;
    newsletter* m_newsletter = nullptr;
    qMessageWin* m_messageWin = nullptr;

    // Pages; their tab buttons are on m_tabStrip, in the same order.
    std::vector<qTabPage*> m_pages;
    int m_currentPage = -1;

    DeviceSession& m_session;
    OnlineCoordinator& m_online;
    const AppContext m_context;
};
