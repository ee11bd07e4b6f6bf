// The README's screenshot of the "Upgrade" tab: the module versions of the
// simulated gimbal and the server's answers on the buttons, the main
// controller's with a newer firmware. The answers are given to the page
// directly, so no network is needed; the updater it would open is not part
// of the picture.

#include "app/qmainframe.h"
#include "app/startup.h"
#include "config/globalcfg.h"
#include "config/qappmodel.h"
#include "link/simpledevio.h"
#include "online/datauploader.h"
#include "pages/upgrade/qupgradepage.h"
#include "pages/upgrade/qupgradepagebase.h"
#include "protocol/qcmdqueue.h"
#include "shotcommon.h"
#include "sim/handlers_params.h"
#include "sim/simulator.h"

#include <QApplication>
#include <QLabel>

#include <cstdio>

using kt9shots::pump;
using kt9shots::waitUntil;

namespace {

FirmwareDataInfo answer(int moduleId, const char* version)
{
    FirmwareDataInfo info;
    info.moduleId = moduleId;
    info.version = QString::fromLatin1(version);
    info.fileUrl = QStringLiteral("kt9-fw-%1").arg(moduleId);
    info.size = 262144;
    return info;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: kt9-upgrade-screenshots OUTPUT_DIR\n");
        return 2;
    }
    const kt9shots::IsolatedHome home;
    QApplication app(argc, argv);
    const QString out = QString::fromLocal8Bit(argv[1]);
    kt9shots::ProgramBasics basics(app, out);
    qCmdQueue& queue = basics.queue();

    kt9sim::Simulator sim;
    kt9sim::DeviceProfile profile;
    profile.channelMotion = kt9sim::ChannelMotion::Still;
    profile.mcVersion = 0x01000005;
    profile.imuFirmware = 0x01000003;
    profile.imuLoader = 0x01000001;
    kt9sim::installParamHandlers(sim, profile);
    std::string error;
    if (!sim.start(&error)) {
        std::fprintf(stderr, "kt9-upgrade-screenshots: no simulator: %s\n", error.c_str());
        return 1;
    }
    kel::SimpleDevIo io;
    kel::setCurrentDevIo(&io);
    qAppModel& model = qAppModel::instance();
    model.setValue("software", GlobalCfg::instance().softwareVersion());
    kt9app::ProgramObjects program;
    program.build(io, &queue, kt9app::makeAppContext(QCoreApplication::applicationDirPath(), false), &app);
    int failures = kt9shots::connectAndLoad(program, sim.portPath()) ? 0 : 1;

    for (int i = 0; i < program.frame->pageCount(); ++i) {
        if (program.frame->page(i) == program.pages.upgrade)
            program.frame->focusPage(i);
    }
    qUpgradePage* page = program.pages.upgrade->upgradePage();
    if (!waitUntil([&] { return page->firmwareLabel(2)->text() == QStringLiteral("1.3 "); }, 5000)) {
        std::fprintf(stderr, "kt9-upgrade-screenshots: no versions from the gimbal\n");
        ++failures;
    }
    page->onFirmwareCheckResult(answer(2, "1.3"));
    page->onFirmwareCheckResult(answer(1, "1.6"));
    pump(300);
    failures += kt9shots::save(program.frame.get(), out + QStringLiteral("/upgrade-tab.png"),
                               "kt9-upgrade-screenshots")
                    ? 0
                    : 1;

    kt9shots::disconnectAndTearDown(program);
    sim.stop();
    return failures == 0 ? 0 : 1;
}
