// The firmware updater dialog driving a 256 KiB main-controller flash into
// the simulated gimbal over a pty, with the product's 600 ms engine tick,
// the firmware answer and the download from a local HTTP server.
//
// The figure that matters is how long the GUI thread's event loop was kept
// from running while the dialog polled the engine: a 1 ms repeating timer
// records the largest gap between its ticks. The same timer alone, for as
// long, gives the gap of an idle loop on this machine in this run; the
// ratio of the two is the dialog's and the engine's own share. One figure a
// line.

#include "config/qappmodel.h"
#include "debug/log.h"
#include "link/simpledevio.h"
#include "online/datauploader.h"
#include "sim/handlers_flash.h"
#include "sim/simulator.h"
#include "support/httpfixture.h"
#include "ui/qupdater.h"
#include "upgrade/devupgrade.h"
#include "upgrade/upgradeeffects.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <random>
#include <string>

namespace {

constexpr size_t kImageBytes = 256 * 1024;
constexpr int kTimeoutMs = 120000;

class QuietLog : public kel::LogSink {
public:
    void write(const char*, size_t) override {}
};

// The largest gap between ticks of a 1 ms timer while `until` is false.
struct Gaps {
    double maxMs = 0;
    double meanMs = 0;
};

Gaps watchLoop(const std::function<bool()>& until, int timeoutMs)
{
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 worst = 0;
    qint64 ticks = 0;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        worst = std::max(worst, now - last);
        last = now;
        ++ticks;
    });
    clock.start();
    ticker.start();
    while (!until() && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    ticker.stop();
    Gaps g;
    g.maxMs = static_cast<double>(worst) / 1e6;
    g.meanMs = ticks > 0 ? static_cast<double>(clock.nsecsElapsed()) / 1e6 / static_cast<double>(ticks) : 0;
    return g;
}

std::string image()
{
    std::mt19937 rng(42);
    std::string bytes(kImageBytes, '\0');
    for (char& c : bytes)
        c = static_cast<char>(rng());
    return bytes;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QuietLog quiet;
    kel::setLogSink(&quiet);

    const std::string bytes = image();
    const std::string digest =
        QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Md5).toHex().toStdString();
    kt9test::HttpFixture server;
    server.on("/firmware", kt9test::HttpFixture::xml("<reply><latest><id>1</id><ver>9.9.9.9</ver><files><f0 checksum=\"" +
                                                     digest + "\" size=\"" + std::to_string(bytes.size()) +
                                                     "\">mc</f0></files></latest></reply>"));
    server.on("/download", kt9test::HttpFixture::Response{200, bytes, "application/octet-stream"});
    qAppModel& model = qAppModel::instance();
    model.setValue("ssid", QStringLiteral("bench"));
    model.setValue("series", QStringLiteral("KT9"));
    model.setValue("query_info_url", QString());
    model.setValue("firmware_update_server_url", server.url("/firmware"));
    model.setValue("firmware_download_server_url", server.url("/download"));

    kt9sim::Simulator sim{kt9sim::Options()};
    if (!sim.start()) {
        std::fprintf(stderr, "no pseudo-terminal\n");
        return 1;
    }
    auto flash = kt9sim::installFlashHandlers(sim);
    kel::SimpleDevIo channel;
    kel::DevUpgrade engine;
    engine.setEffects(kel::programUpgradeEffects(model, nullptr, channel));
    channel.addListener(&engine);
    channel.onPortArrived(sim.portPath());
    DataUploader uploader;

    bool told = false;
    bool success = false;
    qUpdater::Host host;
    host.connected = [] { return true; };
    qUpdater dialog(engine, uploader, host);
    qUpdater::Boxes boxes;
    boxes.ask = [](const QString&, const QString&) { return QMessageBox::Yes; };
    boxes.tell = [&](QMessageBox::Icon icon, const QString&, const QString&) {
        told = true;
        success = icon == QMessageBox::Information;
    };
    dialog.setBoxes(boxes);

    // The idle loop first, as long as a short flash would take.
    const Gaps idle = watchLoop([] { return false; }, 2000);

    QElapsedTimer phase;
    phase.start();
    dialog.setModuleId(1);
    dialog.show();
    emit dialog.signal_EnterPage();
    const Gaps download = watchLoop([&] { return dialog.downloadState() == qUpdater::kDownloaded; }, kTimeoutMs);
    const double downloadMs = static_cast<double>(phase.nsecsElapsed()) / 1e6;

    phase.restart();
    dialog.findChild<QPushButton*>(QStringLiteral("buttonUpgrade"))->click();
    const Gaps flashing = watchLoop([&] { return told; }, kTimeoutMs);
    const double flashMs = static_cast<double>(phase.nsecsElapsed()) / 1e6;
    channel.removeListener(&engine);
    kel::setLogSink(nullptr);

    const bool identical = flash->image(1) == std::vector<uint8_t>(bytes.begin(), bytes.end());
    std::printf("success %d\n", success && identical ? 1 : 0);
    std::printf("download_ms %.1f\n", downloadMs);
    std::printf("flash_ms %.1f\n", flashMs);
    std::printf("idle_loop_max_gap_ms %.2f\n", idle.maxMs);
    std::printf("download_max_gap_ms %.2f\n", download.maxMs);
    std::printf("flash_max_gap_ms %.2f\n", flashing.maxMs);
    std::printf("flash_mean_gap_ms %.3f\n", flashing.meanMs);
    std::printf("flash_max_gap_over_idle %.2f\n", idle.maxMs > 0 ? flashing.maxMs / idle.maxMs : 0);
    return success && identical ? 0 : 1;
}
