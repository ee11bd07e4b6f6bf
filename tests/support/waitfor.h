#pragma once
#include <functional>

class QObject;

namespace kt9test {

/// Runs the Qt event loop until `condition` holds or `timeoutMs` passes.
/// Returns the final value of the condition. Never a bare sleep.
bool waitFor(const std::function<bool()>& condition, int timeoutMs = 3000);

/// Waits until every event posted to `receiver`'s thread before this call
/// has been delivered (a queued signal, a queued call): a call queued now
/// runs after them, since posted events keep their order. To show that a
/// queued call made earlier did, or did not, do something. `receiver`
/// lives on the calling thread.
bool waitForQueued(QObject& receiver, int timeoutMs = 3000);

} // namespace kt9test
