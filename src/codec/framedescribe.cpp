/*
 * Turns typed hex text into bytes, and renders captured bytes as one summary line per frame. The
 * bytes are cut with a FrameStream that does not log, so each line's checksum verdict follows the
 * current global seed and switch.
 */
#include "codec/framedescribe.h"

#include "codec/framecodec.h"
#include "codec/framestream.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace kel {

bool parseHexBytes(const std::string& text, std::vector<uint8_t>& out)
{
    auto value = [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                                                           : std::toupper(static_cast<unsigned char>(c)) - 'A' + 10;
    };
    std::vector<uint8_t> bytes;
    int high = -1;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A 0x or 0X prefix is skipped wherever a '0' is followed by an x, even between the two
        // digits of one byte.
        if (c == '0' && i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
            ++i;
            continue;
        }
        if (std::isxdigit(static_cast<unsigned char>(c))) {
            if (high < 0) {
                high = value(c);
            } else {
                // Digits pair up across separators, so "1 2" gives the single byte 0x12.
                bytes.push_back(static_cast<uint8_t>(high << 4 | value(c)));
                high = -1;
            }
        } else if (!std::isspace(static_cast<unsigned char>(c)) && c != ',' && c != ':') {
            return false;
        }
    }
    // A digit left over fails the whole parse. out is extended only after every character has
    // passed.
    if (high >= 0)
        return false;
    out.insert(out.end(), bytes.begin(), bytes.end());
    return true;
}

int describeFrames(const std::string& direction, const uint8_t* bytes, size_t count, std::vector<std::string>& out)
{
    if (!bytes || count == 0)
        return 0;
    // Logging is off because checksum failures show up as crc-error lines instead.
    FrameStream stream(false);
    // Received frames are kept from their length field on.
    if (count < static_cast<size_t>(kLeadInSize) || std::memcmp(bytes, kLeadIn, kLeadInSize) != 0)
        stream.append(kLeadIn, kLeadInSize);
    stream.append(bytes, count);
    int found = 0;
    for (;;) {
        const FrameStream::Step step = stream.next();
        // The loop stops once the stream waits for more bytes, so a trailing partial frame is
        // never described.
        if (step.kind == FrameStream::Kind::NeedMore)
            break;
        if (step.kind == FrameStream::Kind::Dropped)
            continue;
        char line[64];
        std::snprintf(line, sizeof line, "%s 0x%04X %d %s", direction.c_str(), frameCommandId(step.frame),
                      frameLength(step.frame), step.kind == FrameStream::Kind::Frame ? "ok" : "crc-error");
        out.emplace_back(line);
        ++found;
    }
    return found;
}

} // namespace kel
