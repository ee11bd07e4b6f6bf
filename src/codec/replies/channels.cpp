/*
 * Converts the eight remote-control channel values to and from the reply bytes, two little-endian
 * bytes per channel in array order.
 */
#include "codec/replies/channels.h"

#include "codec/commandids.h"
#include "codec/framecodec.h"
#include "codec/replycheck.h"

namespace kel {

std::optional<Channels> decodeChannels(const uint8_t* frame)
{
    const auto data = replyData<kChannelsDataSize>(frame, cmd::ChannelsReply);
    if (!data)
        return std::nullopt;
    Channels channels;
    for (int i = 0; i < Channels::kCount; ++i)
        channels.values[i] = static_cast<int16_t>(readU16(data->data() + 2 * i));
    return channels;
}

ChannelsData encodeChannels(const Channels& channels)
{
    ChannelsData data{};
    for (int i = 0; i < Channels::kCount; ++i)
        writeU16(data.data() + 2 * i, static_cast<uint16_t>(channels.values[i]));
    return data;
}

} // namespace kel
