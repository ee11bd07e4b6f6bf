#pragma once
// The "Info" tab's page: the program's version, the logged-in user with the
// login / change-user button, the software-update and announcement buttons,
// the online-help link and the latest versions the server reports. On
// entering it asks the device for its identity record and shows the serial
// number (the device session keeps it in the model for the server).
//
// The page reaches the main window only through the Host it is given at
// start-up, so it depends on nothing above the pages.

#include "config/softwareinfo.h"
#include "model/devicesession.h"
#include "pages/qpagetemplate.h"

#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace Ui {
class qInfoPage;
}
class QLabel;
class QPushButton;
class newsletter;
class qLogin;
class qSoftwareUpdater;

class qInfoPage : public qPageTemplate {
    Q_OBJECT
public:
    static constexpr int kKind = 26;
    static constexpr int kTipShownMs = 5000;
    /// Bytes of the identity record's data; the serial number is the
    /// zero-terminated text at its start.
    static constexpr int kIdentityBytes = DeviceSession::kIdentityBytes;
    /// The maker's web address, behind the "Latest Version" button.
    static const QString& makerWebAddress();

    /// What the page uses of the main window.
    struct Host {
        /// Emits signal_showTipText(QString); the page listens while shown.
        QObject* tipSource = nullptr;
        std::function<void(const QString&)> showTip;
        std::function<void()> showLogin;
        qSoftwareUpdater* softwareUpdater = nullptr;
        newsletter* newsLetter = nullptr;
        /// Its loginCanceled() and signal_LoginOK(int) reach the page.
        qLogin* login = nullptr;
    };

    explicit qInfoPage(QWidget* parent = nullptr, int helpWidth = 0, int helpOnRight = 1, int kind = kKind);
    ~qInfoPage() override;

    void setHost(const Host& host);

    bool takeFrame(const uint8_t* frame) override;
    void refreshUi() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    QTimer* tipTimer() { return &m_tipTimer; }
    QLabel* tipLabel() const;
    QLabel* currentUserLabel() const;
    /// The serial number of the gimbal that answered the last identity request.
    QLabel* serialNumberLabel() const;
    QLabel* onlineHelpLabel() const;
    QPushButton* loginButton() const;
    QPushButton* newsButton() const;
    QPushButton* softwareUpdateButton() const;
    QPushButton* latestVersionButton() const;

    /// Whether the one-time follow-up of the first login is still to come.
    static bool loginFollowUpPending();
    /// Sets it again, as at program start (tests run several "programs").
    static void resetLoginFollowUp();

public slots:
    void PageTick();
    void PageEnter();
    void PageLeave();
    void hideTipText();
    void onShowTipText(const QString& text);
    void onSoftwareUpdateButtonClicked();
    void onSoftwareCheckResult(const SoftwareInfo& info);
    void onShowNewsletterButtonClicked();
    void onLoginCanceled();
    void onLoginButtonClicked();
    void onGetAddressResult(int code);
    void onLoginOK(int type);
    void onLatestVersinFound(const QString& fwVer, const QString& softVer);
    void onLatestVersionButtonClicked();

private:
    void showTip(const QString& text);
    void showLogin();
    QString networkErrorText() const;
    bool hasServerConfig() const;

    std::unique_ptr<Ui::qInfoPage> m_ui;
    Host m_host;
    QMetaObject::Connection m_tipConnection;
    QTimer m_tipTimer;

    // Written on the listener thread; guarded by frameLock().
    QString m_serialNumber;
    bool m_identityFlag = false;

    static std::atomic<bool> s_loginFollowUpPending;
};
