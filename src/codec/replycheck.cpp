/*
 * Checks a reply frame's identifier and length before its data bytes are copied out; every decoder
 * reaches the frame's data only through decodeReply().
 */
#include "codec/replycheck.h"

#include "codec/framecodec.h"
#include "debug/log.h"

namespace kel {

bool decodeReply(const uint8_t* frame, uint16_t expectedId, void* out, int dataBytes)
{
    // Another reply's identifier fails without a log line; only a wrong length is logged.
    if (!frame || frameCommandId(frame) != expectedId)
        return false;
    const int length = frameLength(frame);
    const int expected = replyLength(dataBytes);
    if (length != expected) {
        log(LogError, "Protocol", "Ack Len:%d,desire Len:%d ,ID = 0x%.4x", length, expected, expectedId);
        return false;
    }
    if (dataBytes > 0)
        std::memcpy(out, frame + kOffReplyData, static_cast<size_t>(dataBytes));
    return true;
}

uint8_t replyResult(const uint8_t* frame)
{
    if (!frame || frameLength(frame) <= kMinFrameLength)
        return 0;
    return frame[kOffResult];
}

} // namespace kel
