#pragma once
// The program logs a line for every input it rejects. Inside a fuzzer that
// line costs more than the input and buries the fuzzer's own report, so every
// target swallows the output; the lines are still formatted, so their
// arguments stay under the sanitizers' eyes.

#include "debug/log.h"

namespace kt9fuzz {

class DiscardSink : public kel::LogSink {
public:
    void write(const char*, size_t) override {}
};

inline void silenceLogs()
{
    static DiscardSink sink;
    kel::setLogSink(&sink);
}

} // namespace kt9fuzz
