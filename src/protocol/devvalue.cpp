/*
 * Converts device values between type codes, type names, text and raw bytes. Text is parsed from
 * its Latin-1 bytes with a local digit reader and the classic locale, so results never depend on
 * the process locale. Integer types saturate or wrap as each branch of textToValue describes.
 * Floating-point text goes through a stream read into a double.
 */
#include "protocol/devvalue.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>
#include <locale>
#include <sstream>
#include <vector>

namespace kel {

namespace {

struct TypeInfo {
    const char* name;
    int bytes;
};

// Indexed by type code.
constexpr TypeInfo kTypes[] = {
    {"unknown", 0}, {"int8s", 1}, {"int16s", 2}, {"int32s", 4}, {"int64s", 8}, {"float32", 4},
    {"float64", 8}, {"int8u", 1}, {"int16u", 2}, {"int32u", 4}, {"int64u", 8},
};
// kTypes has one entry for each code from 0 to 10, so every lookup checks its code against this
// bound first.
constexpr int32_t kLastTypeCode = kDevTypeInt64u;

// True only for codes 1 to 4.
bool isSignedInteger(int32_t type)
{
    return type >= kDevTypeInt8s && type <= kDevTypeInt64s;
}

// A small cursor over the Latin-1 form of the text, so parsing never depends
// on the process locale.
struct Cursor {
    std::string text;
    size_t pos = 0;

    void skipSpace()
    {
        while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])))
            ++pos;
    }
    // Consumes one sign character and returns true only for '-'. With no sign, pos stays put and
    // the number is positive.
    bool sign()
    {
        if (pos < text.size() && (text[pos] == '-' || text[pos] == '+'))
            return text[pos++] == '-';
        return false;
    }
};

// Returns -1 for a non-digit. Callers also stop at digits at or above their base, so base 10 stops
// at 'a'.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads leading whitespace, an optional sign and digits of `base` (base 16
// also takes a leading "0x"). The magnitude saturates instead of wrapping, as
// a stream extraction does. Returns false when no digit was read.
bool readInteger(const std::string& text, int base, bool& negative, uint64_t& magnitude)
{
    Cursor c{text, 0};
    c.skipSpace();
    negative = c.sign();
    // "0x" is skipped only when a hex digit follows. For plain "0x", the loop reads the "0", stops
    // at 'x' and returns true with 0.
    if (base == 16 && c.pos + 1 < text.size() && text[c.pos] == '0' &&
        (text[c.pos + 1] == 'x' || text[c.pos + 1] == 'X') && c.pos + 2 < text.size() && hexDigit(text[c.pos + 2]) >= 0)
        c.pos += 2;
    magnitude = 0;
    bool any = false;
    bool saturated = false;
    for (; c.pos < text.size(); ++c.pos) {
        const int d = hexDigit(text[c.pos]);
        if (d < 0 || d >= base)
            break;
        any = true;
        // Once saturated, later digits are still consumed but the value stays at the maximum.
        if (saturated)
            continue;
        // Tests for overflow before multiplying. For example, 1844674407370955161 followed by the
        // digit 6 exceeds (2^64-1-6)/10 = 1844674407370955160, so the result saturates.
        if (magnitude > (std::numeric_limits<uint64_t>::max() - d) / base) {
            magnitude = std::numeric_limits<uint64_t>::max();
            saturated = true;
        } else {
            magnitude = magnitude * base + d;
        }
    }
    return any;
}

// Clamps to the int64 range. For example, "-9223372036854775808" has a magnitude above INT64_MAX
// and lands on INT64_MIN.
int64_t toSigned(bool negative, uint64_t magnitude)
{
    constexpr uint64_t kMaxPositive = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    if (negative)
        return magnitude > kMaxPositive ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(magnitude);
    return magnitude > kMaxPositive ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(magnitude);
}

// For example, "-1" gives 2^64-1, which becomes 255 when stored as int8u.
uint64_t toUnsigned(bool negative, uint64_t magnitude)
{
    // A minus sign wraps, as strtoull does.
    return negative ? static_cast<uint64_t>(0) - magnitude : magnitude;
}

// Copies only sizeof(T) bytes to the start of the storage and leaves the type code as it is.
template <class T>
void store(DevValue& value, T v)
{
    std::memcpy(value.m_storage, &v, sizeof(T));
}

} // namespace

bool DevValue::operator==(const DevValue& other) const
{
    // Compares only the meaningful bytes. Two values of type 0 (0 bytes) are always equal,
    // whatever their storage holds.
    return m_type == other.m_type && std::memcmp(m_storage, other.m_storage, byteSize(m_type)) == 0;
}

QString typeName(int32_t code)
{
    // Code 0 is caught by this check, so it also gives "unknown".
    if (code < 1 || code > kLastTypeCode)
        return QStringLiteral("unknown");
    return QString::fromLatin1(kTypes[code].name);
}

// Matches exactly and case-sensitively. The float names differ from typeName's, so "float32" gives
// 0 here.
int32_t typeCode(const QString& text)
{
    static const struct {
        const char* name;
        int32_t code;
    } kNames[] = {
        {"int8s", kDevTypeInt8s},   {"int16s", kDevTypeInt16s},  {"int32s", kDevTypeInt32s}, {"int64s", kDevTypeInt64s},
        {"int8u", kDevTypeInt8u},   {"int16u", kDevTypeInt16u},  {"int32u", kDevTypeInt32u}, {"int64u", kDevTypeInt64u},
        {"float", kDevTypeFloat32}, {"double", kDevTypeFloat64},
    };
    for (const auto& entry : kNames)
        if (text == QLatin1String(entry.name))
            return entry.code;
    return kDevTypeNone;
}

int byteSize(int32_t code)
{
    if (code < 0 || code > kLastTypeCode)
        return 0;
    return kTypes[code].bytes;
}

// For example, "a/b/c" gives group "a" and name "b/c".
void splitKey(const QString& text, QString& group, QString& name)
{
    const int slash = text.indexOf(QLatin1Char('/'));
    if (slash < 0) {
        group = text;
        name = text;
        return;
    }
    group = text.left(slash);
    name = text.mid(slash + 1);
}

QString valueToText(const DevValue& value)
{
    switch (value.m_type) {
    case kDevTypeInt8s: return QString::number(value.as<int8_t>());
    case kDevTypeInt16s: return QString::number(value.as<int16_t>());
    case kDevTypeInt32s: return QString::number(value.as<int32_t>());
    case kDevTypeInt64s: return QString::number(value.as<int64_t>());
    case kDevTypeInt8u: return QString::number(value.as<uint8_t>());
    case kDevTypeInt16u: return QString::number(value.as<uint16_t>());
    case kDevTypeInt32u: return QString::number(value.as<uint32_t>());
    case kDevTypeInt64u: return QString::number(value.as<uint64_t>());
    case kDevTypeFloat32:
    case kDevTypeFloat64: {
        // The default stream format: six significant digits, fixed or
        // scientific, whichever is shorter.
        std::ostringstream out;
        // The classic locale keeps '.' as the decimal point.
        out.imbue(std::locale::classic());
        if (value.m_type == kDevTypeFloat32)
            out << value.as<float>();
        else
            out << value.as<double>();
        return QString::fromStdString(out.str());
    }
    default: return QStringLiteral("Unknown");
    }
}

// An unknown type returns false and leaves the value untouched.
bool textToValue(const QString& text, DevValue& value)
{
    const int32_t type = value.m_type;
    if (type < 1 || type > kLastTypeCode)
        return false;
    const std::string latin = text.toLatin1().toStdString();

    if (type == kDevTypeFloat32 || type == kDevTypeFloat64) {
        std::istringstream in(latin);
        in.imbue(std::locale::classic());
        double d = 0;
        // Unparsable text stores 0 and still returns true.
        if (!(in >> d))
            d = 0;
        if (type == kDevTypeFloat32)
            store(value, static_cast<float>(d));
        else
            store(value, d);
        return true;
    }

    bool negative = false;
    uint64_t magnitude = 0;
    // The decimal reading is made for every integer type. The signed 8-, 16- and 32-bit types use
    // it alone.
    const bool decimal = readInteger(latin, 10, negative, magnitude);

    if (isSignedInteger(type) && type != kDevTypeInt64s) {
        // Decimal only ("0x20" reads as 0), into a 32-bit integer that
        // saturates like a stream extraction; the narrow types then truncate.
        const int64_t wide = decimal ? toSigned(negative, magnitude) : 0;
        const int32_t v = static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(wide, INT32_MIN), INT32_MAX));
        switch (type) {
        case kDevTypeInt8s: store(value, static_cast<int8_t>(v)); break;
        case kDevTypeInt16s: store(value, static_cast<int16_t>(v)); break;
        default: store(value, v); break;
        }
        return true;
    }

    // int64s and the unsigned types: decimal first, then hexadecimal from the
    // start when the decimal reading gave nothing or 0 (so "0x1F" is 31 but
    // "1F" is 1).
    if (!decimal || magnitude == 0) {
        // The hexadecimal read restarts at the start of the text. For example, "-0x10" as int32u
        // first reads "-0" as 0, then hex gives negative 16, which wraps to 4294967280. "abc"
        // fails as decimal and reads as 2748.
        if (!readInteger(latin, 16, negative, magnitude)) {
            // readInteger has set the sign even when no digit followed, so the sign is reset here.
            negative = false;
            magnitude = 0;
        }
    }
    if (type == kDevTypeInt64s) {
        store(value, toSigned(negative, magnitude));
        return true;
    }
    const uint64_t u = toUnsigned(negative, magnitude);
    switch (type) {
    // The narrow unsigned types keep only the low bytes. For example, "300" as int8u becomes 44.
    case kDevTypeInt8u: store(value, static_cast<uint8_t>(u)); break;
    case kDevTypeInt16u: store(value, static_cast<uint16_t>(u)); break;
    case kDevTypeInt32u: store(value, static_cast<uint32_t>(u)); break;
    default: store(value, u); break;
    }
    return true;
}

// A null pointer or a type of 0 bytes leaves the storage unchanged. Otherwise `bytes` must hold at
// least byteSize bytes.
void setRawValue(const uint8_t* bytes, DevValue& value)
{
    const int n = byteSize(value.m_type);
    if (bytes && n > 0)
        std::memcpy(value.m_storage, bytes, n);
}

} // namespace kel
