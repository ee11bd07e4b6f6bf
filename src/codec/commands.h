#pragma once
// Command objects: each owns one complete frame of a fixed size, built once
// with the header rules of the codec and sent (possibly several times)
// through the channel. The caller fills the payload before sending.

#include "codec/cmdparams.h"
#include "codec/framecodec.h"

#include <array>
#include <cstdint>
#include <memory>

namespace kel {

/// Command objects of the queue and the upgrade engine.
class cmd_base_t {
public:
    virtual ~cmd_base_t() = default;
    /// The frame from its length field on.
    virtual uint8_t* header() = 0;
    /// Total frame size, lead-in and trailer included.
    virtual int size() const = 0;
    /// The frame from its lead-in.
    virtual uint8_t* frame() = 0;
    virtual uint8_t* payload() = 0;

    uint16_t commandId() { return frameCommandId(header()); }
    /// The upgrade engine numbers its packets in the header.
    void setSequence(uint16_t sequence) { writeU16(header() + kOffSequence, sequence); }
};

template <class P>
class cmd_t : public cmd_base_t {
public:
    static constexpr int kSize = kBareFrameSize + static_cast<int>(sizeof(P));

    explicit cmd_t(uint16_t commandId) : m_frame(new uint8_t[kSize])
    {
        buildFrame(commandId, nullptr, static_cast<int>(sizeof(P)), m_frame.get(), kSize);
    }
    uint8_t* header() override { return m_frame.get() + kLeadInSize; }
    int size() const override { return kSize; }
    uint8_t* frame() override { return m_frame.get(); }
    uint8_t* payload() override { return m_frame.get() + kLeadInSize + kOffPayload; }
    /// The payload as its record (packed, so any alignment is fine).
    P* param() { return reinterpret_cast<P*>(payload()); }

private:
    std::unique_ptr<uint8_t[]> m_frame;
};

/// The second command family (gimbal-form upgrade): the frame lives inside the object.
class DevCmd {
public:
    virtual ~DevCmd() = default;
    virtual uint8_t* frame() = 0;
    virtual int size() const = 0;
};

template <class P>
class DevCmdWriteT : public DevCmd {
public:
    static constexpr int kSize = kBareFrameSize + static_cast<int>(sizeof(P));

    explicit DevCmdWriteT(uint16_t commandId)
    {
        buildFrame(commandId, nullptr, static_cast<int>(sizeof(P)), m_frame.data(), kSize);
    }
    uint8_t* frame() override { return m_frame.data(); }
    int size() const override { return kSize; }
    uint8_t* payload() { return m_frame.data() + kLeadInSize + kOffPayload; }
    P* param() { return reinterpret_cast<P*>(payload()); }

private:
    std::array<uint8_t, kSize> m_frame{};
};

/// A frame of fixed size built in place (bare 34, module information 36,
/// gimbal parameters 42, verify 292) with the same header rules.
template <int PayloadSize>
struct InPlaceFrame {
    static constexpr int kSize = kBareFrameSize + PayloadSize;
    std::array<uint8_t, kSize> bytes{};

    explicit InPlaceFrame(uint16_t commandId, const uint8_t* payload = nullptr)
    {
        buildFrame(commandId, payload, PayloadSize, bytes.data(), kSize);
    }
    uint8_t* data() { return bytes.data(); }
    uint8_t* payload() { return bytes.data() + kLeadInSize + kOffPayload; }
    static constexpr int size() { return kSize; }
};

using BareFrame = InPlaceFrame<0>;        // 34 bytes
using ModuleInfoFrame = InPlaceFrame<2>;  // 36 bytes: module, sub-id
using GimbalParamFrame = InPlaceFrame<8>; // 42 bytes
using VerifyFrame = InPlaceFrame<258>;    // 292 bytes: module, sub-id, last block

static_assert(cmd_t<vex::tagNoneParm>::kSize == 35, "frame size");
static_assert(cmd_t<cmd_load_start>::kSize == 38 && cmd_t<cmd_load_end>::kSize == 38, "frame size");
static_assert(cmd_t<cmd_load_start_can>::kSize == 40 && cmd_t<cmd_load_end_can>::kSize == 40, "frame size");
static_assert(cmd_t<cmd_load_new_data>::kSize == 85, "frame size");
static_assert(cmd_t<cmd_load_data>::kSize == 291 && cmd_t<cmd_load_data_can>::kSize == 293, "frame size");
static_assert(DevCmdWriteT<cmd_gimbal_length>::kSize == 38 && DevCmdWriteT<cmd_gimbal_data>::kSize == 162,
              "frame size");
static_assert(BareFrame::kSize == 34 && ModuleInfoFrame::kSize == 36 && GimbalParamFrame::kSize == 42 &&
                  VerifyFrame::kSize == 292,
              "frame size");

} // namespace kel
