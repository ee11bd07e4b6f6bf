/*
 * Loads command descriptions from text and decodes received frames with them. addParserText checks
 * a whole file before it replaces the description for that identifier. onDevEvent looks up the
 * identifier of each received frame and writes each field's value to the device model in file
 * order.
 */
#include "console/devparser.h"

#include "codec/framecodec.h"
#include "console/consoletext.h"
#include "debug/log.h"
#include "model/devmodel.h"
#include "protocol/devvalue.h"

namespace kel {

// Ties the payload limit to the frame limits, so a change to either fails the build instead of
// letting descriptions outgrow frames.
static_assert(DevParser::kMaxPayloadLength == kMaxFrameLength - kMinFrameLength,
              "a description fits in one frame's payload");

namespace {

constexpr int kFieldWords = 3; // type name key

// The identifier by the model's rule (decimal, then hexadecimal for 0);
// false when the word holds no number or one beyond 16 bits.
bool readCommandId(const QString& word, uint16_t& id)
{
    DevValue wide(kDevTypeInt64u);
    textToValue(word, wide);
    // The word is read at 64 bits, so a word such as 70000 is refused here instead of being
    // truncated to 16 bits.
    const uint64_t v = wide.as<uint64_t>();
    if (v > 0xFFFF)
        return false;
    if (v == 0) {
        // Zero is a number only when the word is one.
        bool any = false;
        for (const QChar c : word) {
            if (c == QLatin1Char('0'))
                any = true;
            else if (c != QLatin1Char('x') && c != QLatin1Char('X') && c != QLatin1Char('+'))
                return false;
        }
        if (!any)
            return false;
    }
    id = static_cast<uint16_t>(v);
    return true;
}

} // namespace

DevParser::DevParser(DevModel* model) : m_model(model ? model : &DevModel::instance()) {}

bool DevParser::addParser(const QString& path)
{
    QByteArray content;
    if (!readToolFile(path, content))
        return false;
    return addParserText(content);
}

bool DevParser::addParserText(const QByteArray& content)
{
    bool haveId = false;
    uint16_t id = 0;
    std::vector<const NumberedLine*> fieldLines;
    const std::vector<NumberedLine> lines = significantLines(content);
    for (const NumberedLine& line : lines) {
        // significantLines never returns a line without words, so words[0] always exists.
        if (line.words[0] == QLatin1String("id")) {
            // value(1) gives an empty word for an id line without a number, instead of reading
            // past the end of the list.
            const QString word = line.words.value(1);
            if (!readCommandId(word, id)) {
                print("Unknown id %s\n", word.toLocal8Bit().constData());
                return false;
            }
            // Several id lines are accepted; the last one read decides the identifier.
            haveId = true;
        } else {
            // These pointers into lines stay valid, because lines is not changed after this point.
            fieldLines.push_back(&line);
        }
    }
    if (!haveId) {
        print("Unknown id %s\n", "(no id line)");
        return false;
    }

    // Built whole before it replaces anything.
    auto description = std::make_shared<Description>();
    for (const NumberedLine* line : fieldLines) {
        const QStringList& w = line->words;
        if (w.size() < kFieldWords) {
            print("Command error -> %s\n", line->text.toLocal8Bit().constData());
            return false;
        }
        const int32_t type = typeCode(w[0]);
        if (type == kDevTypeNone) {
            print("Unknown type %s\n", w[0].toLocal8Bit().constData());
            return false;
        }
        const int size = byteSize(type);
        // For example, with 480 bytes already described, a four-byte field would make 484, over
        // the 482 limit, and the file is refused.
        if (description->payloadLength + size > kMaxPayloadLength) {
            // No frame could carry it: it would never decode.
            print("Command error -> %s\n", line->text.toLocal8Bit().constData());
            return false;
        }
        description->fields.push_back({type, w[1], w[2]});
        description->payloadLength += size;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    // Replaces any description with the same identifier; a frame being decoded keeps the old one
    // through its own reference.
    m_descriptions[id] = std::move(description);
    return true;
}

std::map<uint16_t, int> DevParser::parsers() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::map<uint16_t, int> out;
    for (const auto& [id, description] : m_descriptions)
        out[id] = description->payloadLength;
    return out;
}

std::shared_ptr<const DevParser::Description> DevParser::description(uint16_t commandId) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    const auto it = m_descriptions.find(commandId);
    // Returns a copy of the shared pointer, which keeps the description alive after the lock is
    // released.
    return it == m_descriptions.end() ? nullptr : it->second;
}

void DevParser::printParsers() const
{
    print("  %-19s| %-20s\n", "Command ID", "Command Length(Exclude Head)");
    for (const auto& [id, length] : parsers())
        print("  %-20X %-20d\n", static_cast<unsigned>(id), length);
}

void DevParser::onDevEvent(const DevEvent* event)
{
    if (!event || event->kind != kDevEventFrame || !event->data)
        return;
    const uint8_t* frame = event->data;
    const std::shared_ptr<const Description> found = description(frameCommandId(frame));
    // The length field counts the trailer too: a payload shorter than the
    // description would otherwise be read on into the checksum.
    if (!found || frameLength(frame) < found->payloadLength + kMinFrameLength)
        return;
    // Echo is read once per frame, so a frame is printed for all of its fields or for none.
    const bool echoOn = echo();
    const uint8_t* at = frame + kOffPayload;
    for (const Field& field : found->fields) {
        DevValue value(field.type);
        // Fields are packed back to back from the start of the payload, each taking byteSize(type)
        // bytes.
        setRawValue(at, value);
        at += byteSize(field.type);
        m_model->setValue(field.name, field.key, value);
        if (echoOn)
            print("%-20s%-20s%-20s\n", field.name.toLocal8Bit().constData(), field.key.toLocal8Bit().constData(),
                  valueToText(value).toLocal8Bit().constData());
    }
}

} // namespace kel
