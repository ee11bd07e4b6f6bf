// The stream decoder on a file, so that md5sum can read the very same bytes
// as the reference: both read the file (from the page cache) and do their
// work on every byte.
//
//   bench_decode_file --write FILE MIB   writes a mixed stream of good and
//                                        damaged frames of about MIB MiB
//   bench_decode_file FILE [RUNS]        decodes it RUNS times (default 5)
//
// Prints one figure a line: the bytes, the frames found and the fastest run's
// seconds and MB/s (the fastest, as md5sum's is taken: on a shared machine the
// others measure the neighbours).
#include "codec/framestream.h"
#include "support/streamgen.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

int writeStream(const char* path, long mib)
{
    if (mib <= 0) {
        std::fprintf(stderr, "the size must be a positive number of MiB\n");
        return 2;
    }
    const std::vector<uint8_t> data = kt9test::mixedStream(size_t(mib) << 20, 9);
    FILE* out = std::fopen(path, "wb");
    if (!out) {
        std::fprintf(stderr, "cannot write %s: %s\n", path, std::strerror(errno));
        return 1;
    }
    const bool ok = std::fwrite(data.data(), 1, data.size(), out) == data.size();
    if (std::fclose(out) != 0 || !ok) {
        std::fprintf(stderr, "cannot write %s\n", path);
        return 1;
    }
    return 0;
}

// Reads as the serial channel would be fed, in the read sizes md5sum uses.
bool decodeFile(const char* path, size_t& bytes, size_t& frames)
{
    const int fd = open(path, O_RDONLY);
    if (fd < 0)
        return false;
    kel::FrameStream stream(false);
    std::vector<uint8_t> buffer(32 * 1024);
    bytes = 0;
    frames = 0;
    for (;;) {
        const ssize_t got = read(fd, buffer.data(), buffer.size());
        if (got <= 0) {
            close(fd);
            return got == 0;
        }
        bytes += size_t(got);
        stream.append(buffer.data(), size_t(got));
        for (;;) {
            const kel::FrameStream::Step step = stream.next();
            if (step.kind == kel::FrameStream::Kind::NeedMore)
                break;
            frames += step.kind == kel::FrameStream::Kind::Frame;
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && !std::strcmp(argv[1], "--write"))
        return writeStream(argv[2], std::atol(argv[3]));
    if (argc < 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: bench_decode_file --write FILE MIB | bench_decode_file FILE [RUNS]\n");
        return 2;
    }
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    double best = 0;
    size_t bytes = 0;
    size_t frames = 0;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (!decodeFile(argv[1], bytes, frames)) {
            std::fprintf(stderr, "cannot read %s: %s\n", argv[1], std::strerror(errno));
            return 1;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (i == 0 || seconds < best)
            best = seconds;
    }
    std::printf("bytes %zu\nframes %zu\nseconds %.6f\nmb_per_s %.1f\n", bytes, frames, best,
                best > 0 ? double(bytes) / best / 1e6 : 0.0);
    return 0;
}
