// Command descriptions and the header parser: loading and refusing files,
// decoding the simulated gimbal's replies into the model, and the switches
// the console flips while frames arrive.

#include "console/devparser.h"

#include "codec/framecodec.h"
#include "console/devconsole.h"
#include "console/devheaderparser.h"
#include "consolefixture.h"
#include "model/devmodel.h"
#include "protocol/devackid.h"
#include "support/fakechannel.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

using kel::DevParser;
using kt9test::LogCapture;
using kt9test::waitFor;

namespace {

QByteArray manyFields(int count)
{
    QByteArray text = "id 0x0300\n";
    for (int i = 0; i < count; ++i)
        text += "int64u f" + QByteArray::number(i) + " k\n";
    return text;
}

struct IdCase {
    const char* text;
    int id; // -1: refused
    const char* message;
};

} // namespace

TEST(Parser, ReadsTheIdentifierDecimalOrHexadecimal)
{
    const IdCase cases[] = {
        {"id 0x102\nint8u a b\n", 0x0102, ""},
        {"# a comment\n\n\tid   258 \nint8u a b\n", 0x0102, ""},
        {"id 0\n", 0, ""},
        {"int8u a b\nid zz\n", -1, "Unknown id zz\n"},
        {"id 70000\nint8u a b\n", -1, "Unknown id 70000\n"},
        {"id\nint8u a b\n", -1, "Unknown id \n"},
        {"int8u a b\n", -1, "Unknown id (no id line)\n"},
    };
    for (const IdCase& c : cases) {
        SCOPED_TRACE(c.text);
        LogCapture out;
        DevParser parser;
        EXPECT_EQ(parser.addParserText(c.text), c.id >= 0);
        EXPECT_EQ(out.text(), c.message);
        if (c.id >= 0)
            EXPECT_EQ(parser.parsers(), (std::map<uint16_t, int>{{static_cast<uint16_t>(c.id), c.id ? 1 : 0}}));
        else
            EXPECT_TRUE(parser.parsers().empty());
    }
}

struct RefusedCase {
    const char* name;
    QByteArray text;
    std::string message;
};

TEST(Parser, RefusedFileLeavesTheEarlierDescription)
{
    const RefusedCase cases[] = {
        {"two-word field line", "id 0x300\nint8u roll\nint8u b c\n", "Command error -> int8u roll\n"},
        {"unknown type", "id 0x300\nint9u a b\n", "Unknown type int9u\n"},
        {"float32 is not a description type", "id 0x300\nfloat32 a b\n", "Unknown type float32\n"},
        // 60 eight-byte fields fill 480 of a frame's 482 payload bytes; 61 cannot fit.
        {"longer than a frame's payload", manyFields(61), "Command error -> int64u f60 k\n"},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        DevParser parser;
        ASSERT_TRUE(parser.addParserText("id 0x300\nint16u keep k\n"));
        LogCapture out;
        EXPECT_FALSE(parser.addParserText(c.text));
        EXPECT_EQ(out.text(), c.message);
        EXPECT_EQ(parser.parsers(), (std::map<uint16_t, int>{{0x300, 2}}));
    }
    DevParser parser;
    EXPECT_TRUE(parser.addParserText(manyFields(60)));
    EXPECT_EQ(parser.parsers().at(0x300), 480);
    LogCapture out;
    EXPECT_FALSE(parser.addParser("/nonexistent/desc.txt"));
    EXPECT_NE(out.text().find("Cannot open /nonexistent/desc.txt"), std::string::npos);
}

// The whole path of the bench: describe a reply, ask for it with "query",
// find it in the model, echoed, listed by "getparsers" and "showall".
TEST(Parser, DescribedReplyLandsInTheModel)
{
    LogCapture out;
    kt9test::LiveLink link;
    ASSERT_TRUE(link.connected());
    link.sim().on(0x02A3, [](const kt9sim::Request&, kt9sim::Replier& replier) {
        // After the result byte 5: int16u 0x1234, int8s -2, float 1.5.
        const float f = 1.5f;
        uint8_t laidOut[8] = {0x34, 0x12, 0xFE};
        std::memcpy(laidOut + 3, &f, 4);
        laidOut[7] = 0xEE; // a byte no field describes
        replier.reply(0x02A4, 5, laidOut, 8);
    });
    kel::DevModel model;
    DevParser parser(&model);
    kel::DevHeaderParser header(&model);
    link.channel.addListener(&parser);
    link.channel.addListener(&header);
    kt9test::Files files;
    const QString path = files.write("desc.txt", "id 0x2A4\n"
                                                 "int8u status result\n"
                                                 "int16u gimbal mode\n"
                                                 "int8s gimbal offset\n"
                                                 "float gimbal angle\n");
    kel::DevConsole console;
    console.registerContexts(nullptr, &parser, &model, nullptr);
    console.setDevIo(&link.channel);
    ASSERT_TRUE(console.execute("addparser " + path));
    ASSERT_TRUE(console.execute("echoparser on"));
    EXPECT_FALSE(console.execute("echoparser loud"));
    EXPECT_TRUE(parser.echo());
    ASSERT_TRUE(console.execute("query 0x2A3"));
    ASSERT_TRUE(waitFor([&] { return model.findValue("gimbal", "angle").has_value(); })) << out.text();

    EXPECT_EQ(model.findValue("status", "result")->as<uint8_t>(), 5);
    EXPECT_EQ(model.findValue("gimbal", "mode")->as<uint16_t>(), 0x1234);
    EXPECT_EQ(model.findValue("gimbal", "offset")->as<int8_t>(), -2);
    EXPECT_EQ(model.findValue("gimbal", "angle")->m_type, kel::kDevTypeFloat32);
    EXPECT_FLOAT_EQ(model.findValue("gimbal", "angle")->as<float>(), 1.5f);
    EXPECT_EQ(*model.findValue("header", "ackid"), kel::DevValue::make(kel::kDevTypeInt16u, uint16_t{0x02A4}));
    EXPECT_EQ(*model.findValue("header", "result"), kel::DevValue::make(kel::kDevTypeInt8u, uint8_t{5}));
    EXPECT_NE(out.text().find("gimbal              mode                4660                \n"), std::string::npos)
        << out.text();

    out.clear();
    ASSERT_TRUE(console.execute("getparsers"));
    EXPECT_EQ(out.text(), "  Command ID         | Command Length(Exclude Head)\n"
                          "  2A4                  8                   \n");
    out.clear();
    ASSERT_TRUE(console.execute("showall"));
    const std::string listing = out.text();
    EXPECT_NE(listing.find("gimbal ->\nangle     1.5       \nmode      4660      \noffset    -2        \n"),
              std::string::npos)
        << listing;
    EXPECT_NE(listing.find("header ->\nackid     676       \nresult    5         \n"), std::string::npos) << listing;

    link.channel.close();
    link.channel.removeListener(&header);
    link.channel.removeListener(&parser);
}

TEST(Parser, FrameShorterThanItsDescriptionIsNotDecoded)
{
    kt9test::FakeChannel channel;
    kel::DevModel model;
    DevParser parser(&model);
    channel.addListener(&parser);
    ASSERT_TRUE(parser.addParserText("id 0x2A4\nint8u r x\nint32u v y\n"));
    // The result byte and three of the four bytes of v: the trailer is no
    // part of the payload.
    const uint8_t shortData[4] = {1, 2, 3, 4};
    auto shortFrame = kel::makeFrame(0x02A4, shortData, 4);
    channel.deliver(kel::kDevEventFrame, shortFrame.data() + kel::kLeadInSize);
    EXPECT_FALSE(model.findValue("r", "x").has_value());
    const uint8_t fullData[5] = {1, 2, 3, 4, 5};
    auto fullFrame = kel::makeFrame(0x02A4, fullData, 5);
    channel.deliver(kel::kDevEventFrame, fullFrame.data() + kel::kLeadInSize);
    EXPECT_EQ(model.findValue("v", "y").value_or(kel::DevValue()).as<uint32_t>(), 0x05040302u);
    // Other event kinds and undescribed identifiers are no frames to decode.
    channel.deliver(kel::kDevEventConnected);
    channel.reply(0x0999, 1);
    EXPECT_EQ(model.values().size(), 2u);
}

// The console flips the checksum settings, both echo switches and the
// descriptions while the listener thread decodes a stream of frames with
// them (clean under ThreadSanitizer).
TEST(Parser, SwitchesFlipWhileFramesArrive)
{
    const uint16_t seed = kel::crcSeed.load();
    const bool crcOn = kel::crcEnabled.load();
    LogCapture out;
    kt9test::LiveLink link;
    ASSERT_TRUE(link.connected());
    kel::DevModel model;
    DevParser parser(&model);
    kel::DevHeaderParser header(&model);
    kel::DevAckID ack;
    link.channel.addListener(&ack);
    link.channel.addListener(&parser);
    link.channel.addListener(&header);
    kt9test::Files files;
    const QString small = files.write("small.txt", "id 0x2A6\nint8u r r\nint32u s a\n");
    const QString large = files.write("large.txt", manyFields(0).replace("0x0300", "0x2A6") +
                                                       "int8u r r\nint32u s a\nint32u s b\nint64u s c\n");
    kel::DevConsole console;
    console.registerContexts(nullptr, &parser, &model, nullptr);
    console.setDevIo(&link.channel);

    link.sim().stream(0x02A6, 20, 3000);
    std::thread flipper([&] {
        for (int i = 0; i < 200 && link.sim().streaming(); ++i) {
            console.execute(i % 2 ? "addparser " + small : "addparser " + large);
            console.execute(i % 2 ? "echoparser on" : "echoparser off");
            console.execute(i % 2 ? "ioecho on" : "ioecho off");
            console.execute(i % 3 ? "setcrc 0x12" : "setcrc 0x77");
            console.execute(i % 5 ? "enablecrc on" : "enablecrc off");
            console.execute("getcrc");
        }
        console.execute("setcrc 0x12");
        console.execute("enablecrc on");
    });
    flipper.join();
    EXPECT_TRUE(waitFor([&] { return !link.sim().streaming(); }, 30000));
    // On a busy machine the stream may have ended while only the long
    // description (longer than these frames) was in place: after all the
    // flipping, a few frames under the short one must still be decoded.
    ASSERT_TRUE(console.execute("addparser " + small));
    link.sim().stream(0x02A6, 20, 5);
    EXPECT_TRUE(waitFor([&] { return model.findValue("s", "a").has_value(); }, 30000));
    EXPECT_EQ(model.findValue("header", "ackid")->as<uint16_t>(), 0x02A6);

    link.channel.close();
    link.channel.removeListener(&header);
    link.channel.removeListener(&parser);
    link.channel.removeListener(&ack);
    kel::crcSeed.store(seed);
    kel::crcEnabled.store(crcOn);
}

// The console's tools register themselves while they are constructed; the
// parser is a listener first, so the registration once cast the half-built
// object to a type it was not yet (found by the description fuzzer under
// UBSan).
TEST(Parser, IsTheProgramInstanceWhileItLives)
{
    {
        kel::DevModel model;
        DevParser parser(&model);
        kel::DevHeaderParser header(&model);
        EXPECT_EQ(DevParser::instance(), &parser);
        EXPECT_EQ(kel::DevHeaderParser::instance(), &header);
        EXPECT_EQ(static_cast<kel::DevListener*>(DevParser::instance()), static_cast<kel::DevListener*>(&parser));
    }
    EXPECT_EQ(DevParser::instance(), nullptr);
    EXPECT_EQ(kel::DevHeaderParser::instance(), nullptr);
}
