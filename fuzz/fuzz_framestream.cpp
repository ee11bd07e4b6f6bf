// Feeds arbitrary bytes, cut into reads of fuzzer-chosen sizes, to the stream
// decoder and to the plain decodeFrame loop it replaces; any difference in
// frames, drops or consumed counts, or unbounded storage, aborts.
#include "codec/framecodec.h"
#include "codec/framestream.h"

#include "quiet.h"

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
    if (size < 2)
        return 0;
    // The first byte picks the read size and whether a batch stops at the
    // first drop, as the channel does, or drains.
    const size_t chunk = 1 + (data[0] & 0x7F);
    const bool stopAtDrop = data[0] & 0x80;
    crcEnabled.store(data[1] & 1);
    data += 2;
    size -= 2;

    FrameStream stream(false);
    std::vector<uint8_t> reference;
    uint8_t out[kFrameBufferSize];

    for (size_t at = 0; at < size; at += chunk) {
        const size_t n = size - at < chunk ? size - at : chunk;
        stream.append(data + at, n);
        reference.insert(reference.end(), data + at, data + at + n);
        for (;;) {
            bool produced = false;
            const int consumed = reference.empty()
                                     ? 0
                                     : decodeFrame(reference.data(), static_cast<int>(reference.size()), out, produced);
            const FrameStream::Step step = stream.next();
            if (consumed == 0) {
                if (step.kind != FrameStream::Kind::NeedMore)
                    abort();
                break;
            }
            if (step.consumed != static_cast<size_t>(consumed))
                abort();
            if (produced != (step.kind == FrameStream::Kind::Frame))
                abort();
            if (produced && memcmp(out, step.frame, static_cast<size_t>(frameLength(out))) != 0)
                abort();
            reference.erase(reference.begin(), reference.begin() + consumed);
            if (stream.pending() != reference.size())
                abort();
            if (!produced && stopAtDrop)
                break;
        }
        // Storage stays bounded by one compaction window plus a read and a frame.
        if (stream.storedBytes() > 64 * 1024 + chunk + 2 * kMaxFrameSize)
            abort();
    }
    return 0;
}
