// The README's screenshot of the "Internal" tab of debug mode during a
// gimbal upload: the page cuts a local image into write commands and the
// simulated gimbal takes them one by one. The gimbal falls silent after a
// set number of commands, so the bar stands still part-way and the picture
// is the same on every run. The file dialog is answered by the page's
// chooser with a temporary image.

#include "app/qmainframe.h"
#include "app/startup.h"
#include "config/globalcfg.h"
#include "config/qappmodel.h"
#include "link/simpledevio.h"
#include "pages/internal/qinternalpage.h"
#include "pages/internal/qinternalpagebase.h"
#include "protocol/qcmdqueue.h"
#include "shotcommon.h"
#include "sim/handlers_flash.h"
#include "sim/handlers_params.h"
#include "sim/handlers_raw.h"
#include "sim/simulator.h"

#include <QApplication>
#include <QFile>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>

#include <cstdio>

using kt9shots::pump;
using kt9shots::waitUntil;

namespace {

// 24 data commands of 128 bytes after the length command; the gimbal stops
// answering after the length and 13 data commands, 14 of 25 sent: 56 %.
constexpr int kImageBytes = 24 * 128;
constexpr int kStallAfterPacket = 14;

int fail(const char* what)
{
    std::fprintf(stderr, "kt9-internal-screenshots: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: kt9-internal-screenshots OUTPUT_DIR\n");
        return 2;
    }
    const kt9shots::IsolatedHome home;
    QApplication app(argc, argv);
    const QString out = QString::fromLocal8Bit(argv[1]);
    kt9shots::ProgramBasics basics(app, out);
    qCmdQueue& queue = basics.queue();

    QTemporaryDir images;
    const QString imagePath = images.filePath(QStringLiteral("imu-1.4.bin"));
    {
        QFile image(imagePath);
        if (!image.open(QIODevice::WriteOnly))
            return fail("cannot write the temporary image");
        QByteArray bytes(kImageBytes, '\0');
        for (int i = 0; i < kImageBytes; ++i)
            bytes[i] = static_cast<char>(i * 7);
        image.write(bytes);
    }

    kt9sim::Simulator sim;
    kt9sim::DeviceProfile profile;
    profile.channelMotion = kt9sim::ChannelMotion::Still;
    profile.mcVersion = 0x01000006;
    kt9sim::installParamHandlers(sim, profile);
    kt9sim::FlashOptions flashOptions;
    flashOptions.stallAfterPacket = kStallAfterPacket;
    auto flash = kt9sim::installFlashHandlers(sim, flashOptions);
    kt9sim::installRawHandlers(sim);
    std::string error;
    if (!sim.start(&error)) {
        std::fprintf(stderr, "kt9-internal-screenshots: no simulator: %s\n", error.c_str());
        return 1;
    }

    basics.resources().setDebugMode(true);
    kel::SimpleDevIo io;
    kel::setCurrentDevIo(&io);
    qAppModel::instance().setValue("software", GlobalCfg::instance().softwareVersion());
    kt9app::ProgramObjects program;
    program.build(io, &queue, kt9app::makeAppContext(QCoreApplication::applicationDirPath(), true), &app);
    int failures = kt9shots::connectAndLoad(program, sim.portPath()) ? 0 : 1;

    qInternalPage* page = program.pages.internal ? program.pages.internal->internalPage() : nullptr;
    if (!page) {
        kt9shots::disconnectAndTearDown(program);
        sim.stop();
        return fail("debug mode built no Internal page");
    }
    for (int i = 0; i < program.frame->pageCount(); ++i) {
        if (program.frame->page(i) == program.pages.internal)
            program.frame->focusPage(i);
    }
    qInternalPage::Host host;
    host.chooseFile = [&](QWidget*, const QString&, const QString&, const QString&) { return imagePath; };
    page->setHost(host);
    pump(300);

    page->upgradeButton(QStringLiteral("Gimbal"))->click();
    if (!waitUntil([&] { return page->uploadState().gimbalSent == kStallAfterPacket; }, 5000)) {
        std::fprintf(stderr, "kt9-internal-screenshots: the upload stopped at %d commands\n",
                     page->uploadState().gimbalSent);
        ++failures;
    }
    // The bar follows the page's tick; one more tick settles it.
    pump(400);
    page->PageTick();
    pump(100);
    std::printf("kt9-internal-screenshots: bar at %d %%\n", page->progressBar()->value());
    failures +=
        kt9shots::save(program.frame.get(), out + QStringLiteral("/internal-upload.png"), "kt9-internal-screenshots")
            ? 0
            : 1;

    sim.setSilent(false);
    kt9shots::disconnectAndTearDown(program);
    sim.stop();
    return failures == 0 ? 0 : 1;
}
