#pragma once
// The account login dialog. The login state itself (the request, the reply,
// the logged-in flag, the remembered account) is LoginClient's; this dialog
// asks for the account, shows what went wrong and forwards its slots.

#include "online/loginclient.h"

#include <QDialog>
#include <QString>

#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class qLogin : public QDialog {
    Q_OBJECT
public:
    /// Without a store the keyring or the settings file is chosen.
    explicit qLogin(QWidget* parent = nullptr, std::unique_ptr<CredentialStore> store = nullptr);

    /// May be called from any thread.
    bool isLoggedIn() const { return m_client->isLoggedIn(); }
    /// Logs in with the remembered account, else opens the dialog. May finish
    /// on a later pass of the event loop (the keyring answers asynchronously).
    void tryStoredLogin();
    LoginClient& client() { return *m_client; }

    /// The translated text of a login error code.
    static QString errorText(int code);

signals:
    void loginCanceled();
    void signal_showLoginDlg();
    void signal_LoginOK(int loginType);
    void showError(QString& text);

public slots:
    void onLoginButtonClicked();
    void EditValueChanged(QString text);
    void reject() override;
    void networkError(int code);
    void replyFinished();
    /// The server configuration's status: 0 (arrived) tries the remembered
    /// account unless someone is logged in already.
    void doAutoLogin(int status);
    void showLoginDlg();
    void showErrorMsg(QString& text);

private:
    void prepareDialog();
    void refreshLinks();
    void setInputsEnabled(bool enabled);
    void showModal();
    void onLoginSucceeded(int loginType);
    void onLoginFailed(int errorCode);

    LoginClient* m_client;
    QLineEdit* m_email;
    QLineEdit* m_password;
    QCheckBox* m_keep;
    QLabel* m_message;
    QLabel* m_register;
    QLabel* m_forgot;
    QPushButton* m_login;
    QPushButton* m_cancel;
};
