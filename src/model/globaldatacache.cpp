/*
 * Holds the device's cached reply records in one contiguous block guarded by one mutex. Whole
 * records are copied in and out by index, and only when the caller's size equals that record's
 * entry in kCacheRecordSizes. recordAt turns an index into a byte address through
 * cacheRecordOffset. Module versions are 4-byte big-endian fields at byte offsets inside record01,
 * while reply0602 is decoded as little-endian 32-bit words.
 */
#include "model/globaldatacache.h"

#include <cstring>

namespace kel {

namespace {

// Does no bounds check of its own; writeRecord and readRecord test the index against
// kCacheRecordSizes before calling it.
uint8_t* recordAt(GlobalDataRecords& records, size_t index)
{
    return reinterpret_cast<uint8_t*>(&records) + cacheRecordOffset(index);
}

const uint8_t* recordAt(const GlobalDataRecords& records, size_t index)
{
    return reinterpret_cast<const uint8_t*>(&records) + cacheRecordOffset(index);
}

// Indexes into kCacheRecordSizes and cacheRecordOffset, not byte offsets.
constexpr size_t kVersionRecord = 0;
constexpr size_t kReply0257Record = 19;
constexpr size_t kReply0602Record = 21;

} // namespace

GlobalDataCache::VersionRecord GlobalDataCache::versionRecord() const
{
    VersionRecord out;
    readRecord(kVersionRecord, out.data(), out.size());
    return out;
}

void GlobalDataCache::setVersionRecord(const VersionRecord& record)
{
    writeRecord(kVersionRecord, record.data(), record.size());
}

bool GlobalDataCache::setModuleVersion(size_t offset, uint32_t version)
{
    // The offset must leave four bytes inside record01. A rejected offset writes nothing and
    // returns false.
    if (offset > sizeof(GlobalDataRecords::record01) - 4)
        return false;
    // Most significant byte first: 0x01020304 is stored as 01 02 03 04, and moduleVersion reads it
    // back as 0x01020304.
    const uint8_t bytes[4] = {static_cast<uint8_t>(version >> 24), static_cast<uint8_t>(version >> 16),
                              static_cast<uint8_t>(version >> 8), static_cast<uint8_t>(version)};
    std::lock_guard<std::mutex> guard(m_lock);
    std::memcpy(m_records.record01 + offset, bytes, 4);
    return true;
}

uint32_t GlobalDataCache::moduleVersion(size_t offset) const
{
    // An out-of-range offset reads as 0, the same value as a stored zero version.
    if (offset > sizeof(GlobalDataRecords::record01) - 4)
        return 0;
    std::lock_guard<std::mutex> guard(m_lock);
    const uint8_t* b = m_records.record01 + offset;
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
}

GlobalDataCache::Reply0257 GlobalDataCache::reply0257() const
{
    Reply0257 out;
    readRecord(kReply0257Record, out.data(), out.size());
    return out;
}

bool GlobalDataCache::setReply0257(const uint8_t* data, size_t size)
{
    return writeRecord(kReply0257Record, data, size);
}

GlobalDataCache::Reply0602 GlobalDataCache::reply0602() const
{
    uint8_t raw[sizeof(GlobalDataRecords::record22)];
    readRecord(kReply0602Record, raw, sizeof raw);
    Reply0602 out;
    // Each group of four bytes is read least significant first: bytes 10 00 00 00 give 16. This is
    // the opposite order from the module versions.
    for (size_t i = 0; i < out.size(); ++i) {
        const uint8_t* b = raw + 4 * i;
        out[i] = uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
    }
    return out;
}

bool GlobalDataCache::setReply0602(const uint8_t* data, size_t size)
{
    return writeRecord(kReply0602Record, data, size);
}

uint32_t GlobalDataCache::trailer() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_records.trailer;
}

void GlobalDataCache::setTrailer(uint32_t value)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_records.trailer = value;
}

bool GlobalDataCache::writeRecord(size_t index, const uint8_t* data, size_t size)
{
    // Partial records are refused. Null data, an unknown index or any size mismatch returns false
    // before the lock is taken, and the record is left unchanged.
    if (!data || index >= kCacheRecordSizes.size() || size != kCacheRecordSizes[index])
        return false;
    std::lock_guard<std::mutex> guard(m_lock);
    std::memcpy(recordAt(m_records, index), data, size);
    return true;
}

bool GlobalDataCache::readRecord(size_t index, uint8_t* out, size_t size) const
{
    if (!out || index >= kCacheRecordSizes.size() || size != kCacheRecordSizes[index])
        return false;
    std::lock_guard<std::mutex> guard(m_lock);
    std::memcpy(out, recordAt(m_records, index), size);
    return true;
}

GlobalDataRecords GlobalDataCache::snapshot() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_records;
}

} // namespace kel
