#pragma once
// Helpers of the "Basic" page tests: made-up replies, the debug-mode switch,
// and the channel that containers built meanwhile listen to.

#include "codec/commandids.h"
#include "codec/framecodec.h"
#include "link/devio.h"
#include "support/fakechannel.h"
#include "support/logcapture.h"
#include "ui/qresources.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace basictest {

/// Debug mode on or off while it lives.
class DebugMode {
public:
    explicit DebugMode(bool on) : m_was(qResources::instance()->isDebugMode())
    {
        qResources::instance()->setDebugMode(on);
    }
    ~DebugMode() { qResources::instance()->setDebugMode(m_was); }

private:
    bool m_was;
};

/// Makes `channel` the current one while it lives, so that containers built
/// meanwhile listen to it and hand it to their sub-pages.
class CurrentChannel {
public:
    explicit CurrentChannel(kel::DevIo* channel) { kel::setCurrentDevIo(channel); }
    ~CurrentChannel() { kel::setCurrentDevIo(nullptr); }
};

/// A log capture on the heap. std::mutex never tells ThreadSanitizer that it
/// is gone, so a capture's lock on the stack may take the address of a
/// channel lock of an earlier test, and the two would look like one lock
/// taken in both orders.
inline std::unique_ptr<kt9test::LogCapture> captureLog()
{
    return std::make_unique<kt9test::LogCapture>();
}

/// A reply from its lead-in: result byte 0, then `data`.
inline std::vector<uint8_t> reply(uint16_t id, std::vector<uint8_t> data)
{
    data.insert(data.begin(), 0);
    return kel::makeFrame(id, data.data(), static_cast<int>(data.size()));
}

inline void deliver(kt9test::FakeChannel& channel, const std::vector<uint8_t>& frame)
{
    channel.deliver(kel::kDevEventFrame, frame.data() + kel::kLeadInSize);
}

inline std::vector<uint8_t> channelData(const std::array<int16_t, 8>& values)
{
    std::vector<uint8_t> out;
    for (int16_t v : values) {
        out.push_back(static_cast<uint8_t>(v & 0xFF));
        out.push_back(static_cast<uint8_t>((static_cast<uint16_t>(v) >> 8) & 0xFF));
    }
    return out;
}

/// The payload of a written frame (from its lead-in).
inline std::vector<uint8_t> payloadOf(const std::vector<uint8_t>& frame)
{
    const int length = kel::frameLength(frame.data() + kel::kLeadInSize);
    const auto* begin = frame.data() + kel::kLeadInSize + kel::kOffPayload;
    return {begin, begin + (length - kel::kMinFrameLength)};
}

/// A calibration status report of `type` and `code`.
inline std::vector<uint8_t> caliReport(uint8_t type, uint8_t code)
{
    return reply(kel::cmd::CaliStatus, {type, code, 0, 0, 0, 0, 0, 0});
}

} // namespace basictest
