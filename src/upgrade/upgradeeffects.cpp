/*
 * Binds the upgrade effects to the program: the work state goes to the model, the echo goes to the
 * logger when there is one, and closing the port closes the channel.
 */
#include "upgrade/upgradeeffects.h"

#include "config/qappmodel.h"
#include "link/devio.h"
#include "protocol/devackid.h"

namespace kel {

namespace {

class ProgramEffects : public UpgradeEffects {
public:
    ProgramEffects(qAppModel& model, DevAckID* ackLogger, DevIo& channel)
        : m_model(model), m_ackLogger(ackLogger), m_channel(channel)
    {}
    void setWorkState(int state) override { m_model.setWorkState(state); }
    void setAckEcho(bool on) override
    {
        // With a null logger, echo changes are dropped.
        if (m_ackLogger)
            m_ackLogger->setEcho(on);
    }
    void closePort() override { m_channel.close(); }

private:
    qAppModel& m_model;
    DevAckID* m_ackLogger;
    DevIo& m_channel;
};

} // namespace

// The object keeps references to model and channel, so both must outlive it.
std::unique_ptr<UpgradeEffects> programUpgradeEffects(qAppModel& model, DevAckID* ackLogger, DevIo& channel)
{
    return std::make_unique<ProgramEffects>(model, ackLogger, channel);
}

} // namespace kel
