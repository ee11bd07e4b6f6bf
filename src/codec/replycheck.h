#pragma once
// The one reply check every reply decoder goes through.

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>

namespace kel {

/// Decodes a reply frame (addressed from its length field, as the channel
/// delivers it): false, silently, when its identifier is not `expectedId`;
/// false with the "Ack Len" line when its length is not `dataBytes` + 31;
/// otherwise copies `dataBytes` bytes of reply data (after the result byte)
/// into `out` and returns true. `out` is untouched on failure.
bool decodeReply(const uint8_t* frame, uint16_t expectedId, void* out, int dataBytes);

/// The same for a packed record: its size is the expected data size.
template <class R>
bool decodeReply(const uint8_t* frame, uint16_t expectedId, R& out)
{
    return decodeReply(frame, expectedId, &out, static_cast<int>(sizeof(R)));
}

/// The `N` data bytes of a reply, checked the same way; the typed decoders
/// read their fields from these.
template <int N>
std::optional<std::array<uint8_t, N>> replyData(const uint8_t* frame, uint16_t expectedId)
{
    std::array<uint8_t, N> data{};
    if (!decodeReply(frame, expectedId, data.data(), N))
        return std::nullopt;
    return data;
}

/// The length a reply with `dataBytes` bytes of data carries.
constexpr int replyLength(int dataBytes)
{
    return dataBytes + 31;
}

/// The result byte of a reply; 0 for a frame without payload, whose byte at
/// that offset belongs to the trailer.
uint8_t replyResult(const uint8_t* frame);

} // namespace kel
