/*
 * Runs the gimbal's two calibration procedures as command handlers on a Simulator. All handlers
 * share one mutex-guarded CaliState. The range record steps Idle, RollLeft, RollRight, TiltUp,
 * TiltDown and back to Idle, one command per limit, and ignores a command that does not match the
 * current step, without replying. The rotating calibration cycles Idle, Rotating, Finished and
 * Idle on repeated presses, and a delayed timer moves it from Rotating to Finished.
 * parseCaliOption fills the CaliProfile from the command line before installCaliHandlers copies it
 * into the state.
 */
#include "handlers_cali.h"

#include "codec/commandids.h"

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

namespace kt9sim {

namespace cmd = kel::cmd;
namespace cali = kel::cali;

// Help entries for exactly the three options that parseCaliOption accepts.
const HelpLine kCaliHelp[] = {
    {"--cali-not-enough",
     "refuse every range limit once before recording\nit (range record 0x02D4/0x02D6/0x02D0/0x02D2)"},
    {"--cali-rotate-ms MS", "the rotating calibration (0x02A8) finishes MS\nafter its start (default 3000)"},
    {"--cali-step-ms MS", "an axis is reported finished MS after its last\nlimit (default 400)"},
};
const int kCaliHelpCount = static_cast<int>(sizeof kCaliHelp / sizeof kCaliHelp[0]);

namespace {

enum class Range { Idle, RollLeft, RollRight, TiltUp, TiltDown };
enum class Rotate { Idle, Rotating, Finished };

// Shared through a shared_ptr by every handler and timer of one installation; every field is read
// and written only while holding lock, because timers run apart from the command handlers.
struct CaliState {
    std::mutex lock;
    CaliProfile profile;
    Range range = Range::Idle;
    bool refused = false; // the limit of the current step was refused once
    Rotate rotate = Rotate::Idle;
    uint64_t rotateRun = 0; // tells a late timer of an older run apart
};

// Wraps a type and status code in a CaliReport and sends it as a CaliStatus reply with 0 as its
// second argument.
void report(Replier& out, uint8_t type, uint8_t code)
{
    kel::CaliReport r;
    r.type = type;
    r.code = code;
    out.reply(cmd::CaliStatus, 0, kel::encodeCaliReport(r));
}

// One limit of the range record: refused once when the profile says so,
// then recorded and the procedure moves on.
bool recordLimit(CaliState& s, Replier& out, uint8_t notEnough, uint8_t recorded, Range next)
{
    // With notEnoughFirst set, each limit takes two commands: the first sets refused and answers
    // "not enough", the second clears it, records the limit and advances. Without the flag, every
    // call records at once.
    if (s.profile.notEnoughFirst && !s.refused) {
        s.refused = true;
        report(out, kCaliTypeRange, notEnough);
        return false;
    }
    s.refused = false;
    s.range = next;
    report(out, kCaliTypeRange, recorded);
    return true;
}

// Accepts only a non-empty decimal number from 0 to 600000. For example, "3000" gives 3000, while
// "30ms" fails because end stops at 'm'. A leading '-' is rejected before strtoul, which would
// otherwise wrap it to a huge value.
bool parseMs(const char* text, int& out)
{
    if (!text || !*text || *text == '-')
        return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (errno != 0 || *end != '\0' || value > 600000)
        return false;
    out = static_cast<int>(value);
    return true;
}

} // namespace

void installCaliHandlers(Simulator& sim, const CaliProfile& profile)
{
    // Heap-allocated so the state outlives this function; the lambdas below keep it alive.
    auto state = std::make_shared<CaliState>();
    state->profile = profile;

    // "Start Rec" and "Roll left" are the same command: it starts a record
    // when none runs and records the left limit while one waits for it.
    sim.on(cmd::CaliRangeRecord, [state](const Request&, Replier& out) {
        std::lock_guard<std::mutex> lock(state->lock);
        CaliState& s = *state;
        // In any step other than Idle and RollLeft this command does nothing and sends no reply.
        if (s.range == Range::RollLeft) {
            recordLimit(s, out, cali::kRollLeftNotEnough, cali::kRollLeftRecorded, Range::RollRight);
        } else if (s.range == Range::Idle) {
            s.range = Range::RollLeft;
            s.refused = false;
            report(out, kCaliTypeRange, cali::kRangeStarted);
        }
    });
    // sim is captured by reference, so this handler relies on the Simulator still existing
    // whenever it runs.
    sim.on(cmd::CaliStep2D6, [&sim, state](const Request&, Replier& out) {
        std::lock_guard<std::mutex> lock(state->lock);
        if (state->range != Range::RollRight)
            return;
        // The roll-finished report is scheduled only once the right limit is actually recorded,
        // not on a refusal. Its timer neither reads nor checks the state.
        if (recordLimit(*state, out, cali::kRollRightNotEnough, cali::kRollRightRecorded, Range::TiltUp))
            sim.after(state->profile.stepMs,
                      [](Replier& later) { report(later, kCaliTypeRange, cali::kRollFinished); });
    });
    sim.on(cmd::CaliStep2D0, [state](const Request&, Replier& out) {
        std::lock_guard<std::mutex> lock(state->lock);
        if (state->range == Range::TiltUp)
            recordLimit(*state, out, cali::kTiltUpNotEnough, cali::kTiltUpRecorded, Range::TiltDown);
    });
    sim.on(cmd::CaliStep2D2, [&sim, state](const Request&, Replier& out) {
        std::lock_guard<std::mutex> lock(state->lock);
        if (state->range != Range::TiltDown)
            return;
        // Recording the lower tilt limit returns the record to Idle, so the next CaliRangeRecord
        // starts a new record.
        if (recordLimit(*state, out, cali::kTiltDownNotEnough, cali::kTiltDownRecorded, Range::Idle))
            sim.after(state->profile.stepMs,
                      [](Replier& later) { report(later, kCaliTypeRange, cali::kTiltFinished); });
    });

    sim.on(cmd::CaliRotate, [&sim, state](const Request&, Replier& out) {
        std::lock_guard<std::mutex> lock(state->lock);
        CaliState& s = *state;
        switch (s.rotate) {
        case Rotate::Rotating:
            // Still turning: the same status again.
            report(out, kCaliTypeRotate, cali::kRotateStarted);
            break;
        case Rotate::Finished:
            s.rotate = Rotate::Idle;
            report(out, kCaliTypeRotate, cali::kRotateSaved);
            break;
        case Rotate::Idle: {
            s.rotate = Rotate::Rotating;
            // Each start gets a new run number. The timer acts only if its run is still the latest
            // one and the state is still Rotating.
            const uint64_t run = ++s.rotateRun;
            report(out, kCaliTypeRotate, cali::kRotateStarted);
            sim.after(s.profile.rotateMs, [state, run](Replier& later) {
                std::lock_guard<std::mutex> guard(state->lock);
                if (state->rotateRun != run || state->rotate != Rotate::Rotating)
                    return;
                state->rotate = Rotate::Finished;
                report(later, kCaliTypeRotate, cali::kRotateDone);
            });
            break;
        }
        }
    });
}

// Returns 1 when the argument is one of ours, -1 with error set when its value is bad, and 0 when
// it is not ours. For "--cali-step-ms 250", stepMs becomes 250 and i is advanced past the value.
int parseCaliOption(int argc, char** argv, int& i, CaliProfile& p, std::string& error)
{
    const std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (arg == "--cali-not-enough") {
        p.notEnoughFirst = true;
        return 1;
    }
    if (arg == "--cali-rotate-ms" || arg == "--cali-step-ms") {
        // The option name selects which field receives the value. A missing value arrives as null,
        // which parseMs rejects.
        if (!parseMs(value, arg == "--cali-rotate-ms" ? p.rotateMs : p.stepMs)) {
            error = arg + " needs milliseconds from 0 to 600000";
            return -1;
        }
        ++i;
        return 1;
    }
    return 0;
}

} // namespace kt9sim
