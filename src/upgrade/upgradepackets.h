#pragma once
// The packets of one upgrade, built from the image alone: no channel, no
// timer, no shared state, so each form can be checked byte for byte and the
// engine only has to send what it is handed, in order.

#include "upgrade/hexrecords.h"
#include "upgrade/upgradeids.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kel {

/// Image bytes in one data packet of the direct and CAN forms.
constexpr int kUpgradeBlockSize = 256;
/// Image bytes in one data packet of the gimbal form.
constexpr int kUpgradeChunkSize = 128;

/// How an image reaches its module: over the link to the module itself, through
/// the controller's CAN bus (the module travels in every packet), or the IMU's
/// own gimbal form.
enum class UpgradeForm { Direct, Can, Gimbal };

struct UpgradeTarget {
    uint8_t module = 0;
    uint8_t subId = 0; ///< CAN form only
    UpgradeForm form = UpgradeForm::Direct;
    uint8_t enciphered = 0; ///< flag byte of every data packet; the gimbal form has none
};

/// One frame, complete from its lead-in with the sequence field still zero
/// (the engine numbers packets as it sends them), and the reply the device
/// answers it with when it took the packet.
struct UpgradePacket {
    std::vector<uint8_t> frame;
    uint16_t ackId = 0;

    uint16_t commandId() const;
    void setSequence(uint16_t sequence);
};

/// Direct form: start (image size), one packet a block with the last one
/// zero-padded, end (blocks x 256).
std::vector<UpgradePacket> directPackets(const uint8_t* data, size_t length, const UpgradeIds& ids, uint8_t enciphered);
/// CAN form: as the direct form with module and sub-id in every packet.
std::vector<UpgradePacket> canPackets(const uint8_t* data, size_t length, uint8_t module, uint8_t subId,
                                      uint8_t enciphered);
/// Gimbal form: the image length, then 128-byte chunks, the last zero-padded.
/// The device answers the length and every chunk but the last with "next"
/// and the packet that completes the image with "done".
std::vector<UpgradePacket> gimbalPackets(const uint8_t* data, size_t length);
/// Record files, direct form: start (`fileSize`, the size of the text), one
/// packet a record, an all-zero record the module expects before the end,
/// end (records x 50, the zero record not counted).
std::vector<UpgradePacket> recordPackets(const std::vector<RecordSlot>& records, uint32_t fileSize,
                                         const UpgradeIds& ids, uint8_t enciphered);

/// The packets of a binary image for `target`; false, and nothing in `out`,
/// for a direct-form target whose module has no direct form.
bool imagePackets(const uint8_t* data, size_t length, const UpgradeTarget& target, std::vector<UpgradePacket>& out);

/// What the end packet of a binary image declares: whole blocks x 256.
uint32_t paddedImageLength(size_t length);
/// The block the CAN form's verify request carries: the image's last block,
/// zero-padded (all zero for an empty image).
std::array<uint8_t, kUpgradeBlockSize> lastImageBlock(const uint8_t* data, size_t length);

} // namespace kel
