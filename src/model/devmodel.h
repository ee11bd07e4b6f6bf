#pragma once
// Typed key–value store of named device values, filled by the debug tools
// (header and description parsers on the listener thread) and read by the
// console and scripts on their own threads.

#include "singleton.h"

#include <QString>

#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>

namespace kel {

/// Type codes of device values; 0 is an empty value.
enum DevType : int32_t {
    kDevTypeNone = 0,
    kDevTypeInt8s = 1,
    kDevTypeInt16s = 2,
    kDevTypeInt32s = 3,
    kDevTypeInt64s = 4,
    kDevTypeFloat32 = 5,
    kDevTypeFloat64 = 6,
    kDevTypeInt8u = 7,
    kDevTypeInt16u = 8,
    kDevTypeInt32u = 9,
    kDevTypeInt64u = 10,
};

/// A value with its type; only the first byteSize(type) bytes of the storage
/// are meaningful, in the machine's little-endian representation.
struct DevValue {
    uint8_t m_storage[8] = {};
    int32_t m_type = kDevTypeNone;

    DevValue() = default;
    explicit DevValue(int32_t type) : m_type(type) {}

    /// A value of `type` holding the bytes of `v` (at most 8 of them).
    template <class T>
    static DevValue make(int32_t type, T v)
    {
        static_assert(sizeof(T) <= 8, "a device value holds at most 8 bytes");
        DevValue value(type);
        std::memcpy(value.m_storage, &v, sizeof(T));
        return value;
    }
    /// The storage read as T (no conversion between types).
    template <class T>
    T as() const
    {
        static_assert(sizeof(T) <= 8, "a device value holds at most 8 bytes");
        T v;
        std::memcpy(&v, m_storage, sizeof(T));
        return v;
    }

    /// Same type and same meaningful bytes.
    bool operator==(const DevValue& other) const;
    bool operator!=(const DevValue& other) const { return !(*this == other); }
};

class DevModelListener {
public:
    virtual ~DevModelListener() = default;
    virtual void onValueChanged(const QString& key, const DevValue& value) = 0;
};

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

/// "int8s" … "int64u", "float32", "float64"; "unknown" outside 1..10.
QString typeName(int32_t code);
/// Accepts the floating-point types only as "float" and "double"; 0 otherwise.
int32_t typeCode(const QString& text);
/// Bytes of a type code; 0 for codes outside 0..10.
int byteSize(int32_t code);
/// Splits at the first "/"; without one, group and name both get the text.
void splitKey(const QString& text, QString& group, QString& name);
/// Decimal text of the value; "Unknown" for an unknown type.
QString valueToText(const DevValue& value);
/// Parses text by value.m_type (which must be set); false for an unknown type.
bool textToValue(const QString& text, DevValue& value);
/// Copies byteSize(value.m_type) bytes from `bytes` into the value's storage.
void setRawValue(const uint8_t* bytes, DevValue& value);

} // namespace kel
