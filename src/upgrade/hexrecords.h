#pragma once
// Record files of the gimbal axes (Intel HEX text): each record line travels
// decoded, byte for byte, in a fixed 50-byte slot of its own packet.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kel {

constexpr int kRecordSlotSize = 50;
using RecordSlot = std::array<uint8_t, kRecordSlotSize>;

/// Decodes the record lines of `text`, in file order, each into a zero-filled
/// slot: the hexadecimal pairs after the ":" (byte count, address, type, data
/// and checksum alike; the record is not checked). Reading ends at the end of
/// the text or at the first line that does not start with ":".
///
/// Refuses (false, `error` says where) a record of more than 50 bytes, an odd
/// digit count or a character that is no hexadecimal digit, and a record line
/// after the line that ended the reading: sent as it stands, any of these
/// would flash an image other than the file's.
bool scanRecords(const uint8_t* text, size_t size, std::vector<RecordSlot>& out, std::string& error);

} // namespace kel
