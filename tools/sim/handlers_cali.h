#pragma once
// The gimbal's own calibration procedures as the simulated gimbal runs them:
// the range record (roll left and right, then tilt up and down, each limit
// confirmed or refused) and the rotating calibration (started, finished a
// few seconds later, saved on a second press). Every step is answered with
// the status report 0x02A9: type, status code and six unused bytes.

#include "codec/replies/calistatus.h"
#include "simulator.h"
#include "usage.h"

#include <cstdint>
#include <string>

namespace kt9sim {

struct CaliProfile {
    /// Each limit of the range record is refused once ("not enough") before
    /// it is recorded.
    bool notEnoughFirst = false;
    /// The rotating calibration reports itself finished this long after it
    /// was started.
    int rotateMs = 3000;
    /// The end of an axis (roll, tilt) is reported this long after its last
    /// limit was recorded.
    int stepMs = 400;
};

/// Report types and codes.
constexpr uint8_t kCaliTypeRange = kel::cali::kTypeRange;
constexpr uint8_t kCaliTypeRotate = kel::cali::kTypeRotate;

void installCaliHandlers(Simulator& sim, const CaliProfile& profile);

/// kt9-sim's options for the profile; returns like parseProfileOption.
int parseCaliOption(int argc, char** argv, int& i, CaliProfile& profile, std::string& error);

extern const HelpLine kCaliHelp[];
extern const int kCaliHelpCount;

} // namespace kt9sim
