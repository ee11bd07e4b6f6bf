// Page framework figures: how fast the help view shows a local document
// (against a bare widget of the same size), the cost of a frame on the
// listener side of the hand-over, and painting a status slider.
#include "codec/framecodec.h"
#include "link/devio.h"
#include "pages/qtabpage.h"
#include "ui/helpview.h"
#include "ui/qresources.h"
#include "ui/qstatusslider.h"

#include <QApplication>
#include <QFile>

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

namespace {

QString doc(const char* rel)
{
    return QCoreApplication::applicationDirPath() + "/doc/" + rel;
}

long rssKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

// The first help view of the process: fonts and document machinery start here.
void BM_HelpViewFirstOpen(benchmark::State& state)
{
    for (auto _ : state) {
        const long before = rssKb();
        HelpView view;
        view.resize(240, 448);
        view.showDocument(doc("Gimbal/en_US/Gimbal.html"));
        benchmark::DoNotOptimize(view.grab());
        state.counters["rss_kb"] = double(rssKb() - before);
    }
}
BENCHMARK(BM_HelpViewFirstOpen)->Iterations(1)->Unit(benchmark::kMillisecond);

// A help view created, filled and painted, as when a container is built.
void BM_HelpViewOpenAndPaint(benchmark::State& state)
{
    for (auto _ : state) {
        HelpView view;
        view.resize(240, 448);
        view.showDocument(doc("Gimbal/en_US/Gimbal.html"));
        benchmark::DoNotOptimize(view.grab());
    }
}
BENCHMARK(BM_HelpViewOpenAndPaint)->Unit(benchmark::kMillisecond);

// The reference: a bare widget of the same size, created and painted.
void BM_BareWidgetPaint(benchmark::State& state)
{
    for (auto _ : state) {
        QWidget widget;
        widget.resize(240, 448);
        benchmark::DoNotOptimize(widget.grab());
    }
}
BENCHMARK(BM_BareWidgetPaint)->Unit(benchmark::kMillisecond);

// Hover moving from one channel to the next: the view switches documents.
void BM_HelpViewSwitchDocument(benchmark::State& state)
{
    HelpView view;
    view.resize(240, 448);
    const QString a = doc("Gimbal/en_US/channel1.html"), b = doc("Gimbal/en_US/channel4.html");
    bool flip = false;
    for (auto _ : state) {
        view.showDocument(flip ? a : b);
        flip = !flip;
        benchmark::DoNotOptimize(view.grab());
    }
}
BENCHMARK(BM_HelpViewSwitchDocument)->Unit(benchmark::kMicrosecond);

class CountingPage : public qTabPage {
public:
    void writePage() override {}
    bool takeFrame(const uint8_t*) override { return true; }
    void refreshUi() override { ++refreshes; }
    int refreshes = 0;
};

// Listener side of the hand-over while a refresh is already queued: the
// cost every further frame adds before the GUI runs.
void BM_FrameHandOverListenerSide(benchmark::State& state)
{
    CountingPage page;
    const std::vector<uint8_t> frame = kel::makeFrame(0x02A4);
    const kel::DevEvent event{kel::kDevEventFrame, frame.data() + kel::kLeadInSize};
    page.onDevEvent(&event); // queues the one refresh
    for (auto _ : state)
        page.onDevEvent(&event);
    QCoreApplication::processEvents();
}
BENCHMARK(BM_FrameHandOverListenerSide);

void BM_StatusSliderPaint(benchmark::State& state)
{
    qStatusSlider slider;
    slider.addRange(-1000, -500, "H.Free", false);
    slider.addRange(-500, -250, "", true);
    slider.addRange(-250, 250, "Reset", false);
    slider.addRange(250, 500, "", true);
    slider.addRange(500, 1000, "H.Trace", false);
    slider.resize(420, 22);
    int v = -1000;
    for (auto _ : state) {
        slider.updateStatus(v);
        v = v >= 1000 ? -1000 : v + 37;
        benchmark::DoNotOptimize(slider.grab());
    }
}
BENCHMARK(BM_StatusSliderPaint)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qResources resources(&app);
    resources.load();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
