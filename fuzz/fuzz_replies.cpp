// The reply check and every typed reply decoder on frames whose identifier,
// length and data the fuzzer chooses. Each frame sits in a buffer exactly
// its own size, so a decoder that reads past the length it was given is
// caught; a decoded reply must encode back to the data it came from.
#include "codec/commandids.h"
#include "codec/framecodec.h"
#include "codec/replycheck.h"
#include "codec/replies/calistatus.h"
#include "codec/replies/camerastate.h"
#include "codec/replies/channels.h"
#include "codec/replies/gimbalsets.h"
#include "codec/replies/versions.h"

#include "quiet.h"

#include <cstdlib>
#include <cstring>
#include <vector>

using namespace kel;

namespace {

// The data of a decoded reply (after its result byte) must come back from its encoder.
template <class Data>
void expectData(const std::vector<uint8_t>& frame, const Data& encoded)
{
    const uint8_t* data = frame.data() + kLeadInSize + kOffReplyData;
    if (frame.size() < kLeadInSize + kOffReplyData + encoded.size() ||
        std::memcmp(data, encoded.data(), encoded.size()) != 0)
        abort();
}

struct Decoder {
    uint16_t id;
    void (*run)(const std::vector<uint8_t>& frame);
};

const Decoder kDecoders[] = {
    {cmd::ChannelsReply,
     [](const std::vector<uint8_t>& f) {
         if (auto r = decodeChannels(f.data() + kLeadInSize))
             expectData(f, encodeChannels(*r));
     }},
    {cmd::VersionsReply,
     [](const std::vector<uint8_t>& f) {
         if (auto r = decodeVersions(f.data() + kLeadInSize))
             expectData(f, encodeVersions(*r));
     }},
    {cmd::CmuVersionsReply,
     [](const std::vector<uint8_t>& f) {
         if (auto r = decodeCmuVersions(f.data() + kLeadInSize))
             expectData(f, encodeCmuVersions(*r));
     }},
    {cmd::GimbalSet1Reply,
     [](const std::vector<uint8_t>& f) {
         if (auto r = decodeGimbalSet1(f.data() + kLeadInSize))
             expectData(f, encodeGimbalSet(*r));
     }},
    {cmd::GimbalSet2Reply,
     [](const std::vector<uint8_t>& f) {
         if (auto r = decodeGimbalSet2(f.data() + kLeadInSize))
             expectData(f, encodeGimbalSet(*r));
     }},
    {cmd::CameraStateReply,
     [](const std::vector<uint8_t>& f) {
         if (auto r = decodeCameraState(f.data() + kLeadInSize))
             expectData(f, encodeCameraState(*r));
     }},
    {cmd::CaliStatus,
     [](const std::vector<uint8_t>& f) {
         if (auto r = decodeCaliReport(f.data() + kLeadInSize))
             expectData(f, encodeCaliReport(*r));
     }},
};
constexpr size_t kDecoderCount = sizeof(kDecoders) / sizeof(kDecoders[0]);

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kt9fuzz::silenceLogs();
    return 0;
}

// Input: a selector byte, a flags byte, a 16-bit identifier, then the payload.
// The selector picks a typed decoder, or past them the bare reply check with
// a data size from the flags. Flag 0x80 keeps the input's identifier instead
// of the decoder's own, so foreign frames reach every decoder too.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    const uint8_t selector = data[0];
    const uint8_t flags = data[1];
    const uint16_t inputId = readU16(data + 2);
    data += 4;
    size -= 4;
    if (size > static_cast<size_t>(kMaxFrameLength))
        return 0;

    const size_t which = selector % (kDecoderCount + 1);
    const bool bare = which == kDecoderCount;
    const uint16_t id = bare || (flags & 0x80) ? inputId : kDecoders[which].id;

    std::vector<uint8_t> frame(static_cast<size_t>(kMaxFrameSize));
    const int total = buildFrame(id, data, static_cast<int>(size), frame.data(), static_cast<int>(frame.size()));
    if (total < 0)
        return 0;
    frame = std::vector<uint8_t>(frame.begin(), frame.begin() + total);
    const uint8_t* fromLength = frame.data() + kLeadInSize;

    (void)replyResult(fromLength);
    if (!bare) {
        kDecoders[which].run(frame);
        return 0;
    }
    // The bare check writes exactly the size asked for, and only on success.
    const int dataBytes = flags & 0x7F;
    std::vector<uint8_t> out(static_cast<size_t>(dataBytes) + 1, 0xA5);
    const bool ok = decodeReply(fromLength, inputId, out.data(), dataBytes);
    if (out.back() != 0xA5)
        abort();
    if (ok && (size != static_cast<size_t>(dataBytes) + 1 ||
               std::memcmp(out.data(), fromLength + kOffReplyData, static_cast<size_t>(dataBytes)) != 0))
        abort();
    if (!ok)
        for (uint8_t b : out)
            if (b != 0xA5)
                abort();
    return 0;
}
