// kt9-frame: build, decode and scan KT9 frames for bench work and captures.
#include "codec/framecodec.h"
#include "codec/framedescribe.h"
#include "codec/framestream.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

using namespace kel;

namespace {

void usage(FILE* to)
{
    // Printed to standard output for --help, and to standard error when the arguments are wrong.
    fprintf(to, "usage: kt9-frame [--crc-seed N] [--no-crc] COMMAND ...\n"
                "commands:\n"
                "  build ID [PAYLOAD_HEX]  print the complete frame as hex bytes\n"
                "  decode [FILE]           read iodump.txt lines (\"R:    \"/\"W:    \") or hex from\n"
                "                          FILE (standard input when none or \"-\"), print one\n"
                "                          line per frame: direction, id, length, ok|crc-error\n"
                "  scan FILE               decode a raw binary capture; the last line is\n"
                "                          frames=N crc_errors=M dropped_bytes=K\n"
                "options:\n"
                "  --crc-seed N            checksum seed (default 0x0012)\n"
                "  --no-crc                build without a checksum / decode without checking it\n"
                "  --help                  show this text\n");
}

// strtoul with base 0 takes decimal, 0x-prefixed hex or 0-prefixed octal; the text is refused when
// it is empty, has trailing characters, overflows (errno set) or exceeds max. For example, "0x12"
// gives 18, and "12ab" fails because end stops at 'a'.
bool parseNumber(const char* text, unsigned long max, unsigned long& value)
{
    char* end = nullptr;
    errno = 0;
    value = strtoul(text, &end, 0);
    return errno == 0 && end && *end == '\0' && end != text && value <= max;
}

void printHex(const uint8_t* data, size_t n)
{
    // Two uppercase digits per byte, with a space only between bytes: {0x01, 0xAB} prints "01 AB".
    // No bytes prints just the newline.
    for (size_t i = 0; i < n; ++i)
        printf(i ? " %02X" : "%02X", data[i]);
    printf("\n");
}

// argv starts at the id operand, because main passes the arguments after the command word.
int build(int argc, char** argv, uint16_t seed, bool useCrc)
{
    unsigned long id = 0;
    if (argc < 1 || !parseNumber(argv[0], 0xFFFF, id)) {
        fprintf(stderr, "kt9-frame: build needs a command id from 0 to 0xFFFF\n");
        return 2;
    }
    std::vector<uint8_t> payload;
    // Every operand after the id is parsed into the same payload vector.
    for (int i = 1; i < argc; ++i) {
        if (!parseHexBytes(argv[i], payload)) {
            fprintf(stderr, "kt9-frame: payload is not hex: %s\n", argv[i]);
            return 2;
        }
    }
    std::vector<uint8_t> frame = makeFrame(static_cast<uint16_t>(id), payload.data(), static_cast<int>(payload.size()));
    // An empty frame from makeFrame means the payload is too large. The limit reported is the
    // largest frame minus the bare frame's size.
    if (frame.empty()) {
        fprintf(stderr, "kt9-frame: payload of %zu bytes exceeds the largest frame (%d)\n", payload.size(),
                kMaxFrameSize - kBareFrameSize);
        return 2;
    }
    // The checksum is filled after the frame is built, and only when checksums are on.
    if (useCrc)
        fillChecksumWith(frame.data(), static_cast<int>(frame.size()), seed);
    printHex(frame.data(), frame.size());
    return 0;
}

int decode(std::istream& in, uint16_t seed, bool useCrc)
{
    // The codec's seed and on/off switch are globals rather than arguments, so they are set before
    // any frame is described.
    crcSeed = seed;
    crcEnabled = useCrc;
    std::string line;
    int lineNo = 0, bad = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        // Removes the carriage return left by CRLF line endings so those lines still parse as hex.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::string dir = "-";
        std::string body = line;
        // An "R:" or "W:" prefix gives the direction and leaves the rest as hex. For example, "W:
        // AA 55" gives dir "W" and body "    AA 55"; a line without a prefix keeps "-" and all its
        // text.
        if (line.size() >= 2 && (line[0] == 'R' || line[0] == 'W') && line[1] == ':') {
            dir = line.substr(0, 1);
            body = line.substr(2);
        }
        std::vector<uint8_t> bytes;
        if (!parseHexBytes(body, bytes)) {
            fprintf(stderr, "kt9-frame: line %d: not hex, skipped\n", lineNo);
            ++bad;
            continue;
        }
        // Lines that yield no bytes are skipped and are not counted as bad.
        if (bytes.empty())
            continue;
        std::vector<std::string> described;
        if (describeFrames(dir, bytes.data(), bytes.size(), described) == 0) {
            fprintf(stderr, "kt9-frame: line %d: no complete frame\n", lineNo);
            ++bad;
        }
        for (const std::string& d : described)
            printf("%s\n", d.c_str());
    }
    // All lines are read even after failures; any bad line makes the exit code 1.
    return bad ? 1 : 0;
}

int scan(const char* path, uint16_t seed, bool useCrc)
{
    FILE* f = fopen(path, "rb");
    if (!f) {
        fprintf(stderr, "kt9-frame: cannot open %s: %s\n", path, strerror(errno));
        return 2;
    }
    crcSeed = seed;
    crcEnabled = useCrc;
    FrameStream stream(false);
    std::vector<uint8_t> chunk(64 * 1024);
    unsigned long long total = 0, good = 0, frames = 0, crcErrors = 0;
    size_t n;
    // The file is read in 64 KiB chunks; the stream keeps unfinished bytes across chunk
    // boundaries, and each chunk is drained until the stream asks for more.
    while ((n = fread(chunk.data(), 1, chunk.size(), f)) > 0) {
        total += n;
        stream.append(chunk.data(), n);
        for (;;) {
            const FrameStream::Step step = stream.next();
            if (step.kind == FrameStream::Kind::NeedMore)
                break;
            if (step.kind == FrameStream::Kind::Frame) {
                ++frames;
                // Only accepted frames count as good bytes, each with its lead-in and frame
                // length. Checksum-error frames, noise and an incomplete tail at end of file all
                // fall into dropped_bytes. For example, 100 bytes holding two good 20-byte frames
                // report 60 dropped.
                good += static_cast<unsigned long long>(kLeadInSize + frameLength(step.frame));
            } else if (step.kind == FrameStream::Kind::ChecksumError) {
                ++crcErrors;
            }
        }
    }
    // fread returns 0 both at end of file and on error, so ferror tells them apart after the loop.
    const bool failed = ferror(f);
    fclose(f);
    if (failed) {
        fprintf(stderr, "kt9-frame: read error on %s\n", path);
        return 2;
    }
    printf("frames=%llu crc_errors=%llu dropped_bytes=%llu\n", frames, crcErrors, total - good);
    return 0;
}

} // namespace

// Options may come before or after the command; anything not starting with "--" (including a lone
// "-") is kept as an operand. Exit code 2 means bad usage or an unopenable file.
int main(int argc, char** argv)
{
    uint16_t seed = kDefaultCrcSeed;
    bool useCrc = true;
    std::vector<char*> args;
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--crc-seed")) {
            unsigned long v = 0;
            if (i + 1 >= argc || !parseNumber(argv[i + 1], 0xFFFF, v)) {
                fprintf(stderr, "kt9-frame: --crc-seed needs a value from 0 to 0xFFFF\n");
                return 2;
            }
            seed = static_cast<uint16_t>(v);
            // Skips the value just consumed.
            ++i;
        } else if (!strcmp(argv[i], "--no-crc")) {
            useCrc = false;
        } else if (!strcmp(argv[i], "--help") || !strcmp(argv[i], "-h")) {
            usage(stdout);
            return 0;
        } else if (!strcmp(argv[i], "--seed")) {
            // Renamed so that it cannot be mistaken for kt9-sim's --seed,
            // which seeds the fault layer's random choices.
            fprintf(stderr, "kt9-frame: --seed is now --crc-seed\n");
            return 2;
        } else if (argv[i][0] == '-' && argv[i][1] == '-') {
            fprintf(stderr, "kt9-frame: unknown option %s\n", argv[i]);
            usage(stderr);
            return 2;
        } else {
            args.push_back(argv[i]);
        }
    }
    if (args.empty()) {
        usage(stderr);
        return 2;
    }
    const std::string cmd = args[0];
    const size_t operands = args.size() - 1;
    if (cmd == "build")
        return build(static_cast<int>(operands), args.data() + 1, seed, useCrc);
    if (cmd == "decode") {
        if (operands > 1) {
            fprintf(stderr, "kt9-frame: decode reads one FILE at most\n");
            return 2;
        }
        // With no operand, or "-", decode reads standard input.
        if (operands == 0 || !strcmp(args[1], "-"))
            return decode(std::cin, seed, useCrc);
        std::ifstream file(args[1], std::ios::binary);
        if (!file) {
            fprintf(stderr, "kt9-frame: cannot open %s: %s\n", args[1], strerror(errno));
            return 2;
        }
        return decode(file, seed, useCrc);
    }
    if (cmd == "scan") {
        if (operands != 1) {
            fprintf(stderr, "kt9-frame: scan needs one FILE\n");
            return 2;
        }
        return scan(args[1], seed, useCrc);
    }
    fprintf(stderr, "kt9-frame: unknown command '%s'\n", cmd.c_str());
    usage(stderr);
    return 2;
}
