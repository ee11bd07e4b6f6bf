#include "config/globalcfg.h"

#include <QtGlobal>

GlobalCfg::GlobalCfg() : m_requestXmlUrl(resolveRequestXmlUrl()) {}

QString GlobalCfg::defaultRequestXmlUrl()
{
    return QStringLiteral("http://download.stelvar.invalid/Ostra/config.xml");
}

QString GlobalCfg::resolveRequestXmlUrl()
{
    // Lets the demo and the tests point the program at a local server.
    const QString fromEnvironment = qEnvironmentVariable("KT9_CONFIG_URL");
    return fromEnvironment.isEmpty() ? defaultRequestXmlUrl() : fromEnvironment;
}
