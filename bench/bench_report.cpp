// The support report with a gimbal connected and everything it keeps full:
// 1,000 frames each way and 2,000 log lines, the doctor looking at every
// port. The goal is a report written in at most 2 s.
//
// Reported per run: milliseconds per report and the zip's size.

#include "codec/commandids.h"
#include "debug/log.h"
#include "link/framerecord.h"
#include "link/simpledevio.h"
#include "model/supportreport.h"
#include "protocol/qconnector.h"
#include "sim/handlers_params.h"
#include "sim/simulator.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>
#include <functional>

namespace {

// Times writing the support report zip while a simulated gimbal is connected and the frame record
// and recent log are filled. The simulator is started with parameter handlers and opened by a
// SimpleDevIo, which is also made the current channel, and waitUntil pumps the event loop until
// the connector reports a connection. Read commands are then sent until the received record holds
// kFramesEachWay frames, and kRecentLogLines lines are logged. Each iteration builds a fresh
// SupportReport and writes it to the same path. The counters give milliseconds per report, the
// last zip's size and the frames kept both ways.
class QuietLog : public kel::LogSink {
public:
    void write(const char*, size_t) override {}
};

// Polls done between event-loop passes of at most 10 ms each, so queued Qt work such as the
// connector's keeps running. It returns false once more than timeoutMs have passed, a check made
// only between passes.
bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

void BM_SupportReportWithGimbal(benchmark::State& state)
{
    QuietLog quiet;
    kel::LogSink* previous = kel::setLogSink(&quiet);
    kt9sim::Simulator sim;
    kt9sim::installParamHandlers(sim, kt9sim::DeviceProfile{});
    std::string error;
    if (!sim.start(&error)) {
        state.SkipWithError(("no pty: " + error).c_str());
        kel::setLogSink(previous);
        return;
    }
    QTemporaryDir folder;
    {
        kel::SimpleDevIo channel;
        // Cleared again before the channel leaves its scope, so the current channel never refers
        // to a destroyed object.
        kel::setCurrentDevIo(&channel);
        qConnector connector;
        channel.addListener(&connector);
        channel.onPortArrived(sim.portPath());
        if (!waitUntil([&] { return connector.isConnected(); }, 10000)) {
            state.SkipWithError("the gimbal did not connect");
        } else {
            // Sends 50 more reads than the record keeps each way, so the written side overflows
            // and stays full.
            for (size_t i = 0; i < kel::FrameRecord::kFramesEachWay + 50; ++i) {
                channel.sendCommand(kel::cmd::ReadGimbalSet1);
                // After every 50th send it waits for the simulator to count all of them (i = 49
                // waits for 50 requests), so at most 50 reads are ever outstanding. A timeout here
                // just lets sending go on.
                if (i % 50 == 49)
                    waitUntil([&] { return sim.requestCount(kel::cmd::ReadGimbalSet1) >= i + 1; }, 5000);
            }
            waitUntil([&] {
                return channel.frameRecord().count(kel::FrameRecord::Direction::Received) >=
                       kel::FrameRecord::kFramesEachWay;
            }, 10000);
            // Fills the recent-log count so the report carries as many log lines as are kept.
            for (size_t i = 0; i < kel::kRecentLogLines; ++i)
                kel::log(kel::LogInfo, "Bench", "a line as long as a frame's would be, number %zu of the run", i);

            SupportReportInputs inputs;
            inputs.channel = &channel;
            inputs.connector = &connector;
            inputs.doctor.environmentPort = sim.portPath();
            const QString path = folder.filePath(QStringLiteral("report.zip"));
            double seconds = 0;
            int64_t reports = 0;
            for (auto _ : state) {
                const auto begin = std::chrono::steady_clock::now();
                QString why;
                // The same path is overwritten each round, and a failure's reason becomes the skip
                // message and ends the loop.
                if (!SupportReport(inputs).write(path, &why)) {
                    state.SkipWithError(why.toUtf8().constData());
                    break;
                }
                seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
                ++reports;
            }
            state.counters["ms_per_report"] = reports ? seconds * 1e3 / static_cast<double>(reports) : 0;
            // Read after the loop, so this is the size of the last report written.
            state.counters["zip_bytes"] = static_cast<double>(QFileInfo(path).size());
            state.counters["frames_kept"] =
                static_cast<double>(channel.frameRecord().count(kel::FrameRecord::Direction::Received) +
                                    channel.frameRecord().count(kel::FrameRecord::Direction::Written));
        }
        // The channel is closed and the connector detached before leaving the scope, because the
        // connector is destroyed before the channel that still lists it.
        channel.close();
        channel.removeListener(&connector);
        kel::setCurrentDevIo(nullptr);
    }
    sim.stop();
    kel::setLogSink(previous);
}

} // namespace

// Wall time with at least 2 s of iterations, since each report waits on file and device work, not
// on CPU.
BENCHMARK(BM_SupportReportWithGimbal)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
