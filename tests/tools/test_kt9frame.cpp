#include "codec/framecodec.h"
#include "support/temphome.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

namespace {

struct ToolRun {
    int exitCode;
    QString out;
    QString err;
};

ToolRun kt9frame(const QStringList& args, const QByteArray& input = {})
{
    QProcess p;
    p.start(KT9_FRAME_BIN, args);
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(10000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

} // namespace

TEST(Kt9Frame, BuildPrintsTheWireBytes)
{
    struct Case {
        QStringList args;
        QString out;
    };
    const Case cases[] = {
        {{"build", "0x0101"},
         "55 AA 55 AA 1E 00 01 00 00 01 01 00 80 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 E4 48\n"},
        {{"build", "--no-crc", "0x0101"},
         "55 AA 55 AA 1E 00 01 00 00 01 01 00 80 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const ToolRun r = kt9frame(c.args);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, c.out);
    }
    // A payload lands after the header and changes the length field.
    const ToolRun withPayload = kt9frame({"build", "0x0FB1", "01 00"});
    EXPECT_TRUE(withPayload.out.startsWith("55 AA 55 AA 20 00 01 00 00 B1 0F 00 80")) << withPayload.out.toStdString();
    EXPECT_EQ(withPayload.out.split(' ').size(), 36);

    EXPECT_EQ(kt9frame({"build", "0x10000"}).exitCode, 2);
    EXPECT_EQ(kt9frame({"build", "1", "zz"}).exitCode, 2);
}

TEST(Kt9Frame, DecodeReadsDumpLinesAndPlainHex)
{
    const QString w = kt9frame({"build", "0x0101"}).out.trimmed();
    // A received frame is dumped from its length field on; damage its checksum.
    QString r = kt9frame({"build", "0x0102", "00"}).out.trimmed().mid(12);
    r.replace(r.size() - 2, 2, r.endsWith("00") ? "01" : "00");
    const QByteArray input = ("W:    " + w + " \r\nR:    " + r + " \r\n" + w + "\nnot hex\n").toUtf8();
    const ToolRun run = kt9frame({"decode"}, input);
    EXPECT_EQ(run.out, "W 0x0101 30 ok\nR 0x0102 31 crc-error\n- 0x0101 30 ok\n");
    EXPECT_TRUE(run.err.contains("line 4")) << run.err.toStdString();
    EXPECT_EQ(run.exitCode, 1);
}

TEST(Kt9Frame, ScanCountsFramesErrorsAndDrops)
{
    kt9test::TempHome home;
    std::vector<uint8_t> data;
    auto add = [&](std::vector<uint8_t> f, bool damage) {
        kel::fillChecksumWith(f.data(), static_cast<int>(f.size()), 0x0012);
        if (damage)
            f.back() ^= 1;
        data.insert(data.end(), f.begin(), f.end());
    };
    add(kel::makeFrame(0x0101), false);
    data.insert(data.end(), {1, 2, 3});
    add(kel::makeFrame(0x0102), false);
    add(kel::makeFrame(0x02A4, nullptr, 100), true);
    add(kel::makeFrame(0x0FB2), false);
    QFile f(home.file("capture.bin"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<qint64>(data.size()));
    f.close();

    const ToolRun run = kt9frame({"scan", f.fileName()});
    EXPECT_EQ(run.exitCode, 0);
    // The first frame is followed by stray bytes, so it is dropped with them.
    EXPECT_TRUE(run.out.endsWith("frames=2 crc_errors=1 dropped_bytes=171\n")) << run.out.toStdString();

    EXPECT_EQ(kt9frame({"scan", home.file("missing.bin")}).exitCode, 2);
}
