/*
 * Tests that pin down the cache's raw block. A fresh cache is an all-zero 885-byte block with
 * fixed record offsets. The named setters write big-endian module versions, fixed-size replies and
 * a little-endian trailer into their own records. Readers get whole records even while another
 * thread writes. Each test builds its own cache and checks both the typed accessors and the raw
 * bytes from snapshot(), so any change to the layout shows up as a byte mismatch.
 */
#include "model/globaldatacache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

using namespace kel;

TEST(GlobalDataCache, StartsZeroedWithTheRecordLayout)
{
    GlobalDataCache cache;
    const GlobalDataRecords block = cache.snapshot();
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&block);
    // ASSERT stops at the first nonzero byte, so one wrong value reports once instead of failing
    // for every byte after it.
    for (size_t i = 0; i < sizeof block; ++i)
        ASSERT_EQ(bytes[i], 0) << "byte " << i;
    // The last four bytes, 881 to 884, are the trailer, as the raw check in the next test shows.
    EXPECT_EQ(sizeof block, 885u);
    // Record indices count from zero: index 19 is record20 and index 21 is record22. The 80 bytes
    // between them are record20's 48 and record21's 32.
    EXPECT_EQ(cacheRecordOffset(19), 544u);
    EXPECT_EQ(cacheRecordOffset(21), 624u);
    EXPECT_EQ(cache.trailer(), 0u);
    // The singleton starts zeroed too.
    EXPECT_EQ(GlobalDataCache::instance().trailer(), 0u);
}

TEST(GlobalDataCache, NamedRecordsLandAtTheirOffsets)
{
    GlobalDataCache cache;

    EXPECT_TRUE(cache.setModuleVersion(GlobalDataCache::kMcFirmwareOffset, 0x01000203));
    EXPECT_TRUE(cache.setModuleVersion(GlobalDataCache::kCmuLoaderOffset, 0xA1B2C3D4));
    // A four-byte write at offset 56 would end past record01, so the setter returns false.
    EXPECT_FALSE(cache.setModuleVersion(56, 1)); // would run past the first record
    const auto versions = cache.versionRecord();
    // Most significant byte first.
    EXPECT_EQ(versions[13], 0x01);
    // 0x01000203 goes into bytes 13 to 16 as 01 00 02 03, so byte 16 holds the lowest byte, 0x03.
    EXPECT_EQ(versions[16], 0x03);
    EXPECT_EQ(versions[29], 0xA1);
    EXPECT_EQ(versions[32], 0xD4);
    EXPECT_EQ(cache.moduleVersion(GlobalDataCache::kMcFirmwareOffset), 0x01000203u);

    uint8_t data0257[48];
    for (int i = 0; i < 48; ++i)
        data0257[i] = static_cast<uint8_t>(i + 1);
    EXPECT_TRUE(cache.setReply0257(data0257, sizeof data0257));
    // Record20 still equals all 48 bytes at the memcmp below, so the refused 47-byte call left the
    // earlier write untouched.
    EXPECT_FALSE(cache.setReply0257(data0257, 47)); // wrong size: nothing written

    // Unlike the module versions, these twelve bytes decode as three little-endian uint32 values:
    // 1, then 0x2710 = 10000, then 0xFFFFFFFF.
    const uint8_t data0602[12] = {1, 0, 0, 0, 0x10, 0x27, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_TRUE(cache.setReply0602(data0602, sizeof data0602));
    EXPECT_EQ(cache.reply0602(), (GlobalDataCache::Reply0602{1u, 10000u, 0xFFFFFFFFu}));

    cache.setTrailer(1);

    // The raw block shows every write at its place and nothing elsewhere.
    const GlobalDataRecords block = cache.snapshot();
    EXPECT_EQ(std::memcmp(block.record20, data0257, 48), 0);
    EXPECT_EQ(std::memcmp(block.record22, data0602, 12), 0);
    EXPECT_EQ(block.record01[13], 0x01);
    EXPECT_EQ(block.trailer, 1u);
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(&block);
    EXPECT_EQ(raw[cacheRecordOffset(19)], 1);
    EXPECT_EQ(raw[cacheRecordOffset(19) - 1], 0); // last byte of record 19
    EXPECT_EQ(raw[cacheRecordOffset(20)], 0);     // first byte of record 21
    EXPECT_EQ(raw[881], 1);                       // trailer, little-endian

    uint8_t readBack[12];
    EXPECT_TRUE(cache.readRecord(21, readBack, sizeof readBack));
    EXPECT_EQ(std::memcmp(readBack, data0602, 12), 0);
    EXPECT_FALSE(cache.readRecord(36, readBack, sizeof readBack));
}

// Written on the listener thread, read by pages on the GUI thread: a reader
// must never see half a record. Run under ThreadSanitizer too.
TEST(GlobalDataCache, ReadersNeverSeeTornRecords)
{
    GlobalDataCache cache;
    std::atomic<bool> stop{false};
    // Every byte of the 48-byte record is set to the round's low byte, and the IMU version to that
    // byte repeated four times. A read that mixes two writes therefore has unequal bytes.
    std::thread writer([&] {
        uint8_t data[48];
        for (int round = 0; round < 5000; ++round) {
            std::memset(data, round & 0xFF, sizeof data);
            cache.setReply0257(data, sizeof data);
            cache.setModuleVersion(GlobalDataCache::kImuFirmwareOffset, 0x01010101u * (round & 0xFF));
        }
        stop = true;
    });
    int torn = 0;
    // The reader polls until the writer finishes, adding one to torn for each mismatching byte or
    // version.
    while (!stop) {
        const auto record = cache.reply0257();
        for (uint8_t b : record)
            torn += b != record[0];
        const uint32_t v = cache.moduleVersion(GlobalDataCache::kImuFirmwareOffset);
        // The version is rebuilt from its low byte: round 7 writes 0x07070707, and a mixed read
        // such as 0x07070606 does not match its rebuild.
        torn += (v & 0xFF) * 0x01010101u != v;
    }
    // Joining first means torn is checked only after all 5000 rounds have been written.
    writer.join();
    EXPECT_EQ(torn, 0);
}
