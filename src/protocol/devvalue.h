#pragma once
// A device value: a few bytes with the type code that says how to read them,
// as the description and header parsers decode them from frames. The
// connection manager and the device model share the listener interface, so
// it lives here, below both.

#include <QString>

#include <cstdint>
#include <cstring>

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
