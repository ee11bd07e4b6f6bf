#pragma once
// Typed key–value store of named device values, filled by the debug tools
// (header and description parsers on the listener thread) and read by the
// console and scripts on their own threads.

#include "debug/singleton.h"
#include "protocol/devvalue.h"

#include <QString>

#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>

namespace kel {

class DevModel : public Singleton<DevModel> {
public:
    // Public so tests can use a model of their own; the program uses instance().
    DevModel() = default;

    /// Stores the value under group + "/" + name and tells every listener;
    /// ignored when group or name is empty.
    void setValue(const QString& group, const QString& name, const DevValue& value);
    /// Copies the stored value into `out`, or an empty value (type 0) when the
    /// key is absent; returns whether it was present.
    bool getValue(const QString& group, const QString& name, DevValue& out) const;
    /// A copy of the stored value, or nothing. A copy, not a pointer into the
    /// map: the listener thread may replace the value at any moment.
    std::optional<DevValue> findValue(const QString& group, const QString& name) const;
    void removeValue(const QString& group, const QString& name);

    void addModelListener(DevModelListener* listener);
    void removeModelListener(DevModelListener* listener);

    /// Every value in key order, copied under the lock (the console's listing).
    std::map<QString, DevValue> values() const;

    static QString makeKey(const QString& group, const QString& name) { return group + QLatin1Char('/') + name; }

private:
    mutable std::mutex m_lock;
    std::map<QString, DevValue> m_values;
    std::set<DevModelListener*> m_modelListeners;
};

} // namespace kel
