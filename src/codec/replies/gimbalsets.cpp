/*
 * Decodes the two gimbal parameter sets through one shared helper that differs only in the reply
 * identifier it expects. Encoding hands the eight bytes back unchanged, since this code never
 * interprets them.
 */
#include "codec/replies/gimbalsets.h"

#include "codec/commandids.h"
#include "codec/replycheck.h"

namespace kel {

namespace {

std::optional<GimbalSet> decodeSet(const uint8_t* frame, uint16_t replyId)
{
    const auto data = replyData<kGimbalSetDataSize>(frame, replyId);
    if (!data)
        return std::nullopt;
    return GimbalSet{*data};
}

} // namespace

std::optional<GimbalSet> decodeGimbalSet1(const uint8_t* frame)
{
    return decodeSet(frame, cmd::GimbalSet1Reply);
}

std::optional<GimbalSet> decodeGimbalSet2(const uint8_t* frame)
{
    return decodeSet(frame, cmd::GimbalSet2Reply);
}

GimbalSetData encodeGimbalSet(const GimbalSet& set)
{
    return set.bytes;
}

} // namespace kel
