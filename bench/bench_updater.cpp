// The firmware updater dialog driving a 256 KiB main-controller flash into
// the simulated gimbal over a pty, with the product's 600 ms engine tick,
// the firmware answer and the download from a local HTTP server.
//
// The figure that matters is how long the GUI thread's event loop was kept
// from running while the dialog polled the engine: a 1 ms repeating timer
// records the largest gap between its ticks. The same timer alone, for as
// long, gives the gap of an idle loop on this machine in this run; the
// ratio of the two is the dialog's and the engine's own share.
//
// The time from the Upgrade button to the success report is split where the
// user would see it change: the download, the wait for the loader (until the
// engine starts sending packets) and the transfer. The transfer is set
// against the packets it takes times a pty round trip measured in this run:
// a ratio near 1 means the flash is paced by the line, not by the program.
// One figure a line.

#include "config/qappmodel.h"
#include "debug/log.h"
#include "link/simpledevio.h"
#include "online/datauploader.h"
#include "sim/handlers_flash.h"
#include "sim/simulator.h"
#include "ptyroundtrip.h"
#include "support/httpfixture.h"
#include "ui/qupdater.h"
#include "upgrade/devupgrade.h"
#include "upgrade/upgradeeffects.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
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
    server.on("/firmware", kt9test::HttpFixture::xml(
                               "<reply><latest><id>1</id><ver>9.9.9.9</ver><files><f0 checksum=\"" + digest +
                               "\" size=\"" + std::to_string(bytes.size()) + "\">mc</f0></files></latest></reply>"));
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
    // A bench run leaves nothing in the user's firmware cache.
    dialog.setKeptFolder(QString());
    qUpdater::Boxes boxes;
    boxes.ask = [](const QString&, const QString&) { return QMessageBox::Yes; };
    boxes.tell = [&](QMessageBox::Icon icon, const QString&, const QString&) {
        told = true;
        success = icon == QMessageBox::Information;
    };
    dialog.setBoxes(boxes);

    const int packets = static_cast<int>((kImageBytes + 255) / 256) + 2; // start, data blocks, end
    // A direct-form data frame: header, flag and a 256-byte block.
    const kt9bench::RoundTrip rtt = kt9bench::measurePtyRoundTrip(270, 2000);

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
    const Gaps loaderWait = watchLoop([&] { return told || engine.isTransferring(); }, kTimeoutMs);
    const double loaderMs = static_cast<double>(phase.nsecsElapsed()) / 1e6;
    const Gaps transfer = watchLoop([&] { return told; }, kTimeoutMs);
    const double flashMs = static_cast<double>(phase.nsecsElapsed()) / 1e6;
    const double transferMs = flashMs - loaderMs;
    Gaps flashing;
    flashing.maxMs = std::max(loaderWait.maxMs, transfer.maxMs);
    flashing.meanMs = transfer.meanMs;
    channel.removeListener(&engine);
    kel::setLogSink(nullptr);

    const bool identical = flash->image(1) == std::vector<uint8_t>(bytes.begin(), bytes.end());
    std::printf("success %d\n", success && identical ? 1 : 0);
    std::printf("image_bytes %zu\npackets %d\npty_round_trip_us %.1f\n", kImageBytes, packets, rtt.meanNs / 1000);
    std::printf("download_ms %.1f\n", downloadMs);
    std::printf("loader_wait_ms %.1f\n", loaderMs);
    std::printf("transfer_ms %.1f\n", transferMs);
    std::printf("flash_ms %.1f\n", flashMs);
    std::printf("enter_to_success_ms %.1f\n", downloadMs + flashMs);
    const double perPacket = static_cast<double>(packets) * rtt.meanNs / 1e6;
    std::printf("transfer_over_packets_x_rtt %.2f (goal <= 2)\n", perPacket > 0 ? transferMs / perPacket : 0);
    std::printf("idle_loop_max_gap_ms %.2f\n", idle.maxMs);
    std::printf("download_max_gap_ms %.2f\n", download.maxMs);
    std::printf("flash_max_gap_ms %.2f\n", flashing.maxMs);
    std::printf("flash_mean_gap_ms %.3f\n", flashing.meanMs);
    std::printf("flash_max_gap_over_idle %.2f\n", idle.maxMs > 0 ? flashing.maxMs / idle.maxMs : 0);
    return success && identical ? 0 : 1;
}
