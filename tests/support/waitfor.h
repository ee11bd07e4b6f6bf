#pragma once
#include <functional>

namespace kt9test {

/// Runs the Qt event loop until `condition` holds or `timeoutMs` passes.
/// Returns the final value of the condition. Never a bare sleep.
bool waitFor(const std::function<bool()>& condition, int timeoutMs = 3000);

/// Runs the event loop for about `ms` milliseconds (to show that something
/// does NOT happen). Keep it short.
void pumpEvents(int ms);

} // namespace kt9test
