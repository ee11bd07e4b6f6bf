#pragma once
// The single top-level window: a frameless, draggable frame with a title bar
// (logo, title, language menu, minimise, close), a row of page tabs above
// the content area that shows one page at a time, and a status bar with the
// connection and traffic indicators.
//
// The connected device is the DeviceSession's: the window forwards the
// connection manager's and the queue's signals to it and shows what it
// decides (the upgrade page, tips, the mode label). All of the window runs
// on the GUI thread.

#include "config/appcontext.h"
#include "model/devicesession.h"
#include "ui/tabstrip.h"

#include <QElapsedTimer>
#include <QList>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <vector>

class QActionGroup;
class QLabel;
class QMenu;
class QMessageBox;
class QPushButton;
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
    static constexpr int kHeartbeatMs = 500;
    static constexpr int kTrafficBlinkMs = 40;
    static constexpr int kScrollMs = TabStrip::kScrollMs;

    /// `session` is the device session the window shows and forwards to; it
    /// outlives the window. The context's data folder holds config.xml and
    /// the doc tree.
    qMainFrame(DeviceSession& session, const AppContext& context, QWidget* parent = nullptr);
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

    /// Hands the online services to the session.
    void setOnlineServices(const OnlineServices& services);
    DeviceSession& session() const { return m_session; }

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
    QPushButton* languageButton() const { return m_languageButton; }
    QMenu* languageMenu() const { return m_languageMenu; }
    QPushButton* errorButton() const { return m_errorButton; }
    QLabel* connectionIndicator() const { return m_connectIndicator; }
    QLabel* trafficIndicator() const { return m_trafficIndicator; }
    bool trafficIdle() const { return m_trafficIdle; }
    const QTimer& trafficBlinkTimer() const { return m_trafficTimer; }
    QLabel* modeValue() const { return m_modeValue; }
    QLabel* mcOutputLabel() const { return m_mcOutputLabel; }
    QLabel* mcOutputValue() const { return m_mcOutputValue; }
    QLabel* tipLabel() const { return m_tipLabel; }
    QMessageBox* warningBox() const { return m_warningBox; }
    const QString& languageName() const { return m_languageName; }
    /// The explanation shown last for an error code, and how many times an
    /// explanation file was looked up.
    int lastErrorCode() const { return m_lastErrorCode; }
    const QString& errorTitle() const { return m_errorTitle; }
    const QString& errorText() const { return m_errorText; }
    int errorLookups() const { return m_errorLookups; }
    qSoftwareUpdater* softwareUpdater() const { return m_softwareUpdater; }
    newsletter* newsLetter() const { return m_newsletter; }
    qMessageWin* messageWin() const { return m_messageWin; }
    qLogin* loginDialog() const { return m_login; }
    qUpdater* updater() const { return m_updater; }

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
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void buildWidgetTree();
    void decorate();
    void buildLanguageMenu();
    void buildStatusBar();
    void connectSignals();
    /// The server client's signals and the session's online services.
    void connectServerClient();
    void createUpdater();
    bool inDragArea(const QPoint& pos) const;

    // Widget tree.
    QWidget* m_barMenu = nullptr;
    QLabel* m_itemLogo = nullptr;
    QLabel* m_itemTitle = nullptr;
    QWidget* m_itemMenus = nullptr;
    QWidget* m_itemButtons = nullptr;
    qImageButton* m_itemMin = nullptr;
    qImageButton* m_itemExit = nullptr;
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

    QPushButton* m_languageButton = nullptr;
    QMenu* m_languageMenu = nullptr;
    QActionGroup* m_languageGroup = nullptr;

    QLabel* m_connectIndicator = nullptr;
    QLabel* m_trafficIndicator = nullptr;
    QLabel* m_modeLabel = nullptr;
    QLabel* m_modeValue = nullptr;
    QLabel* m_mcOutputLabel = nullptr;
    QLabel* m_mcOutputValue = nullptr;
    QLabel* m_tipLabel = nullptr;
    QPushButton* m_errorButton = nullptr;
    QTimer m_trafficTimer;
    QPixmap m_trafficBusyPixmap;
    QPixmap m_trafficIdlePixmap;
    QTimer m_heartbeat;
    QTimer m_tipTimer;

    QMessageBox* m_warningBox = nullptr;
    qLogin* m_login = nullptr;
    qUpdater* m_updater = nullptr;
    qSoftwareUpdater* m_softwareUpdater = nullptr;
    newsletter* m_newsletter = nullptr;
    qMessageWin* m_messageWin = nullptr;
    // Whether the device's last report was an error (a code other than 0).
    bool m_errorPending = false;

    // Pages; their tab buttons are on m_tabStrip, in the same order.
    std::vector<qTabPage*> m_pages;
    int m_currentPage = -1;

    QString m_languageName;
    bool m_dragging = false;
    QPoint m_dragOffset;
    bool m_trafficIdle = true;

    int m_lastErrorCode = 0;
    QString m_errorTitle;
    QString m_errorText;
    int m_errorLookups = 0;

    DeviceSession& m_session;
    const AppContext m_context;
};
