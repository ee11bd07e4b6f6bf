// Feeds arbitrary text to the description reader, then decodes one frame of
// the described command through the parser's listener entry, as the serial
// listener would hand it over. The input is the description up to its first
// NUL byte and the frame's payload after it (cut to what one frame carries),
// so payloads shorter than, equal to and longer than the description are all
// decoded. A refused description must leave the parser without one.
#include "codec/framecodec.h"
#include "console/devparser.h"
#include "quiet.h"
#include "link/devio.h"
#include "model/devmodel.h"

#include <QByteArray>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace kel;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kt9fuzz::silenceLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const uint8_t* nul = static_cast<const uint8_t*>(memchr(data, 0, size));
    const size_t textSize = nul ? static_cast<size_t>(nul - data) : size;
    const uint8_t* tail = nul ? nul + 1 : data + size;
    const int tailSize =
        static_cast<int>(std::min<size_t>(data + size - tail, static_cast<size_t>(kMaxFrameLength - kMinFrameLength)));

    // A fresh model per input: field names come from the input, and a model
    // that kept them all would grow without end.
    DevModel model;
    DevParser parser(&model);
    parser.setEcho(tailSize > 0 && (tail[0] & 1));
    const bool added =
        parser.addParserText(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(textSize)));
    const auto described = parser.parsers();
    if (added != (described.size() == 1))
        abort();
    if (!added)
        return 0;
    const uint16_t id = described.begin()->first;
    if (described.begin()->second > DevParser::kMaxPayloadLength)
        abort();

    const std::vector<uint8_t> frame = makeFrame(id, tail, tailSize);
    DevEvent event;
    event.kind = kDevEventFrame;
    event.data = frame.data() + kLeadInSize;
    parser.onDevEvent(&event);
    return 0;
}
