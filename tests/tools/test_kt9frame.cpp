/*
 * Runs the built kt9-frame tool as a child process and checks what it prints and how it exits. The
 * build, decode, scan and option cases all go through kt9frame(), which feeds optional standard
 * input and returns the exit code and both output streams. Expected output is either a literal hex
 * line or a line that an earlier build call produced. Frames for the scan case are made in-process
 * with kel::makeFrame and kel::fillChecksumWith, then written to a temporary file.
 */
#include "codec/framecodec.h"
#include "support/temphome.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

namespace {

// Exit code and decoded standard output and standard error of one finished tool run.
struct ToolRun {
    int exitCode;
    QString out;
    QString err;
};

// Runs the tool with args and waits at most 10 seconds for it to finish; the input is written even
// when empty.
ToolRun kt9frame(const QStringList& args, const QByteArray& input = {})
{
    QProcess p;
    p.start(KT9_FRAME_BIN, args);
    p.write(input);
    // Closing the write channel ends the tool's input, so decode with no FILE sees the end of
    // standard input instead of waiting for the timeout.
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
    // The two literal lines differ only in their last two bytes, so --no-crc leaves those bytes
    // zero and the rest is unchanged.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const ToolRun r = kt9frame(c.args);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, c.out);
    }
    // A payload lands after the header and changes the length field.
    const ToolRun withPayload = kt9frame({"build", "0x0FB1", "01 00"});
    EXPECT_TRUE(withPayload.out.startsWith("55 AA 55 AA 20 00 01 00 00 B1 0F 00 80")) << withPayload.out.toStdString();
    // The bare 0x0101 frame prints 34 tokens, and the two payload bytes make 36.
    EXPECT_EQ(withPayload.out.split(' ').size(), 36);

    // 0x10000 is one above the largest 16-bit id, and "zz" is not hex, so both are usage errors
    // with exit 2.
    EXPECT_EQ(kt9frame({"build", "0x10000"}).exitCode, 2);
    EXPECT_EQ(kt9frame({"build", "1", "zz"}).exitCode, 2);
}

TEST(Kt9Frame, DecodeReadsDumpLinesAndPlainHex)
{
    const QString w = kt9frame({"build", "0x0101"}).out.trimmed();
    // A received frame is dumped from its length field on; damage its checksum.
    QString r = kt9frame({"build", "0x0102", "00"}).out.trimmed().mid(12);
    // Whatever the last byte is, it is replaced by a different value, so the checksum is sure to
    // be wrong.
    r.replace(r.size() - 2, 2, r.endsWith("00") ? "01" : "00");
    // Four lines: a W dump and an R dump, each with a trailing space and CRLF, a plain hex line
    // printed with "-", and a fourth line that is not hex.
    const QByteArray input = ("W:    " + w + " \r\nR:    " + r + " \r\n" + w + "\nnot hex\n").toUtf8();
    const ToolRun run = kt9frame({"decode"}, input);
    // The third column grows from 30 to 31 for the frame with the one-byte payload.
    EXPECT_EQ(run.out, "W 0x0101 30 ok\nR 0x0102 31 crc-error\n- 0x0101 30 ok\n");
    EXPECT_TRUE(run.err.contains("line 4")) << run.err.toStdString();
    // One unreadable line is reported on standard error and gives exit 1, while the good lines are
    // still decoded.
    EXPECT_EQ(run.exitCode, 1);
}

TEST(Kt9Frame, ScanCountsFramesErrorsAndDrops)
{
    kt9test::TempHome home;
    std::vector<uint8_t> data;
    auto add = [&](std::vector<uint8_t> f, bool damage) {
        // Every frame gets its checksum with seed 0x0012. The expected counts hold only if scan,
        // run without --crc-seed, computes the same checksums.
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

TEST(Kt9Frame, DecodeReadsTheNamedFile)
{
    kt9test::TempHome home;
    const QString w = kt9frame({"build", "0x0101"}).out.trimmed();
    QFile f(home.file("iodump.txt"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(("W:    " + w + " \r\n").toUtf8());
    f.close();

    // Standard input holds something else: the file must be what is read.
    const ToolRun fromFile = kt9frame({"decode", f.fileName()}, "not hex\n");
    EXPECT_EQ(fromFile.out, "W 0x0101 30 ok\n");
    EXPECT_EQ(fromFile.exitCode, 0) << fromFile.err.toStdString();

    // "-" names standard input explicitly.
    const ToolRun fromStdin = kt9frame({"decode", "-"}, ("W:    " + w + "\n").toUtf8());
    EXPECT_EQ(fromStdin.out, "W 0x0101 30 ok\n");

    const ToolRun missing = kt9frame({"decode", home.file("missing.txt")});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_TRUE(missing.err.contains("missing.txt")) << missing.err.toStdString();
}

TEST(Kt9Frame, CommandLineMistakesSayWhatIsWrongAndExitTwo)
{
    struct Case {
        QStringList args;
        QString error; // the first line on standard error
        bool usage;    // followed by the usage text
    };
    const Case cases[] = {
        {{"frob"}, "kt9-frame: unknown command 'frob'", true},
        {{"--frob", "build", "1"}, "kt9-frame: unknown option --frob", true},
        {{"--seed", "3", "build", "1"}, "kt9-frame: --seed is now --crc-seed", false},
        {{"--crc-seed", "0x10000", "build", "1"}, "kt9-frame: --crc-seed needs a value from 0 to 0xFFFF", false},
        {{"scan"}, "kt9-frame: scan needs one FILE", false},
        {{"decode", "a", "b"}, "kt9-frame: decode reads one FILE at most", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const ToolRun r = kt9frame(c.args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.out.isEmpty());
        // Only the first line of standard error is compared. The usage text, when present, follows
        // it.
        EXPECT_EQ(r.err.section('\n', 0, 0), c.error);
        EXPECT_EQ(r.err.contains("usage: kt9-frame"), c.usage);
    }
}

TEST(Kt9Frame, CrcSeedChangesTheChecksum)
{
    const QString seeded = kt9frame({"--crc-seed", "0x0013", "build", "0x0101"}).out;
    const QString plain = kt9frame({"build", "0x0101"}).out;
    EXPECT_NE(seeded, plain);
    // Seven characters are the last two bytes with their spaces and the newline, " XX XX\n", which
    // is where the checksum sits.
    EXPECT_EQ(seeded.left(seeded.size() - 7), plain.left(plain.size() - 7)) << "only the checksum differs";
    // A frame built with one seed decodes clean with the same seed only.
    const QByteArray line = seeded.toUtf8();
    // The line has no W:/R: prefix, so it decodes with "-" as its direction.
    EXPECT_EQ(kt9frame({"--crc-seed", "0x0013", "decode"}, line).out, "- 0x0101 30 ok\n");
    EXPECT_EQ(kt9frame({"decode"}, line).out, "- 0x0101 30 crc-error\n");
}
