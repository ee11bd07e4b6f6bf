#pragma once
// The block of decoded device records: written by frame handlers on the
// serial listener thread, read by pages on the GUI thread. Every access goes
// through the lock and copies in or out, so a page never sees half a record.

#include "debug/singleton.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace kel {

/// Sizes in bytes of the 36 records, in block order.
inline constexpr std::array<size_t, 36> kCacheRecordSizes = {
    59, 8,  2,  99, 28, 35, 6,  33, 20, 29, 2,  42, 4, 2, 4, 100, 14, 3,
    54, 48, 32, 12, 20, 8,  40, 23, 11, 23, 20, 66, 5, 6, 8, 1,   6,  8,
};

/// Offset of record `index` (0-based) inside the block.
constexpr size_t cacheRecordOffset(size_t index)
{
    size_t offset = 0;
    for (size_t i = 0; i < index; ++i)
        offset += kCacheRecordSizes[i];
    return offset;
}

inline constexpr size_t kCacheRecordsBytes = cacheRecordOffset(kCacheRecordSizes.size());

#pragma pack(push, 1)
/// The raw packed layout, one record directly after the other, then the
/// trailing 32-bit value. Value-initialised, everything is zero.
struct GlobalDataRecords {
    uint8_t record01[59];
    uint8_t record02[8];
    uint8_t record03[2];
    uint8_t record04[99];
    uint8_t record05[28];
    uint8_t record06[35];
    uint8_t record07[6];
    uint8_t record08[33];
    uint8_t record09[20];
    uint8_t record10[29];
    uint8_t record11[2];
    uint8_t record12[42];
    uint8_t record13[4];
    uint8_t record14[2];
    uint8_t record15[4];
    uint8_t record16[100];
    uint8_t record17[14];
    uint8_t record18[3];
    uint8_t record19[54];
    uint8_t record20[48];
    uint8_t record21[32];
    uint8_t record22[12];
    uint8_t record23[20];
    uint8_t record24[8];
    uint8_t record25[40];
    uint8_t record26[23];
    uint8_t record27[11];
    uint8_t record28[23];
    uint8_t record29[20];
    uint8_t record30[66];
    uint8_t record31[5];
    uint8_t record32[6];
    uint8_t record33[8];
    uint8_t record34[1];
    uint8_t record35[6];
    uint8_t record36[8];
    uint32_t trailer;
};
#pragma pack(pop)

static_assert(kCacheRecordsBytes == 881, "the records take 881 bytes");
static_assert(sizeof(GlobalDataRecords) == 881 + 4, "records plus the trailing 32-bit value, packed");
static_assert(offsetof(GlobalDataRecords, record01) == cacheRecordOffset(0));
static_assert(offsetof(GlobalDataRecords, record16) == cacheRecordOffset(15));
static_assert(offsetof(GlobalDataRecords, record20) == cacheRecordOffset(19));
static_assert(offsetof(GlobalDataRecords, record22) == cacheRecordOffset(21));
static_assert(offsetof(GlobalDataRecords, record36) == cacheRecordOffset(35));
static_assert(offsetof(GlobalDataRecords, trailer) == 881);
static_assert(sizeof(GlobalDataRecords::record20) == 48 && sizeof(GlobalDataRecords::record22) == 12);

class GlobalDataCache : public Singleton<GlobalDataCache> {
public:
    // Where the module versions of the version replies sit in the first
    // record, four bytes each, most significant first.
    static constexpr size_t kMcFirmwareOffset = 13;
    static constexpr size_t kImuFirmwareOffset = 17;
    static constexpr size_t kImuLoaderOffset = 21;
    static constexpr size_t kCmuFirmwareOffset = 25;
    static constexpr size_t kCmuLoaderOffset = 29;

    using VersionRecord = std::array<uint8_t, sizeof(GlobalDataRecords::record01)>;
    using Reply0257 = std::array<uint8_t, sizeof(GlobalDataRecords::record20)>;
    using Reply0602 = std::array<uint32_t, 3>;

    // Public so tests can use a block of their own; the program uses instance().
    GlobalDataCache() = default;

    /// The first record: module versions from the version replies.
    VersionRecord versionRecord() const;
    void setVersionRecord(const VersionRecord& record);
    /// A 32-bit version at `offset` of the first record, stored most
    /// significant byte first; false when it does not fit the record.
    bool setModuleVersion(size_t offset, uint32_t version);
    uint32_t moduleVersion(size_t offset) const;

    /// The twentieth record: the 48 data bytes of a 0x0257 reply, copied whole.
    Reply0257 reply0257() const;
    bool setReply0257(const uint8_t* data, size_t size);

    /// The twenty-second record: the three 32-bit values of a 0x0602 reply.
    Reply0602 reply0602() const;
    bool setReply0602(const uint8_t* data, size_t size);

    /// The 32-bit value after the records (start-up sets it to 1).
    uint32_t trailer() const;
    void setTrailer(uint32_t value);

    /// Any record by 0-based index; `size` must equal the record's size.
    bool writeRecord(size_t index, const uint8_t* data, size_t size);
    bool readRecord(size_t index, uint8_t* out, size_t size) const;

    /// The whole block, copied under the lock.
    GlobalDataRecords snapshot() const;

private:
    mutable std::mutex m_lock;
    GlobalDataRecords m_records{};
};

} // namespace kel
