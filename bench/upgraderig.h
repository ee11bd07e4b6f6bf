#pragma once
// One flash of an image into the simulated gimbal over a pty, driven by the
// real engine and channel with the Qt event loop of the calling thread, for
// the upgrade benchmark and the long reliability run.

#include "link/simpledevio.h"
#include "sim/handlers_flash.h"
#include "sim/simulator.h"
#include "upgrade/devupgrade.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kt9bench {

struct FlashRun {
    bool finished = false;  ///< the engine ended within the time-out
    bool success = false;   ///< the engine reported success
    bool identical = false; ///< the device holds exactly the image
    double wholeMs = 0;     ///< start operation to the engine's end
    double phaseMs = 0;     ///< first data packet to end packet, at the device
    uint64_t duplicates = 0;
};

class UpgradeRig {
public:
    UpgradeRig(const kt9sim::Options& options, int tickMs);
    ~UpgradeRig();
    bool ready() const { return m_ready; }
    kt9sim::Simulator& sim() { return *m_sim; }

    /// Writes `image` to a temporary file and flashes it with upgradeMc, the
    /// device starting in its application (so the entry phase runs too).
    FlashRun flashMc(const std::vector<uint8_t>& image, int timeoutMs);

private:
    std::unique_ptr<kt9sim::Simulator> m_sim;
    std::shared_ptr<kt9sim::FlashDevice> m_flash;
    kel::SimpleDevIo m_channel;
    std::unique_ptr<kel::DevUpgrade> m_engine;
    std::string m_imagePath;
    bool m_ready = false;
};

} // namespace kt9bench
