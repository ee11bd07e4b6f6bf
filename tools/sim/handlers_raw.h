#pragma once
// The bench commands 0x02E0 to 0x02E7 of the assistant's internal page. A
// real gimbal gives them whatever meaning its firmware of the day has; the
// simulated one just shows that each arrived: it answers with a frame of the
// same identifier whose data are that identifier, and reports a line.

#include "simulator.h"

#include <functional>
#include <string>

namespace kt9sim {

/// `report`, when set, gets one line per bench command, on the simulator thread.
void installRawHandlers(Simulator& sim, std::function<void(const std::string&)> report = {});

} // namespace kt9sim
