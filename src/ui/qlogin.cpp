/*
 * Builds a frameless, fixed-size login dialog that feeds its inputs to LoginClient, and turns the
 * client's results into a reopened dialog or a login signal. Pressing Login checks both fields and
 * stores the e-mail and the password form to send in the app model. It then disables the inputs
 * and hides the dialog while the client sends. A refusal comes back as an error text through
 * showError, and an unavailable stored login through signal_showLoginDlg. Both reopen the dialog
 * through prepareDialog, which clears the password, re-enables the inputs and refreshes the two
 * web links from the server configuration.
 */
#include "ui/qlogin.h"

#include "ui/dialogpresenter.h"
#include "ui/setbackgroundimage.h"

#include "config/qappmodel.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// The dialog is fixed at this size, and the background panel covers exactly this rectangle.
constexpr int kWidth = 380;
constexpr int kHeight = 260;
// The background image's title band.
constexpr int kTitleHeight = 36;

const char kBackgroundStyle[] = "QWidget#widget{background-image:url(:/Utility/res/login_dlg_bg.png);}";
const char kDialogStyle[] = "QLineEdit {padding: 1px;border-style: solid;border: 1px solid gray;border-radius: 3px;}";
const char kMessageStyle[] = "QLabel {font:bold 12px \"Arial\";color:rgb(222,10,12)}";
const char kTitleStyle[] = "QLabel {font:bold 13px \"Arial\";color:white}";

// The addresses come from the server's configuration and go into rich text:
// encoded, so no quote or tag in them is read as markup, and a link only to a
// web page, as the desktop opens whatever scheme it is handed.
QString webAddress(const QString& url)
{
    const QUrl parsed(url);
    if (!parsed.isValid() || (parsed.scheme() != QLatin1String("http") && parsed.scheme() != QLatin1String("https")))
        return QString();
    return parsed.toString(QUrl::FullyEncoded);
}

// When the address is rejected, only the escaped text is returned, so a non-web address such as a
// mailto link shows as plain words. Otherwise the result is an anchor whose address and text are
// both HTML-escaped.
QString linkText(const QString& url, const QString& text)
{
    const QString address = webAddress(url);
    if (address.isEmpty())
        return text.toHtmlEscaped();
    return QStringLiteral("<a href=\"") + address.toHtmlEscaped() + QStringLiteral("\" >") + text.toHtmlEscaped() +
           QStringLiteral("</a>");
}

} // namespace

// The client is created with this dialog as its QObject parent, which owns it, and it takes over
// the credential store.
qLogin::qLogin(QWidget* parent, std::unique_ptr<CredentialStore> store)
    : QDialog(parent), m_client(new LoginClient(this, std::move(store)))
{
    setWindowTitle(tr("User Login"));
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setStyleSheet(QString::fromLatin1(kDialogStyle));
    // The picture is decoded when the dialog first opens, not at start.
    addStyleSheetWhenShown(this, QString::fromLatin1(kBackgroundStyle));
    setFixedSize(kWidth, kHeight);
    // Modal for the user, but shown without a nested event loop: the reply
    // handler that reopens the dialog after a refused login returns at once.
    setWindowModality(Qt::ApplicationModal);

    auto* panel = new QWidget(this);
    // The background style sheet's selector matches this object name, so the image is painted on
    // this panel only.
    panel->setObjectName(QStringLiteral("widget"));
    panel->setGeometry(0, 0, kWidth, kHeight);

    auto* title = new QLabel(windowTitle(), panel);
    title->setObjectName(QStringLiteral("labelTitle"));
    title->setStyleSheet(QString::fromLatin1(kTitleStyle));
    title->setFixedHeight(kTitleHeight);
    title->setIndent(40);

    m_email = new QLineEdit(panel);
    m_email->setObjectName(QStringLiteral("lineEditEmail"));
    m_password = new QLineEdit(panel);
    m_password->setObjectName(QStringLiteral("lineEditPassword"));
    m_password->setEchoMode(QLineEdit::Password);
    m_keep = new QCheckBox(tr("Remember Me"), panel);
    m_keep->setObjectName(QStringLiteral("checkBoxKeep"));
    m_message = new QLabel(panel);
    m_message->setObjectName(QStringLiteral("label_MSG"));
    m_message->setStyleSheet(QString::fromLatin1(kMessageStyle));
    m_message->setWordWrap(true);

    // Until the server configuration names the pages, the links are plain words.
    m_register = new QLabel(tr("Register"), panel);
    m_register->setObjectName(QStringLiteral("label_Register"));
    m_forgot = new QLabel(tr("Forgot?"), panel);
    m_forgot->setObjectName(QStringLiteral("label_Forget"));
    // These are rich text that the desktop opens on click. TextBrowserInteraction also lets the
    // keyboard reach the links.
    for (QLabel* link : {m_register, m_forgot}) {
        link->setTextFormat(Qt::RichText);
        link->setOpenExternalLinks(true);
        link->setTextInteractionFlags(Qt::TextBrowserInteraction);
    }

    m_login = new QPushButton(tr("Login"), panel);
    m_login->setObjectName(QStringLiteral("pushButtonLogin"));
    // Login is the default button, so Enter in either line edit presses it. Cancel is kept from
    // becoming the default when it gets focus.
    m_login->setDefault(true);
    m_cancel = new QPushButton(tr("Cancel"), panel);
    m_cancel->setObjectName(QStringLiteral("pushButtonCancel"));
    m_cancel->setAutoDefault(false);

    auto* emailLabel = new QLabel(tr("Email"), panel);
    emailLabel->setObjectName(QStringLiteral("labelEmail"));
    auto* passwordLabel = new QLabel(tr("Password"), panel);
    passwordLabel->setObjectName(QStringLiteral("labelPassword"));

    auto* form = new QGridLayout;
    form->setHorizontalSpacing(10);
    form->setVerticalSpacing(8);
    form->addWidget(emailLabel, 0, 0);
    form->addWidget(m_email, 0, 1);
    form->addWidget(m_register, 0, 2);
    form->addWidget(passwordLabel, 1, 0);
    form->addWidget(m_password, 1, 1);
    form->addWidget(m_forgot, 1, 2);
    form->addWidget(m_keep, 2, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_login);
    buttons->addWidget(m_cancel);

    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(title);
    auto* body = new QVBoxLayout;
    body->setContentsMargins(24, 16, 24, 16);
    body->setSpacing(8);
    body->addLayout(form);
    body->addWidget(m_message);
    body->addStretch();
    body->addLayout(buttons);
    column->addLayout(body);

    // The form, then its buttons, then the two links: Tab from the check box
    // reaches Login without passing through the web pages.
    setTabOrder(m_email, m_password);
    setTabOrder(m_password, m_keep);
    setTabOrder(m_keep, m_login);
    setTabOrder(m_login, m_cancel);
    setTabOrder(m_cancel, m_register);
    setTabOrder(m_register, m_forgot);

    // Remembering follows the stored choice, so an automatic login keeps it.
    m_keep->setChecked(LoginClient::storedRemember());
    // This is set by hand once, because setChecked above ran before the toggled connection below
    // existed.
    m_client->setRemember(m_keep->isChecked());
    connect(m_keep, &QCheckBox::toggled, m_client, &LoginClient::setRemember);

    connect(m_login, &QPushButton::clicked, this, &qLogin::onLoginButtonClicked);
    connect(m_cancel, &QPushButton::clicked, this, &qLogin::reject);
    connect(m_email, &QLineEdit::textChanged, this, &qLogin::EditValueChanged);
    connect(m_password, &QLineEdit::textChanged, this, &qLogin::EditValueChanged);

    connect(this, &qLogin::signal_showLoginDlg, this, &qLogin::showLoginDlg);
    connect(this, &qLogin::showError, this, &qLogin::showErrorMsg);
    connect(m_client, &LoginClient::loginSucceeded, this, &qLogin::onLoginSucceeded);
    connect(m_client, &LoginClient::loginFailed, this, &qLogin::onLoginFailed);
    // A stored login that cannot be used is forwarded to signal_showLoginDlg, which opens the
    // dialog through showLoginDlg.
    connect(m_client, &LoginClient::storedLoginUnavailable, this, &qLogin::signal_showLoginDlg);
}

// Each known code gets a fixed message. Any other code, say 42, gives "Undefined error
// message:42".
QString qLogin::errorText(int code)
{
    switch (code) {
    case 3001: return tr("User name or password does not match!");
    case 500: return tr("Network error, can not connect to the server!");
    case 1002: return tr("Accounts need to activate,please check you mailbox and activate it!");
    case 4002: return tr("Server is busy, please try again later!");
    default: return tr("Undefined error message:%1").arg(code);
    }
}

// Checking the box before the client tries means the dialog shows the remembered choice if it
// opens. The toggled connection also passes the choice to the client.
void qLogin::tryStoredLogin()
{
    if (LoginClient::storedRemember())
        m_keep->setChecked(true);
    m_client->tryStoredLogin();
}

void qLogin::onLoginButtonClicked()
{
    // Validation stops at the first empty field: it puts a hint in the message line, focuses that
    // field and sends nothing.
    if (m_email->text().isEmpty()) {
        m_message->setText(tr("Please input your E-mail!"));
        m_email->setFocus();
        return;
    }
    if (m_password->text().isEmpty()) {
        m_message->setText(tr("Please input your password!"));
        m_password->setFocus();
        return;
    }
    qAppModel& model = qAppModel::instance();
    model.setValue("email", m_email->text());
    // The model gets LoginClient's form of the password, not the typed text.
    model.setValue("password", LoginClient::passwordToSend(m_password->text()));

    // The inputs stay disabled until prepareDialog runs when the dialog reopens. The dialog hides
    // before any reply can arrive.
    setInputsEnabled(false);
    m_client->sendLogin(LoginClient::kButtonLogin);
    hide();
}

void qLogin::EditValueChanged(QString)
{
    // Any edit in either field clears the last error or hint.
    m_message->clear();
}

void qLogin::reject()
{
    // loginCanceled is emitted before the dialog closes, both for Cancel and for any other reject
    // path such as Escape.
    emit loginCanceled();
    QDialog::reject();
}

void qLogin::networkError(int code)
{
    m_client->networkError(code);
}

void qLogin::replyFinished()
{
    // The reply is whatever object emitted the signal connected to this slot. When the slot is
    // called directly rather than through a signal, sender() is null.
    m_client->handleReply(sender());
}

void qLogin::doAutoLogin(int status)
{
    // Any status other than 0 does nothing.
    if (status == 0 && !isLoggedIn())
        tryStoredLogin();
}

void qLogin::showLoginDlg()
{
    prepareDialog();
    showModal();
}

void qLogin::showErrorMsg(QString& text)
{
    prepareDialog();
    m_message->setText(tr("Error:") + text);
    showModal();
}

// The password is always cleared. Focus goes to the e-mail field only while it is empty, so a
// returning user can type the password at once.
void qLogin::prepareDialog()
{
    m_message->clear();
    m_password->clear();
    if (m_email->text().isEmpty())
        m_email->setFocus();
    else
        m_password->setFocus();
    setInputsEnabled(true);
    refreshLinks();
}

void qLogin::refreshLinks()
{
    qAppModel& model = qAppModel::instance();
    const QString registerUrl = model.value("reg_server_url");
    // Without a register address nothing changes, and both links, the forgot link included, keep
    // their current text.
    if (registerUrl.isEmpty())
        return;
    const QString forgotUrl = model.value("forget_password_url");
    m_register->setText(linkText(registerUrl, tr("Register")));
    // The tooltip shows the encoded address, or is empty when the address is not a web page.
    m_register->setToolTip(webAddress(registerUrl));
    m_forgot->setText(linkText(forgotUrl, tr("Forgot?")));
    m_forgot->setToolTip(webAddress(forgotUrl));
}

void qLogin::setInputsEnabled(bool enabled)
{
    // Cancel is not in this list, so it is never disabled here.
    for (QWidget* input : {static_cast<QWidget*>(m_email), static_cast<QWidget*>(m_password),
                           static_cast<QWidget*>(m_keep), static_cast<QWidget*>(m_login)})
        input->setEnabled(enabled);
}

void qLogin::showModal()
{
    // Above whatever is open: the login is what that window (the updater,
    // the info page) waits for to go on.
    presentDialog(this, DialogPresenter::Order::OnTop);
}

void qLogin::onLoginSucceeded(int loginType)
{
    // The dialog closes as accepted only when remembering is on and the dialog is hidden, as after
    // a button login. signal_LoginOK is emitted in every case.
    if (m_client->remember() && isHidden())
        done(QDialog::Accepted);
    emit signal_LoginOK(loginType);
}

void qLogin::onLoginFailed(int errorCode)
{
    // The signal passes this local text by reference to showErrorMsg, which puts the translated
    // "Error:" in front of it.
    QString text = errorText(errorCode);
    emit showError(text);
}
