/*
 * Builds the ordered packet lists for each upgrade form; each packet pairs a frame sized for one
 * payload record with the identifier of the reply it waits for. The direct and CAN forms send a
 * start packet with the true length, one data packet per block with the last block zero-padded,
 * and an end packet with the padded length. The gimbal form sends a length packet followed by
 * chunks. The record form sends one packet per slot plus a final zero slot. imagePackets chooses
 * among these by the target's form.
 */
#include "upgrade/upgradepackets.h"

#include "codec/cmdparams.h"
#include "codec/commandids.h"
#include "codec/framecodec.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace kel {

namespace {

// Ceiling division: 0 gives 0 blocks, so an empty image gets only start and end, and 2 *
// kUpgradeBlockSize + 1 bytes give 3 blocks.
size_t blockCount(size_t length)
{
    return (length + kUpgradeBlockSize - 1) / kUpgradeBlockSize;
}

// A zeroed frame of the payload record P; the caller fills the payload.
template <class P>
UpgradePacket packet(uint16_t commandId, uint16_t ackId)
{
    UpgradePacket p;
    // The frame's payload is sized as record P, so its fields can later be written at offsetof(P,
    // field).
    p.frame = makeFrame(commandId, nullptr, static_cast<int>(sizeof(P)));
    p.ackId = ackId;
    return p;
}

uint8_t* payloadOf(UpgradePacket& p)
{
    // Writes through this pointer rely on the frame being built by packet<P>, which makes it long
    // enough for P.
    return p.frame.data() + kLeadInSize + kOffPayload;
}

// Bytes [offset, offset + size) of the image, as far as it reaches; the rest
// of `out` stays zero.
void copyPadded(const uint8_t* data, size_t length, size_t offset, size_t size, uint8_t* out)
{
    // An offset at or past the end copies nothing; with length 10, offset 8 and size 4, 2 bytes
    // are copied.
    if (offset < length)
        std::memcpy(out, data + offset, std::min(size, length - offset));
}

} // namespace

uint16_t UpgradePacket::commandId() const
{
    // A frame shorter than a bare frame yields 0 instead of reading past it.
    return frame.size() >= static_cast<size_t>(kBareFrameSize) ? frameCommandId(frame.data() + kLeadInSize) : 0;
}

void UpgradePacket::setSequence(uint16_t sequence)
{
    // A frame that is too short is left unchanged.
    if (frame.size() >= static_cast<size_t>(kBareFrameSize))
        writeU16(frame.data() + kLeadInSize + kOffSequence, sequence);
}

uint32_t paddedImageLength(size_t length)
{
    // Rounds up to whole blocks; 0 stays 0.
    return static_cast<uint32_t>(blockCount(length) * kUpgradeBlockSize);
}

std::vector<UpgradePacket> directPackets(const uint8_t* data, size_t length, const UpgradeIds& ids, uint8_t enciphered)
{
    const size_t blocks = blockCount(length);
    std::vector<UpgradePacket> out;
    // One start packet, the data blocks, and one end packet.
    out.reserve(blocks + 2);
    out.push_back(packet<cmd_load_start>(ids.start, ids.startAck));
    // The start packet carries the unpadded length, while the end packet carries the padded
    // length.
    writeU32(payloadOf(out.back()), static_cast<uint32_t>(length));
    for (size_t b = 0; b < blocks; ++b) {
        out.push_back(packet<cmd_load_data>(ids.data, ids.dataAck));
        uint8_t* payload = payloadOf(out.back());
        payload[offsetof(cmd_load_data, enciphered)] = enciphered;
        copyPadded(data, length, b * kUpgradeBlockSize, kUpgradeBlockSize, payload + offsetof(cmd_load_data, block));
    }
    out.push_back(packet<cmd_load_end>(ids.end, ids.endAck));
    writeU32(payloadOf(out.back()), paddedImageLength(length));
    return out;
}

std::vector<UpgradePacket> canPackets(const uint8_t* data, size_t length, uint8_t module, uint8_t subId,
                                      uint8_t enciphered)
{
    const UpgradeIds ids = canUpgradeIds();
    const size_t blocks = blockCount(length);
    std::vector<UpgradePacket> out;
    out.reserve(blocks + 2);
    out.push_back(packet<cmd_load_start_can>(ids.start, ids.startAck));
    uint8_t* start = payloadOf(out.back());
    // Module and subId are repeated in the start, every data and the end packet.
    start[offsetof(cmd_load_start_can, moduleId)] = module;
    start[offsetof(cmd_load_start_can, subId)] = subId;
    writeU32(start + offsetof(cmd_load_start_can, imageSize), static_cast<uint32_t>(length));
    for (size_t b = 0; b < blocks; ++b) {
        out.push_back(packet<cmd_load_data_can>(ids.data, ids.dataAck));
        uint8_t* payload = payloadOf(out.back());
        payload[offsetof(cmd_load_data_can, enciphered)] = enciphered;
        payload[offsetof(cmd_load_data_can, moduleId)] = module;
        payload[offsetof(cmd_load_data_can, subId)] = subId;
        copyPadded(data, length, b * kUpgradeBlockSize, kUpgradeBlockSize,
                   payload + offsetof(cmd_load_data_can, block));
    }
    out.push_back(packet<cmd_load_end_can>(ids.end, ids.endAck));
    uint8_t* end = payloadOf(out.back());
    end[offsetof(cmd_load_end_can, moduleId)] = module;
    end[offsetof(cmd_load_end_can, subId)] = subId;
    writeU32(end + offsetof(cmd_load_end_can, totalLength), paddedImageLength(length));
    return out;
}

std::vector<UpgradePacket> gimbalPackets(const uint8_t* data, size_t length)
{
    // Ceiling division by the chunk size; an empty image gives no chunks.
    const size_t chunks = (length + kUpgradeChunkSize - 1) / kUpgradeChunkSize;
    std::vector<UpgradePacket> out;
    out.reserve(chunks + 1);
    // With no chunks, the length packet itself waits for GimbalDone.
    out.push_back(packet<cmd_gimbal_length>(cmd::GimbalLength, chunks == 0 ? cmd::GimbalDone : cmd::GimbalNext1));
    writeU32(payloadOf(out.back()), static_cast<uint32_t>(length));
    for (size_t c = 0; c < chunks; ++c) {
        out.push_back(
            packet<cmd_gimbal_data>(cmd::GimbalDataEnciphered, c + 1 == chunks ? cmd::GimbalDone : cmd::GimbalNext2));
        // The chunk fills the payload from its start; gimbal data carries no enciphered flag
        // field.
        copyPadded(data, length, c * kUpgradeChunkSize, kUpgradeChunkSize, payloadOf(out.back()));
    }
    return out;
}

std::vector<UpgradePacket> recordPackets(const std::vector<RecordSlot>& records, uint32_t fileSize,
                                         const UpgradeIds& ids, uint8_t enciphered)
{
    std::vector<UpgradePacket> out;
    // One start packet, the records, the trailing zero slot, and one end packet.
    out.reserve(records.size() + 3);
    out.push_back(packet<cmd_load_start>(ids.start, ids.startAck));
    writeU32(payloadOf(out.back()), fileSize);
    // The last record slot is the module's end marker: a record of zeros.
    const RecordSlot trailing{};
    // The loop runs records.size() + 1 times, and its last pass sends the zero slot.
    for (size_t i = 0; i <= records.size(); ++i) {
        const RecordSlot& slot = i < records.size() ? records[i] : trailing;
        out.push_back(packet<cmd_load_new_data>(ids.data, ids.dataAck));
        uint8_t* payload = payloadOf(out.back());
        payload[offsetof(cmd_load_new_data, enciphered)] = enciphered;
        std::memcpy(payload + offsetof(cmd_load_new_data, record), slot.data(), slot.size());
    }
    out.push_back(packet<cmd_load_end>(ids.end, ids.endAck));
    // Counts only real records: 200 records give 10000, without the trailing slot.
    writeU32(payloadOf(out.back()), static_cast<uint32_t>(records.size()) * kRecordSlotSize);
    return out;
}

bool imagePackets(const uint8_t* data, size_t length, const UpgradeTarget& target, std::vector<UpgradePacket>& out)
{
    out.clear();
    switch (target.form) {
    case UpgradeForm::Direct: {
        UpgradeIds ids;
        // A module without a direct form gives false with out empty.
        if (!directUpgradeIds(target.module, ids))
            return false;
        out = directPackets(data, length, ids, target.enciphered);
        return true;
    }
    case UpgradeForm::Can: out = canPackets(data, length, target.module, target.subId, target.enciphered); return true;
    case UpgradeForm::Gimbal: out = gimbalPackets(data, length); return true;
    }
    // Reached only for a form value outside the enum.
    return false;
}

std::array<uint8_t, kUpgradeBlockSize> lastImageBlock(const uint8_t* data, size_t length)
{
    // An empty image yields an all-zero block; kUpgradeBlockSize + 3 bytes yield the final 3 bytes
    // followed by zeros.
    std::array<uint8_t, kUpgradeBlockSize> block{};
    const size_t blocks = blockCount(length);
    if (blocks > 0)
        copyPadded(data, length, (blocks - 1) * kUpgradeBlockSize, kUpgradeBlockSize, block.data());
    return block;
}

} // namespace kel
