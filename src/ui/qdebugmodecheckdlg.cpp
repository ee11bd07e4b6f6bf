/*
 * A small credentials dialog in the shared framed panel. It has username and password fields in a
 * grid, a red tip label, and OK and Cancel buttons. OK accepts only when both fields hold text.
 * Otherwise it shows a tip, focuses the empty field and leaves the dialog open. Callers read
 * userName() and password() once it is accepted.
 */
#include "ui/qdebugmodecheckdlg.h"

#include "ui/framedpanel.h"
#include "ui/topdrag.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The background picture's title band, as the updater's.
constexpr int kTitleBandPx = 36;

} // namespace

qDebugModeCheckDlg::qDebugModeCheckDlg(QWidget* parent) : QDialog(parent)
{
    const FramedPanel framed =
        buildFramedPanel(this, QStringLiteral("qDebugModeCheckDlg"), tr("Test Firmware"),
                         QStringLiteral("QWidget#widget{background-image:url(:/Utility/res/login_dlg_bg.png);}"),
                         QSize(320, 210), kTitleBandPx);
    QWidget* panel = framed.panel;

    auto* grid = new QGridLayout;
    auto* userCaption = new QLabel(tr("Username"), panel);
    userCaption->setObjectName(QStringLiteral("label_user"));
    m_user = new QLineEdit(panel);
    m_user->setObjectName(QStringLiteral("lineEdit_user"));
    auto* passwordCaption = new QLabel(tr("Password"), panel);
    passwordCaption->setObjectName(QStringLiteral("label_password"));
    m_password = new QLineEdit(panel);
    m_password->setObjectName(QStringLiteral("lineEdit_password"));
    // Only the display is masked; password() still returns the typed text.
    m_password->setEchoMode(QLineEdit::Password);
    grid->addWidget(userCaption, 0, 0);
    grid->addWidget(m_user, 0, 1);
    grid->addWidget(passwordCaption, 1, 0);
    grid->addWidget(m_password, 1, 1);
    framed.column->addLayout(grid);

    m_tip = new QLabel(panel);
    m_tip->setObjectName(QStringLiteral("label_tip"));
    m_tip->setStyleSheet(QStringLiteral("QLabel{color:red;}"));
    framed.column->addWidget(m_tip);

    auto* buttons = new QHBoxLayout;
    m_ok = new QPushButton(tr("OK"), panel);
    m_ok->setObjectName(QStringLiteral("buttonOk"));
    // As the default button, OK turns Enter into onOkClicked's checks rather than a direct accept.
    m_ok->setDefault(true);
    m_cancel = new QPushButton(tr("Cancel"), panel);
    m_cancel->setObjectName(QStringLiteral("buttonCancel"));
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    framed.column->addLayout(buttons);

    connect(m_ok, &QPushButton::clicked, this, &qDebugModeCheckDlg::onOkClicked);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    new TopDrag(this, kTitleBandPx);
}

QString qDebugModeCheckDlg::userName() const
{
    return m_user->text();
}
QString qDebugModeCheckDlg::password() const
{
    return m_password->text();
}

void qDebugModeCheckDlg::onOkClicked()
{
    // The username is checked first, so with both fields empty only its tip shows. A field holding
    // just spaces passes, because only emptiness is tested.
    if (m_user->text().isEmpty()) {
        m_tip->setText(tr("User name can not be null"));
        m_user->setFocus();
        return;
    }
    if (m_password->text().isEmpty()) {
        m_tip->setText(tr("Password can not be null"));
        m_password->setFocus();
        return;
    }
    // The tip is cleared before accepting, so a dialog shown again does not open with the previous
    // error.
    m_tip->clear();
    accept();
}
