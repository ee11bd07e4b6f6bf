/*
 * Tests for DevModel, a store of typed DevValue entries keyed by group and name, and for the free
 * helpers that name, size, parse, print and raw-copy those values. setValue stores under the
 * joined key "group/name" and then tells each registered listener, which gets that key and the
 * value and can take the key apart again with splitKey. Listeners are called outside the model's
 * lock, so a listener may read the model back. The last test stores from one thread while another
 * reads and lists.
 */
#include "model/devmodel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace kel;

namespace {

struct RecordingListener : DevModelListener {
    std::vector<std::pair<QString, DevValue>> calls;
    // Keeps every notification in order; it is not thread-safe, so it is only used by
    // single-threaded tests.
    void onValueChanged(const QString& key, const DevValue& value) override { calls.emplace_back(key, value); }
};

} // namespace

TEST(DevModel, StoresByGroupAndNameAndTellsListeners)
{
    DevModel model;
    RecordingListener listener;
    model.addModelListener(&listener);

    const DevValue ackid = DevValue::make<uint16_t>(kDevTypeInt16u, 0x0102);
    model.setValue("header", "ackid", ackid);

    DevValue out;
    EXPECT_TRUE(model.getValue("header", "ackid", out));
    EXPECT_EQ(out, ackid);
    ASSERT_EQ(listener.calls.size(), 1u);
    // The listener gets the joined key "group/name", not the two parts, so splitKey has to undo
    // the join.
    EXPECT_EQ(listener.calls[0].first, "header/ackid");
    EXPECT_EQ(listener.calls[0].second, ackid);

    QString group, name;
    // Splitting the key the listener got must give back the group and name that were passed to
    // setValue.
    splitKey(listener.calls[0].first, group, name);
    EXPECT_EQ(group, "header");
    EXPECT_EQ(name, "ackid");

    // Replacing keeps one entry; the listener hears every store.
    model.setValue("header", "ackid", DevValue::make<uint16_t>(kDevTypeInt16u, 7));
    EXPECT_EQ(model.values().size(), 1u);
    EXPECT_EQ(model.findValue("header", "ackid")->as<uint16_t>(), 7);
    EXPECT_EQ(listener.calls.size(), 2u);

    // Empty group or name: ignored, nobody told.
    model.setValue("", "x", ackid);
    // An empty name is rejected the same way as an empty group.
    model.setValue("g", "", ackid);
    EXPECT_EQ(model.values().size(), 1u);
    EXPECT_EQ(listener.calls.size(), 2u);

    model.removeValue("header", "ackid");
    // findValue returns an optional, so after removeValue the entry is gone rather than left
    // empty.
    EXPECT_FALSE(model.findValue("header", "ackid").has_value());
}

TEST(DevModel, AbsentValueIsEmptyAndPrintsUnknown)
{
    DevModel model;
    DevValue out = DevValue::make<int32_t>(kDevTypeInt32s, 5);
    EXPECT_FALSE(model.getValue("header", "nothing", out));
    // A failed getValue clears out to kDevTypeNone, even though out held an int32s 5 before the
    // call.
    EXPECT_EQ(out.m_type, kDevTypeNone);
    EXPECT_EQ(valueToText(out), "Unknown");
    // 99 is outside the type codes 0..10, so it prints as "Unknown" the same way an absent value
    // does.
    EXPECT_EQ(valueToText(DevValue(99)), "Unknown");
}

TEST(DevModel, ListenerMayReadTheModelBack)
{
    // Listeners run outside the lock, so one that reads the model must not
    // deadlock.
    struct Reader : DevModelListener {
        DevModel* model = nullptr;
        DevValue seen;
        void onValueChanged(const QString& key, const DevValue&) override
        {
            QString group, name;
            splitKey(key, group, name);
            model->getValue(group, name, seen);
        }
    } reader;
    DevModel model;
    reader.model = &model;
    model.addModelListener(&reader);
    model.setValue("g", "v", DevValue::make<int8_t>(kDevTypeInt8s, -3));
    EXPECT_EQ(reader.seen.as<int8_t>(), -3);
    model.removeModelListener(&reader);
    model.setValue("g", "v", DevValue::make<int8_t>(kDevTypeInt8s, 4));
    // Once the listener is removed it is not called again, so seen keeps -3 and does not become 4.
    EXPECT_EQ(reader.seen.as<int8_t>(), -3);
}

TEST(DevModel, TypeNamesCodesAndSizes)
{
    struct Case {
        int code;
        const char* name;
        int bytes;
    };
    // Codes 11 and -1 lie outside 1..10, so they give "unknown" and a size of 0, the same as code
    // 0.
    const Case cases[] = {{0, "unknown", 0}, {1, "int8s", 1},    {2, "int16s", 2},  {3, "int32s", 4}, {4, "int64s", 8},
                          {5, "float32", 4}, {6, "float64", 8},  {7, "int8u", 1},   {8, "int16u", 2}, {9, "int32u", 4},
                          {10, "int64u", 8}, {11, "unknown", 0}, {-1, "unknown", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(typeName(c.code), c.name);
        EXPECT_EQ(byteSize(c.code), c.bytes);
        // Every integer name reads back; the float names typeName prints do not.
        if (c.code >= 1 && c.code <= 10 && c.code != 5 && c.code != 6) {
            EXPECT_EQ(typeCode(c.name), c.code);
        }
    }
    // typeCode maps names one way only: it takes "float" and "double", is case-sensitive, and
    // gives 0 for any name it does not know, including an empty one.
    EXPECT_EQ(typeCode("float32"), 0);
    EXPECT_EQ(typeCode("float64"), 0);
    EXPECT_EQ(typeCode("float"), 5);
    EXPECT_EQ(typeCode("double"), 6);
    EXPECT_EQ(typeCode("INT8S"), 0);
    EXPECT_EQ(typeCode(""), 0);
}

TEST(DevModel, SplitKey)
{
    struct Case {
        const char* text;
        const char* group;
        const char* name;
    };
    // The text is split at the first slash. Text with no slash gives the whole text as both group
    // and name, and a slash at either end leaves that side empty.
    const Case cases[] = {{"header/ackid", "header", "ackid"},
                          {"a/b/c", "a", "b/c"},
                          {"alone", "alone", "alone"},
                          {"/x", "", "x"},
                          {"x/", "x", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Both outputs start as "old" to show that every case overwrites them.
        QString group = "old", name = "old";
        splitKey(c.text, group, name);
        EXPECT_EQ(group, c.group);
        EXPECT_EQ(name, c.name);
    }
}

TEST(DevModel, TextToValue)
{
    struct Case {
        int type;
        const char* text;
        const char* expected; // valueToText of the result
    };
    // Worked cases: "1F" reads decimal 1, which is not 0, so there is no hex retry. "F" has no
    // decimal number, so it is read again as hex and gives 15. 70000 mod 65536 gives 4464, and
    // 40000 − 65536 gives −25536.
    const Case cases[] = {
        // Decimal first; for int64s and the unsigned types a 0 or no number
        // is read again as hexadecimal from the start.
        {kDevTypeInt16u, "0x20", "32"},
        {kDevTypeInt16u, "0x1F", "31"},
        {kDevTypeInt16u, "F", "15"},
        {kDevTypeInt16u, "12", "12"},
        {kDevTypeInt16u, "1F", "1"},
        {kDevTypeInt16u, "0", "0"},
        {kDevTypeInt16u, "zz", "0"},
        {kDevTypeInt16u, "70000", "4464"},
        {kDevTypeInt8u, "0xFF", "255"},
        {kDevTypeInt8u, "-1", "255"},
        {kDevTypeInt32u, "0xDEADBEEF", "3735928559"},
        {kDevTypeInt64u, "18446744073709551615", "18446744073709551615"},
        {kDevTypeInt64u, "0x10", "16"},
        {kDevTypeInt64s, "-42", "-42"},
        {kDevTypeInt64s, "0x7F", "127"},
        // The narrow signed types read decimal only and truncate.
        {kDevTypeInt16s, "0x20", "0"},
        {kDevTypeInt16s, "-1234", "-1234"},
        {kDevTypeInt16s, "40000", "-25536"},
        {kDevTypeInt8s, "200", "-56"},
        {kDevTypeInt8s, "  -7 rest", "-7"},
        {kDevTypeInt32s, "-2147483648", "-2147483648"},
        {kDevTypeInt32s, "abc", "0"},
        {kDevTypeFloat32, "1.5", "1.5"},
        {kDevTypeFloat32, "3.14159265", "3.14159"},
        {kDevTypeFloat64, "-2.5e10", "-2.5e+10"},
        {kDevTypeFloat64, "x", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(typeName(c.type).toStdString()) + " " + c.text);
        DevValue v(c.type);
        // textToValue succeeds for every valid type code, even when the text holds no number (the
        // result is then 0).
        EXPECT_TRUE(textToValue(c.text, v));
        EXPECT_EQ(valueToText(v), c.expected);
    }

    DevValue unknown(0);
    // textToValue refuses a type code outside 1..10, in the same way typeName treats it as
    // unknown.
    EXPECT_FALSE(textToValue("12", unknown));
    DevValue tooBig(11);
    EXPECT_FALSE(textToValue("12", tooBig));
}

TEST(DevModel, ValueToTextPrintsNumbersNotCharacters)
{
    EXPECT_EQ(valueToText(DevValue::make<int8_t>(kDevTypeInt8s, 65)), "65");
    EXPECT_EQ(valueToText(DevValue::make<int8_t>(kDevTypeInt8s, -128)), "-128");
    EXPECT_EQ(valueToText(DevValue::make<uint8_t>(kDevTypeInt8u, 200)), "200");
    EXPECT_EQ(valueToText(DevValue::make<int64_t>(kDevTypeInt64s, INT64_MIN)), "-9223372036854775808");
    // Floats print with six significant digits and switch to an exponent for small magnitudes, as
    // in 3.14159 and 1.2345e-05.
    EXPECT_EQ(valueToText(DevValue::make<double>(kDevTypeFloat64, 0.000012345)), "1.2345e-05");
}

TEST(DevModel, SetRawValueCopiesTheTypesBytes)
{
    const uint8_t bytes[8] = {0x34, 0x12, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    // The value is built from a 64-bit zero, so any storage bytes that setRawValue leaves alone
    // read back as zero.
    DevValue v = DevValue::make<uint64_t>(kDevTypeInt16u, 0);
    setRawValue(bytes, v);
    // byteSize(Int16u) is 2, so only 0x34 and 0x12 are taken, giving 0x1234 = 4660; 0xAA and the
    // later bytes are ignored.
    EXPECT_EQ(v.as<uint64_t>(), 0x1234u); // only two bytes copied
    EXPECT_EQ(valueToText(v), "4660");

    DevValue none;
    // A None value has a byte size of 0, so nothing is copied and the value stays 0.
    setRawValue(bytes, none);
    EXPECT_EQ(none.as<uint64_t>(), 0u);
}

// The header parser stores on the listener thread while the console reads
// and lists; run under ThreadSanitizer too.
TEST(DevModel, ConcurrentWritersAndReaders)
{
    DevModel model;
    std::atomic<int> heard{0};
    struct Counter : DevModelListener {
        std::atomic<int>* heard;
        void onValueChanged(const QString&, const DevValue&) override { heard->fetch_add(1); }
    } counter;
    counter.heard = &heard;
    model.addModelListener(&counter);

    constexpr int kRounds = 20000;
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; i < kRounds; ++i) {
            model.setValue("header", "ackid", DevValue::make<uint16_t>(kDevTypeInt16u, static_cast<uint16_t>(i)));
            model.setValue("header", QString("v%1").arg(i % 16), DevValue::make<int32_t>(kDevTypeInt32s, i));
        }
        stop = true;
    });
    std::thread reader([&] {
        while (!stop) {
            DevValue v;
            model.getValue("header", "ackid", v);
            // The reader may run before the first store, so an absent value (type None) is
            // allowed; any value it does see must keep the Int16u type.
            if (v.m_type != kDevTypeNone) {
                EXPECT_EQ(v.m_type, kDevTypeInt16u);
            }
            // Lists and prints the whole map while the writer is storing, which exercises the
            // model's locking around values().
            for (const auto& [key, value] : model.values())
                (void)valueToText(value);
        }
    });
    writer.join();
    reader.join();
    // Each round makes two setValue calls, so 20000 rounds give 40000 notifications; none are lost
    // or doubled across threads.
    EXPECT_EQ(heard.load(), 2 * kRounds);
    // 17 entries: ackid plus v0 through v15, because i % 16 reuses those sixteen names.
    EXPECT_EQ(model.values().size(), 17u);
    // The last stored i is 19999, which fits in uint16_t, so kRounds − 1 compares exactly.
    EXPECT_EQ(model.findValue("header", "ackid")->as<uint16_t>(), kRounds - 1);
}
