#pragma once
// Waiting in a benchmark the way the program's GUI thread waits: asleep in
// the event loop until an event or a wake-up comes. A loop that polls instead
// keeps one core busy, and on a two-core machine the kernel's pty worker and
// the listener thread then wait for a scheduler tick (4 ms) before they run,
// which the figure would charge to the program.

#include <QDeadlineTimer>

#include <functional>

namespace kt9bench {

/// Runs the event loop until `done()` holds or `deadline` passes; returns the
/// number of passes through the loop (a handful when it slept).
int waitAsleep(const std::function<bool()>& done, QDeadlineTimer deadline);

} // namespace kt9bench
