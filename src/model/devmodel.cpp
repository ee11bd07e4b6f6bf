/*
 * Keeps device values in one map keyed "group/name" behind a single mutex and calls every
 * registered listener after each store. Each read hands back a copy made under the lock, so a
 * caller on another thread never holds a reference into the map while the listener thread replaces
 * entries.
 */
#include "model/devmodel.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>
#include <locale>
#include <sstream>
#include <vector>

namespace kel {

void DevModel::setValue(const QString& group, const QString& name, const DevValue& value)
{
    if (group.isEmpty() || name.isEmpty())
        return;
    const QString key = makeKey(group, name);
    // The listener set is copied while locked and the callbacks run afterwards; a listener removed
    // in between can still get this one call.
    std::vector<DevModelListener*> listeners;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_values[key] = value;
        listeners.assign(m_modelListeners.begin(), m_modelListeners.end());
    }
    // Outside the lock: a listener may read the model back.
    for (DevModelListener* listener : listeners)
        listener->onValueChanged(key, value);
}

bool DevModel::getValue(const QString& group, const QString& name, DevValue& out) const
{
    std::optional<DevValue> found = findValue(group, name);
    // A missing key still overwrites `out`, so callers must check the return value rather than the
    // contents.
    out = found.value_or(DevValue());
    return found.has_value();
}

std::optional<DevValue> DevModel::findValue(const QString& group, const QString& name) const
{
    const QString key = makeKey(group, name);
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_values.find(key);
    if (it == m_values.end())
        return std::nullopt;
    return it->second;
}

// Unlike setValue, removal tells no listener, and empty parts are not rejected: they just form a
// key such as "/x".
void DevModel::removeValue(const QString& group, const QString& name)
{
    const QString key = makeKey(group, name);
    std::lock_guard<std::mutex> guard(m_lock);
    m_values.erase(key);
}

void DevModel::addModelListener(DevModelListener* listener)
{
    if (!listener)
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    m_modelListeners.insert(listener);
}

void DevModel::removeModelListener(DevModelListener* listener)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_modelListeners.erase(listener);
}

std::map<QString, DevValue> DevModel::values() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_values;
}

} // namespace kel
