#pragma once
// The baseline that device benchmarks divide by: one round trip of a frame
// through a raw pseudo-terminal to an echoing peer and back, measured in the
// same run, so figures from a shared, noisy machine stay comparable.

#include <cstddef>

namespace kt9bench {

struct RoundTrip {
    double meanNs = 0; ///< wall time per round trip
    double cpuNs = 0;  ///< CPU time of the calling thread per round trip
    size_t samples = 0;
};

/// Sends `frameSize` bytes through a pty to an echo thread and reads them
/// back, `iterations` times. Returns zeros when no pty can be opened.
RoundTrip measurePtyRoundTrip(size_t frameSize = 51, size_t iterations = 2000);

} // namespace kt9bench
