// Command scripts: the frame they build, the refusals that send nothing,
// and a whole frame written through the console to the simulated gimbal.

#include "console/devscript.h"

#include "codec/framecodec.h"
#include "console/devconsole.h"
#include "console/devparser.h"
#include "consolefixture.h"
#include "model/devmodel.h"
#include "support/fakechannel.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using kel::DevScript;
using kt9test::LogCapture;

namespace {

using Bytes = std::vector<uint8_t>;

QByteArray dataSection(const char* lines)
{
    return QByteArray("; a test script\nhead line ignored\nbegin data\n") + lines + "end\nbegin modify\nx y\nend\n";
}

// One build case: a name for the trace, the data lines, and the exact bytes build must produce.
// Multi-byte fields come out little-endian, so int16u len with the length 4 gives 0x04, 0x00.
struct BuildCase {
    const char* name;
    const char* data;
    Bytes bytes;
};

} // namespace

TEST(Script, BuildsTheDescribedBytes)
{
    // Values the "value" fields read. header ackid 0x0102 comes out as 0x02, 0x01. wide v holds
    // four bytes, but as the last int16u field only 0x11, 0x22 fit before the frame ends.
    kel::DevModel model;
    model.setValue("header", "ackid", kel::DevValue::make(kel::kDevTypeInt16u, uint16_t{0x0102}));
    model.setValue("wide", "v", kel::DevValue::make(kel::kDevTypeInt32u, uint32_t{0x44332211}));
    const BuildCase cases[] = {
        {"two constants and the length",
         "int8u a const 0x55\nint8u b const 0xAA\nint16u len func length\n",
         {0x55, 0xAA, 0x04, 0x00}},
        {"tabs, spaces, a comment line",
         "\tint8u  a\tconst 7 \n# int8u b const 1\n  int16s b const -2\n",
         {0x07, 0xFE, 0xFF}},
        {"null int8u of 5 reserves 5", "int8u pad null 5\nint8u a const 1\n", {0, 0, 0, 0, 0, 1}},
        {"null int16u of 5 reserves 6", "int16u pad null 5\nint8u a const 1\n", {0, 0, 0, 0, 0, 0, 1}},
        {"null of 0 or less keeps the type's size", "int16u pad null 0\nint8u pad2 null -3\n", {0, 0, 0}},
        {"model value in its own type", "int16u id value header ackid\n", {0x02, 0x01}},
        {"missing model value leaves zeros", "int16u id value header nothing\n", {0, 0}},
        // A value wider than its field runs into the next field, never past the frame.
        {"wide model value at the end is cut", "int8u a const 9\nint16u v value wide v\n", {0x09, 0x11, 0x22}},
        {"checksum field is left to the channel", "int8u a const 1\nint16u crc func crc_16\n", {1, 0, 0}},
        {"length as a float", "float len func length\n", {0x00, 0x00, 0x80, 0x40}},
    };
    // Each case gets a fresh script and capture. A successful build prints nothing, so any output
    // is a failure. The null cases show that the reserved size is not count times type size: 5 of
    // int16u gives 6 bytes, not 10.
    for (const BuildCase& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture out;
        DevScript script(&model);
        Bytes frame;
        ASSERT_TRUE(script.build(dataSection(c.data), frame)) << out.text();
        EXPECT_EQ(frame, c.bytes);
        EXPECT_EQ(out.text(), "");
    }
    DevScript script(&model);
    Bytes frame;
    // offsets maps each field name to its byte offset: a at 0, b at 1 after one int8u, c at 3
    // after 1 + 2 bytes.
    ASSERT_TRUE(script.build(dataSection("int8u a const 1\nint16u b const 2\nint32u c const 3\n"), frame));
    const QMap<QString, int> expected{{"a", 0}, {"b", 1}, {"c", 3}};
    EXPECT_EQ(script.offsets(), expected);
}

// One refusal: the data lines and the error line expected before "create command fail!".
struct RefusedCase {
    const char* name;
    const char* data;
    const char* error; // "" when only the failure line is printed
};

TEST(Script, RefusesWhatItCannotBuildAndSendsNothing)
{
    // The data lines start on line 4 of the file.
    const RefusedCase cases[] = {
        {"unknown type", "int8u a const 1\nint9u b const 2\n", "Script Error [   5] : int9u b const 2\n"},
        {"float32 is the console's name, not a script type", "float32 f const 1\n",
         "Script Error [   4] : float32 f const 1\n"},
        {"too few words", "int8u a const\n", "Script Error [   4] : int8u a const\n"},
        {"model value without its name", "int8u a value header\n", "Script Error [   4] : int8u a value header\n"},
        {"null count beyond a frame", "int8u pad null 600\n", "Script Error [   4] : int8u pad null 600\n"},
        {"null count that would overflow", "int8u pad null 99999999999999999999\n",
         "Script Error [   4] : int8u pad null 99999999999999999999\n"},
        {"fields adding up beyond a frame", "int8u pad null 516\nint8u a const 1\n",
         "Script Error [   5] : int8u a const 1\n"},
        {"no data bytes", "", ""},
    };
    // Whatever the cause, the script prints its error and "create command fail!", and the channel
    // is given no bytes at all.
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture out;
        kt9test::FakeChannel channel;
        kel::DevModel model;
        DevScript script(&model, &channel);
        EXPECT_FALSE(script.runText(dataSection(c.data)));
        EXPECT_EQ(out.text(), std::string(c.error) + "create command fail!\n");
        EXPECT_TRUE(channel.written().empty());
    }
    // The largest frame still builds.
    DevScript script;
    Bytes frame;
    // 515 bytes of padding plus one constant make exactly kMaxFrameSize. The 516 + 1 case above is
    // one byte over, so it is refused on its second line.
    EXPECT_TRUE(script.build(dataSection("int8u pad null 515\nint8u a const 1\n"), frame));
    EXPECT_EQ(frame.size(), static_cast<size_t>(kel::kMaxFrameSize));
}

// A whole frame, lead-in to checksum, through "cmd": with the checksum on
// the channel fills it, and the simulator takes the frame as valid.
TEST(Script, CompleteFrameReachesTheGimbalWithItsChecksum)
{
    // The script has no modify section. Its fields add up to 35 bytes, lead-in included, and the
    // crc_16 field is built as zeros for the channel to fill in.
    LogCapture out;
    kt9test::LiveLink link;
    ASSERT_TRUE(link.connected());
    kt9test::Files files;
    const QString path = files.write("link.txt", "begin data\n"
                                                 "int32u leadin const 0xAA55AA55\n"
                                                 "int16u length const 31\n"
                                                 "int8u version const 1\n"
                                                 "int16u sequence const 0\n"
                                                 "int16u id const 0x0101\n"
                                                 "int16u flags const 0x8000\n"
                                                 "int8u reserved null 17\n"
                                                 "int8u data const 7\n"
                                                 "int8u tail null 2\n"
                                                 "int16u crc func crc_16\n"
                                                 "end\n");
    kel::DevModel model;
    DevScript script(&model, &link.channel);
    kel::DevConsole console;
    console.registerContexts(&script, nullptr, nullptr, nullptr);
    ASSERT_TRUE(console.execute("cmd " + path)) << out.text();
    // Waits until the simulator has counted exactly one request for 0x0101. A zero bad-frame count
    // then means it accepted the checksum the channel wrote.
    EXPECT_TRUE(kt9test::waitFor([&] { return link.sim().requestCount(0x0101) == 1; }));
    EXPECT_EQ(link.sim().badFrames(), 0u);
    // A missing script file makes "cmd" fail and logs "Cannot open".
    EXPECT_FALSE(console.execute("cmd " + files.path("missing.txt")));
    EXPECT_NE(out.text().find("Cannot open"), std::string::npos);
}

// The README's examples do what they say against the simulated gimbal.
TEST(Script, ExamplesOfTheReadmeWork)
{
    LogCapture out;
    kt9test::LiveLink link;
    ASSERT_TRUE(link.connected());
    kel::DevModel model;
    // The script writes to the live channel. The parser listens on the same channel, so the reply
    // described by link-reply.txt is decoded into the model.
    DevScript script(&model, &link.channel);
    kel::DevParser parser(&model);
    link.channel.addListener(&parser);
    kel::DevConsole console;
    console.registerContexts(&script, &parser, &model, nullptr);
    // The examples are read from the source tree, not from a copy kept in the tests.
    const QString examples = QStringLiteral(KT9_SOURCE_DIR "/docs/examples/");
    ASSERT_TRUE(console.execute("addparser " + examples + "link-reply.txt")) << out.text();
    ASSERT_TRUE(console.execute("cmd " + examples + "link-request.txt")) << out.text();
    // The request counts as answered once the model holds link/result, a value only the decoded
    // reply can put there.
    EXPECT_TRUE(kt9test::waitFor([&] { return model.findValue("link", "result").has_value(); }));
    EXPECT_EQ(link.sim().badFrames(), 0u);
    // The channel is closed before the parser is removed, so no frame can reach a listener that is
    // being taken away.
    link.channel.close();
    link.channel.removeListener(&parser);
}
