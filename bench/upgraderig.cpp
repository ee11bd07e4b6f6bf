#include "upgraderig.h"

#include "config/qappmodel.h"
#include "upgrade/upgradeeffects.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>

#include <cstdio>
#include <unistd.h>

namespace kt9bench {

namespace {

// Runs the engine's timer and queued calls; the sleep leaves the two cores
// to the listener and simulator threads that do the work.
void pump()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QThread::usleep(500);
}

} // namespace

UpgradeRig::UpgradeRig(const kt9sim::Options& options, int tickMs) : m_sim(std::make_unique<kt9sim::Simulator>(options))
{
    m_flash = kt9sim::installFlashHandlers(*m_sim);
    std::string error;
    if (!m_sim->start(&error)) {
        std::fprintf(stderr, "simulator: %s\n", error.c_str());
        return;
    }
    m_engine = std::make_unique<kel::DevUpgrade>();
    // The program's effects, so the engine closes the port at the end as it does there.
    m_engine->setEffects(kel::programUpgradeEffects(qAppModel::instance(), nullptr, m_channel));
    m_engine->setTickIntervalMs(tickMs);
    m_channel.addListener(m_engine.get());
    m_channel.onPortArrived(m_sim->portPath());
    m_imagePath = QDir::temp().filePath(QStringLiteral("kt9-bench-%1.bin").arg(::getpid())).toStdString();
    m_ready = m_channel.isOpen();
}

UpgradeRig::~UpgradeRig()
{
    m_engine.reset();
    m_channel.close();
    m_sim->stop();
    std::remove(m_imagePath.c_str());
}

FlashRun UpgradeRig::flashMc(const std::vector<uint8_t>& image, int timeoutMs)
{
    FlashRun run;
    if (!m_ready)
        return run;
    std::FILE* file = std::fopen(m_imagePath.c_str(), "wb");
    if (!file)
        return run;
    std::fwrite(image.data(), 1, image.size(), file);
    std::fclose(file);
    if (!m_channel.isOpen())
        m_channel.reopen();
    m_flash->powerCycle();
    const uint64_t duplicatesBefore = m_flash->duplicatePackets();

    QElapsedTimer clock;
    clock.start();
    m_engine->upgradeMc(QString::fromStdString(m_imagePath));
    while (clock.elapsed() < timeoutMs && !(m_engine->isIdle() && !m_engine->isUpgrading()))
        pump();
    run.wholeMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    run.finished = m_engine->isIdle() && !m_engine->isUpgrading();
    run.success = run.finished && m_engine->result() == 1;
    // Crossing acknowledgements can let the engine count the end before the
    // device has answered it; give the device a moment to catch up.
    QElapsedTimer settle;
    settle.start();
    while (run.success && m_flash->image(1) != image && settle.elapsed() < 1000)
        pump();
    run.identical = m_flash->image(1) == image;
    const auto timing = m_flash->timing();
    run.phaseMs = std::chrono::duration<double, std::milli>(timing.end - timing.firstData).count();
    run.duplicates = m_flash->duplicatePackets() - duplicatesBefore;
    // The engine closes the port on its next tick.
    QElapsedTimer closing;
    closing.start();
    while (m_channel.isOpen() && closing.elapsed() < 5000)
        pump();
    return run;
}

} // namespace kt9bench
