#include "config/qappmodel.h"

#include "debug/log.h"

#include <QDomDocument>
#include <QMutexLocker>
#include <QSaveFile>

namespace {

// Values cross threads only as private copies: a string shared between
// threads is freed by whichever thread drops it last, inside Qt, where the
// thread sanitizer cannot see the reference count and reports a race.
QString detached(const QString& text)
{
    return QString(text.constData(), text.size());
}

} // namespace

QString qAppModel::value(const QByteArray& key)
{
    QMutexLocker guard(&m_mapLock);
    return detached(m_values[key]);
}

void qAppModel::setValue(const QByteArray& key, const QString& value)
{
    QMutexLocker guard(&m_mapLock);
    m_values[key] = detached(value);
}

void qAppModel::setWorkState(int state)
{
    QMutexLocker guard(&m_workLock);
    m_workState = state;
}

int qAppModel::workState() const
{
    QMutexLocker guard(&m_workLock);
    return m_workState;
}

void qAppModel::setToolsBusyState(int state)
{
    QMutexLocker guard(&m_toolsLock);
    m_toolsBusyState = state;
}

int qAppModel::toolsBusyState() const
{
    QMutexLocker guard(&m_toolsLock);
    return m_toolsBusyState;
}

void qAppModel::appendField(QByteArray& body, const QByteArray& key)
{
    appendPair(body, QString::fromLatin1(key), value(key));
}

void qAppModel::appendPair(QByteArray& body, const QString& name, const QString& value)
{
    // toPercentEncoding() with no exceptions keeps exactly the unreserved
    // characters: letters, digits and "-._~".
    if (!body.isEmpty())
        body.append('&');
    body.append(name.toUtf8().toPercentEncoding());
    body.append('=');
    body.append(value.toUtf8().toPercentEncoding());
}

std::map<QByteArray, QString> qAppModel::values() const
{
    QMutexLocker guard(&m_mapLock);
    std::map<QByteArray, QString> copy;
    for (const auto& [key, value] : m_values)
        copy.emplace_hint(copy.end(), QByteArray(key.constData(), key.size()), detached(value));
    return copy;
}

bool qAppModel::save(const QString& fileName)
{
    const std::map<QByteArray, QString> copy = values();

    // Without this policy an odd key would be written as a malformed element.
    const QDomImplementation::InvalidDataPolicy oldPolicy = QDomImplementation::invalidDataPolicy();
    QDomImplementation::setInvalidDataPolicy(QDomImplementation::ReturnNullNode);
    QDomDocument doc;
    QDomElement root = doc.createElement(QStringLiteral("Assistant"));
    doc.appendChild(root);
    for (const auto& [key, value] : copy) {
        QDomElement element = doc.createElement(QString::fromLatin1(key));
        if (element.isNull()) {
            kel::print("model.xml: key \"%s\" is no XML name, left out\n", key.constData());
            continue;
        }
        element.appendChild(doc.createTextNode(value));
        root.appendChild(element);
    }
    QDomImplementation::setInvalidDataPolicy(oldPolicy);

    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        kel::print("Error:cannot write %s: %s\n", qPrintable(fileName), qPrintable(file.errorString()));
        return false;
    }
    // The model holds the password digest, the session and the e-mail: the
    // file is owner-only before the first byte goes in.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(doc.toByteArray(1));
    if (!file.commit()) {
        kel::print("Error:cannot write %s: %s\n", qPrintable(fileName), qPrintable(file.errorString()));
        return false;
    }
    return true;
}
