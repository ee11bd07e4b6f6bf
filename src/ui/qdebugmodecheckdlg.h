#pragma once
// The user name and password of the firmware updater's hidden test path,
// which asks the server for firmware that is not released yet.

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

class qDebugModeCheckDlg : public QDialog {
    Q_OBJECT
public:
    explicit qDebugModeCheckDlg(QWidget* parent = nullptr);

    QString userName() const;
    QString password() const;
    QLineEdit* userEdit() const { return m_user; }
    QLineEdit* passwordEdit() const { return m_password; }
    QLabel* tipLabel() const { return m_tip; }
    QPushButton* okButton() const { return m_ok; }
    QPushButton* cancelButton() const { return m_cancel; }

public slots:
    void onOkClicked();

private:
    QLineEdit* m_user;
    QLineEdit* m_password;
    QLabel* m_tip;
    QPushButton* m_ok;
    QPushButton* m_cancel;
};
