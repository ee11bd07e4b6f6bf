// The README's screenshots of the "Upgrade" tab and the firmware updater.
// The tab: the module versions of the simulated gimbal and the server's
// answers on the buttons, the main controller's with a newer firmware; the
// answers are given to the page directly. The updater: a real download from
// the stand-in server on 127.0.0.1 flashed into the simulated gimbal, shot
// halfway through and at its success report; then, with the server stopped,
// the updater offering the image it kept. The gimbal answers a little slowly
// so that the halfway point lasts long enough to be seen.

#include "app/qmainframe.h"
#include "app/startup.h"
#include "config/globalcfg.h"
#include "config/qappmodel.h"
#include "link/simpledevio.h"
#include "online/credentialstore.h"
#include "online/datauploader.h"
#include "online/loginclient.h"
#include "pages/upgrade/qupgradepage.h"
#include "pages/upgrade/qupgradepagebase.h"
#include "protocol/qcmdqueue.h"
#include "shotcommon.h"
#include "sim/handlers_flash.h"
#include "sim/handlers_params.h"
#include "sim/simulator.h"
#include "ui/qupdater.h"
#include "update-server/updateserver.h"
#include "upgrade/devupgrade.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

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

// The updater on its own, for the main controller, against the stand-in
// server offering a newer firmware.
int shootUpdater(kel::DevUpgrade& engine, const QString& out)
{
    kt9upd::Options options;
    options.fixtureDir = KT9_UPDATE_FIXTURE_DIR;
    options.firmwareVersions["KT9_mc"] = "1.6";
    kt9upd::UpdateServer server(options);
    std::string error;
    if (!server.start(error)) {
        std::fprintf(stderr, "kt9-upgrade-screenshots: no update server: %s\n", error.c_str());
        return 1;
    }
    const QString base = QString::fromStdString(server.baseUrl());
    qAppModel& model = qAppModel::instance();
    model.setValue("series", GlobalCfg::instance().product());
    // A session of the fixture's demo account, from the program's own login.
    model.setValue("login_server_url", base + kt9upd::kindPath(kt9upd::Kind::Login));
    model.setValue("email", QStringLiteral("demo@example.com"));
    model.setValue("password", LoginClient::passwordDigest(QStringLiteral("kt9demo")));
    LoginClient login(nullptr, makeSettingsCredentialStore());
    login.sendLogin(LoginClient::kButtonLogin);
    waitUntil([&] { return !login.isPending(); }, 20000);
    if (!login.isLoggedIn()) {
        std::fprintf(stderr, "kt9-upgrade-screenshots: the demo account did not log in\n");
        return 1;
    }
    model.setValue("firmware_update_server_url", base + kt9upd::kindPath(kt9upd::Kind::Firmware));
    model.setValue("firmware_download_server_url", base + kt9upd::kindPath(kt9upd::Kind::Download));
    // The notes as text: a remote page would need the web engine.
    model.setValue("query_info_url", QString());

    DataUploader uploader;
    qUpdater::Host host;
    host.connected = [] { return true; };
    qUpdater dialog(engine, uploader, host);
    int failures = 0;
    bool told = false;
    qUpdater::Boxes boxes;
    boxes.ask = [](const QString&, const QString&) { return QMessageBox::Yes; };
    // The success report comes before the dialog closes itself: the moment
    // to shoot it.
    boxes.tell = [&](QMessageBox::Icon, const QString&, const QString&) {
        told = true;
        failures +=
            kt9shots::save(&dialog, out + QStringLiteral("/updater-success.png"), "kt9-upgrade-screenshots") ? 0 : 1;
    };
    dialog.setBoxes(boxes);
    dialog.setModuleId(1);
    dialog.show();
    emit dialog.signal_EnterPage();
    if (!waitUntil([&] { return dialog.downloadState() == qUpdater::kDownloaded; }, 20000)) {
        std::fprintf(stderr, "kt9-upgrade-screenshots: the firmware did not download\n");
        return 1;
    }
    dialog.findChild<QPushButton*>(QStringLiteral("buttonUpgrade"))->click();
    const auto* bar = dialog.findChild<QProgressBar*>(QStringLiteral("progressBar"));
    if (waitUntil([&] { return bar->maximum() == 100 && bar->value() >= 40; }, 60000)) {
        failures +=
            kt9shots::save(&dialog, out + QStringLiteral("/updater-flashing.png"), "kt9-upgrade-screenshots") ? 0 : 1;
    } else {
        std::fprintf(stderr, "kt9-upgrade-screenshots: the flash did not get halfway\n");
        ++failures;
    }
    if (!waitUntil([&] { return told; }, 120000)) {
        std::fprintf(stderr, "kt9-upgrade-screenshots: the flash did not end\n");
        ++failures;
    }
    server.stop();

    // Offline: the check fails and the image downloaded above is offered.
    dialog.setModuleId(1);
    dialog.show();
    emit dialog.signal_EnterPage();
    if (waitUntil([&] { return dialog.downloadState() == qUpdater::kDownloaded; }, 20000)) {
        pump(200);
        failures +=
            kt9shots::save(&dialog, out + QStringLiteral("/updater-offline.png"), "kt9-upgrade-screenshots") ? 0 : 1;
    } else {
        std::fprintf(stderr, "kt9-upgrade-screenshots: no kept firmware offered offline\n");
        ++failures;
    }
    dialog.cmdExit();
    return failures;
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

    kt9sim::Options slow;
    slow.delayMs = 2;
    kt9sim::Simulator sim(slow);
    kt9sim::DeviceProfile profile;
    profile.channelMotion = kt9sim::ChannelMotion::Still;
    profile.mcVersion = 0x01000005;
    profile.imuFirmware = 0x01000003;
    profile.imuLoader = 0x01000001;
    kt9sim::installParamHandlers(sim, profile);
    kt9sim::installFlashHandlers(sim);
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
    failures += kt9shots::save(program.frame.get(), out + QStringLiteral("/upgrade-tab.png"), "kt9-upgrade-screenshots")
                    ? 0
                    : 1;

    failures += shootUpdater(*program.upgrade, out);

    kt9shots::disconnectAndTearDown(program);
    sim.stop();
    return failures == 0 ? 0 : 1;
}
