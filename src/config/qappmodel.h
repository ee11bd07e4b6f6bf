#pragma once
// The application model: named string values through which the program's
// parts exchange identity, versions, server addresses and login data, plus
// the work state and the tools busy state. Used from the GUI thread, the
// console thread and network reply handlers, so every access is locked and
// readers get copies.

#include "debug/singleton.h"

#include <QByteArray>
#include <QMutex>
#include <QString>

#include <map>

class qAppModel : public Singleton<qAppModel> {
public:
    /// Work states.
    enum : int { kWorkIdle = 0, kWorkUpgrading = 1, kWorkLoading = 2, kWorkResetting = 3 };

    // Public so tests can use a model of their own; the program uses instance().
    qAppModel() = default;

    /// A copy of the value of `key`; an unknown key is added with an empty
    /// value first, so it is listed when the model is saved.
    QString value(const QByteArray& key);
    void setValue(const QByteArray& key, const QString& value);

    void setWorkState(int state);
    int workState() const;
    void setToolsBusyState(int state);
    int toolsBusyState() const;

    /// Appends "name=value" of the model's value of `key` to a form body.
    void appendField(QByteArray& body, const QByteArray& key);
    /// Appends "name=value" to a form body: "&" between fields, both sides in
    /// UTF-8 with every byte but letters, digits and "-._~" percent-encoded.
    static void appendPair(QByteArray& body, const QString& name, const QString& value);

    /// Writes the model as XML: root "Assistant", one element per key in key
    /// order holding its value. Keys that are no XML names are left out with a
    /// message. Returns false when the file cannot be written.
    bool save(const QString& fileName);

    /// Every key and value, copied under the lock.
    std::map<QByteArray, QString> values() const;

private:
    mutable QMutex m_mapLock;
    std::map<QByteArray, QString> m_values;
    mutable QMutex m_workLock;
    int m_workState = kWorkIdle;
    mutable QMutex m_toolsLock;
    int m_toolsBusyState = 0;
};
