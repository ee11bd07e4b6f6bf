#include "console/devscript.h"

#include "codec/framecodec.h"
#include "debug/log.h"
#include "link/devio.h"
#include "model/devmodel.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace kel {

namespace {

// A frame is at most the lead-in and the largest length field the decoder
// takes; a script asking for more could never be sent.
constexpr int kMaxScriptBytes = kMaxFrameSize;

// type name kind argument [more]
constexpr int kDataWords = 4;

void scriptError(const NumberedLine& line)
{
    print("Script Error [%4d] : %s\n", line.number, line.text.toLocal8Bit().constData());
}

// `v` as a value of `type`, as a C conversion would make it.
DevValue numberAs(int32_t type, int64_t v)
{
    switch (type) {
    case kDevTypeInt8s: return DevValue::make(type, static_cast<int8_t>(v));
    case kDevTypeInt16s: return DevValue::make(type, static_cast<int16_t>(v));
    case kDevTypeInt32s: return DevValue::make(type, static_cast<int32_t>(v));
    case kDevTypeInt64s: return DevValue::make(type, static_cast<int64_t>(v));
    case kDevTypeInt8u: return DevValue::make(type, static_cast<uint8_t>(v));
    case kDevTypeInt16u: return DevValue::make(type, static_cast<uint16_t>(v));
    case kDevTypeInt32u: return DevValue::make(type, static_cast<uint32_t>(v));
    case kDevTypeInt64u: return DevValue::make(type, static_cast<uint64_t>(v));
    case kDevTypeFloat32: return DevValue::make(type, static_cast<float>(v));
    case kDevTypeFloat64: return DevValue::make(type, static_cast<double>(v));
    default: return DevValue();
    }
}

// The decimal count of a "null" field, read as far as its digits go (so
// "0x10" counts 0); a count beyond any frame saturates instead of wrapping.
int nullCount(const QString& word)
{
    int i = 0;
    bool negative = false;
    if (i < word.size() && (word[i] == QLatin1Char('-') || word[i] == QLatin1Char('+')))
        negative = word[i++] == QLatin1Char('-');
    int64_t n = 0;
    for (; i < word.size() && word[i].isDigit() && word[i].unicode() < 128; ++i)
        n = std::min<int64_t>(n * 10 + (word[i].unicode() - '0'), INT32_MAX);
    return static_cast<int>(negative ? -n : n);
}

} // namespace

DevScript::DevScript(DevModel* model, DevIo* channel)
    : m_model(model ? model : &DevModel::instance()), m_channel(channel)
{}

bool DevScript::runFile(const QString& path)
{
    QByteArray content;
    if (!readToolFile(path, content))
        return false;
    return runText(content);
}

bool DevScript::runText(const QByteArray& content)
{
    std::vector<uint8_t> frame;
    if (!build(content, frame))
        return false;
    // Written outside the script's lock: the channel takes its own.
    DevIo* channel = m_channel ? m_channel : currentDevIo();
    return channel->write(frame.data(), static_cast<int>(frame.size()));
}

bool DevScript::build(const QByteArray& content, std::vector<uint8_t>& frame)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_head.lines.clear();
    m_data.lines.clear();
    m_modify.lines.clear();
    m_offsets.clear();
    m_total = 0;

    Section* current = &m_head;
    for (NumberedLine& line : significantLines(content)) {
        const QStringList& w = line.words;
        if (w.size() == 2 && w[0] == QLatin1String("begin") && w[1] == QLatin1String("data"))
            current = &m_data;
        else if (w.size() == 2 && w[0] == QLatin1String("begin") && w[1] == QLatin1String("modify"))
            current = &m_modify;
        else if (w[0] == QLatin1String("end"))
            current = &m_head;
        else
            current->lines.push_back(std::move(line));
    }
    // The head and modify sections are kept but mean nothing yet.

    frame.clear();
    if (!layOut(frame)) {
        print("create command fail!\n");
        frame.clear();
        return false;
    }
    fill(frame);
    return true;
}

bool DevScript::layOut(std::vector<uint8_t>& frame)
{
    for (const NumberedLine& line : m_data.lines) {
        const QStringList& w = line.words;
        const int32_t type = w.size() >= 1 ? typeCode(w[0]) : kDevTypeNone;
        if (w.size() < kDataWords || type == kDevTypeNone) {
            scriptError(line);
            return false;
        }
        int size = byteSize(type);
        if (w[2] == QLatin1String("null")) {
            const int n = nullCount(w[3]);
            // Bounded before adding, so a huge count neither overflows nor
            // asks for a buffer no frame could fill.
            if (n > kMaxScriptBytes) {
                scriptError(line);
                return false;
            }
            if (n > 0)
                size += n - 1;
        }
        if (w[2] == QLatin1String("value") && w.size() < kDataWords + 1) {
            scriptError(line);
            return false;
        }
        if (m_total + size > kMaxScriptBytes) {
            scriptError(line);
            return false;
        }
        m_offsets.insert(w[1], m_total);
        m_total += size;
    }
    if (m_total <= 0)
        return false;
    frame.assign(static_cast<size_t>(m_total), 0);
    return true;
}

void DevScript::fill(std::vector<uint8_t>& frame)
{
    int offset = 0;
    for (const NumberedLine& line : m_data.lines) {
        const QStringList& w = line.words;
        const int32_t type = typeCode(w[0]);
        const int typeBytes = byteSize(type);
        const QString& kind = w[2];
        const QString& argument = w[3];
        const int fieldOffset = offset;
        offset += typeBytes;
        if (kind == QLatin1String("null")) {
            const int n = nullCount(argument);
            if (n > 0)
                offset += n - 1;
            continue;
        }
        auto put = [&](const DevValue& value, int bytes) {
            // A model value wider than its field runs into the next field,
            // as it always has, but never past the frame.
            const int n = std::min(bytes, m_total - fieldOffset);
            if (n > 0)
                std::memcpy(frame.data() + fieldOffset, value.m_storage, static_cast<size_t>(n));
        };
        if (kind == QLatin1String("const")) {
            DevValue value(type);
            textToValue(argument, value);
            put(value, typeBytes);
        } else if (kind == QLatin1String("value")) {
            DevValue value;
            if (m_model->getValue(argument, w[4], value))
                put(value, byteSize(value.m_type));
        } else if (kind == QLatin1String("func") && argument == QLatin1String("length")) {
            put(numberAs(type, m_total), typeBytes);
        }
        // "func crc_16": the channel fills the checksum as it writes.
    }
}

QMap<QString, int> DevScript::offsets() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_offsets;
}

} // namespace kel
