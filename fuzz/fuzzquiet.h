#pragma once
// The readers print a line for every refused line or field; at a few
// thousand inputs a second that output would be all the fuzzer does.

#include "debug/log.h"

#include <cstddef>

namespace kt9fuzz {

class DiscardSink : public kel::LogSink {
public:
    void write(const char*, size_t) override {}
};

/// Lines below the error level are skipped before they are formatted; the
/// error lines that remain go nowhere.
inline void silenceLog()
{
    static DiscardSink sink;
    kel::setLogScope(kel::LogScope::ErrorsOnly);
    kel::setLogSink(&sink);
}

} // namespace kt9fuzz
