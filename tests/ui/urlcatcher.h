#pragma once
// Stands in for the desktop browser: what QDesktopServices would open for a
// scheme lands here instead.
#include <QDesktopServices>
#include <QList>
#include <QObject>
#include <QUrl>

namespace kt9test {

class UrlCatcher : public QObject {
    Q_OBJECT
public:
    explicit UrlCatcher(const QString& scheme) : m_scheme(scheme)
    {
        QDesktopServices::setUrlHandler(scheme, this, "openUrl");
    }
    ~UrlCatcher() override { QDesktopServices::unsetUrlHandler(m_scheme); }
    QList<QUrl> opened;

public slots:
    void openUrl(const QUrl& url) { opened << url; }

private:
    QString m_scheme;
};

} // namespace kt9test
