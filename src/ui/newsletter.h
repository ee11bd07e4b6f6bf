#pragma once
// The announcements window: the current announcement page, and the memory
// (app.conf "news_version") of the one the user chose not to see again.

#include <QDialog>
#include <QUrl>

class QCheckBox;
class QPushButton;
class WebPane;

class newsletter : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTitleBandPx = 36;

    explicit newsletter(QWidget* parent = nullptr);

    /// Shows the announcement page at `url`.
    void setAddress(const QString& url);
    /// Shows `html` and enables Refresh.
    void setText(const QString& html);
    void enableRefresh();
    /// The announcement version kept in app.conf; 0 when there is none.
    int storedVersion() const;
    /// Remembers `version` as the one offered last and keeps it in app.conf
    /// when "Don't show again" is checked, else keeps 0.
    void storeVersion(int version);

    int lastVersion() const { return m_version; }
    QCheckBox* checkBox() const { return m_checkBox; }
    WebPane* webPane() const { return m_webView; }

    void done(int result) override;

signals:
    /// The user asked for the announcements again.
    void newsRequested();

public slots:
    void onRefresh();
    void onOpenUrl(const QUrl& url);

private:
    int m_version = 0;

    WebPane* m_webView = nullptr;
    QCheckBox* m_checkBox = nullptr;
    QPushButton* m_refresh = nullptr;
    QPushButton* m_close = nullptr;
};
