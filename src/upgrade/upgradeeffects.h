#pragma once
// What an upgrade changes outside the engine. The engine announces these
// and start-up decides where they land, so the engine needs neither the
// application model nor the acknowledgement logger nor the port itself.
//
// The engine calls them outside its lock, on the thread that caused them:
// the start operation's, the serial listener's (inside the channel's
// ioLock) or the timer's. Per step: echo first, then work state, and the
// port closes last, on the tick after the upgrade ended.

#include <memory>

class qAppModel;

namespace kel {

class DevAckID;
class DevIo;

class UpgradeEffects {
public:
    virtual ~UpgradeEffects() = default;
    /// qAppModel::kWorkUpgrading while an upgrade runs, kWorkIdle after.
    virtual void setWorkState(int state) = 0;
    /// Off while a loader answers every packet: a line each would flood the log.
    virtual void setAckEcho(bool on) = 0;
    /// The upgrade has ended; the user power-cycles the device next.
    virtual void closePort() = 0;
};

/// The program's effects: `model`'s work state, `ackLogger`'s echo (none
/// when it is null) and closing `channel`.
std::unique_ptr<UpgradeEffects> programUpgradeEffects(qAppModel& model, DevAckID* ackLogger, DevIo& channel);

} // namespace kel
