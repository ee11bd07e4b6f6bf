// kt9-app-screenshots: the splash and the main window, built by the
// program's own start-up code and connected to the simulated gimbal.
//
//   kt9-app-screenshots OUTPUT_DIR
//
// writes OUTPUT_DIR/splash.png (waiting for a gimbal, skip button shown),
// OUTPUT_DIR/main-window.png (connected, parameters loaded, Basic tab) and
// OUTPUT_DIR/message-box.png (the restart notice over the window),
// OUTPUT_DIR/doctor-link.png (before the gimbal is there, the doctor's link)
// and OUTPUT_DIR/doctor-findings.png (what the link opens).
// tools/screenshots/app-screenshots.sh runs it under Xvfb.

#include "app/qmainframe.h"
#include "app/qwelcome.h"
#include "app/startup.h"
#include "config/globalcfg.h"
#include "config/language.h"
#include "config/qappmodel.h"
#include "link/portdiscovery.h"
#include "link/simpledevio.h"
#include "pages/qtabpage.h"
#include "protocol/qcmdqueue.h"
#include "protocol/qconnector.h"
#include "shotcommon.h"
#include "sim/handlers_params.h"
#include "sim/simulator.h"
#include "ui/qresources.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTranslator>

#include <cstdio>
#include <functional>

using kt9shots::pump;
using kt9shots::waitUntil;

namespace {

bool save(QWidget* widget, const QString& path)
{
    return kt9shots::save(widget, path, "kt9-app-screenshots");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: kt9-app-screenshots OUTPUT_DIR\n");
        return 2;
    }
    const kt9shots::IsolatedHome home;
    QApplication app(argc, argv);
    const QString out = QString::fromLocal8Bit(argv[1]);
    kt9shots::ProgramBasics basics(app, out);
    qCmdQueue& queue = basics.queue();

    int failures = 0;
    {
        qWelcome splash;
        splash.show();
        waitUntil([&] { return splash.skipButton()->isVisible(); }, 3000);
        pump(100);
        failures += save(&splash, out + QStringLiteral("/splash.png")) ? 0 : 1;
    }

    kt9sim::Simulator sim;
    kt9sim::DeviceProfile profile;
    profile.mcVersion = 0x01000006;
    profile.channels = {{120, -340, 0, 700, -800, 900, 1001, 0}};
    profile.channelMotion = kt9sim::ChannelMotion::Still;
    kt9sim::installParamHandlers(sim, profile);
    std::string error;
    if (!sim.start(&error)) {
        std::fprintf(stderr, "kt9-app-screenshots: no simulator: %s\n", error.c_str());
        return 1;
    }

    kel::SimpleDevIo io;
    kel::setCurrentDevIo(&io);
    qAppModel::instance().setValue("software", GlobalCfg::instance().softwareVersion());
    kt9app::ProgramObjects program;
    program.build(io, &queue, kt9app::makeAppContext(QCoreApplication::applicationDirPath(), false), &app);
    // Before the gimbal is plugged in: the doctor's link beside the
    // disconnected indicator, then the findings it opens.
    program.frame->show();
    pump(300);
    failures += save(program.frame.get(), out + QStringLiteral("/doctor-link.png")) ? 0 : 1;
    qputenv("KT9_PORT", sim.portPath().c_str());
    program.frame->showDoctorFindings();
    if (program.frame->doctorBox() && waitUntil([&] { return program.frame->doctorBox()->isVisible(); }, 2000)) {
        pump(300);
        if (!kt9shots::grabScreen(program.frame.get(), out + QStringLiteral("/doctor-findings.png"),
                                  "kt9-app-screenshots"))
            ++failures;
        program.frame->doctorBox()->close();
    } else {
        std::fprintf(stderr, "kt9-app-screenshots: no doctor's findings\n");
        ++failures;
    }
    qunsetenv("KT9_PORT");
    const bool loaded = kt9shots::connectAndLoad(program, sim.portPath());
    if (!loaded) {
        std::fprintf(stderr, "kt9-app-screenshots: the simulator did not load\n");
        ++failures;
    }
    // Past the traffic blink, so the indicators show their resting state.
    pump(300);
    failures += save(program.frame.get(), out + QStringLiteral("/main-window.png")) ? 0 : 1;

    // Choosing the other language brings up the restart notice; the screen is
    // grabbed, since the box is a window of its own over the main window.
    const QList<QAction*> languages = program.frame->languageMenu()->actions();
    QMessageBox* notice = nullptr;
    if (languages.size() > 1) {
        languages.at(1)->trigger();
        notice = program.frame->findChild<QMessageBox*>(QStringLiteral("restartNotice"));
    }
    if (notice && waitUntil([&] { return notice->isVisible(); }, 2000)) {
        pump(300);
        // The notice is a window of its own over the main window.
        if (!kt9shots::grabScreen(program.frame.get(), out + QStringLiteral("/message-box.png"), "kt9-app-screenshots"))
            ++failures;
        notice->close();
    } else {
        std::fprintf(stderr, "kt9-app-screenshots: no restart notice\n");
        ++failures;
    }

    kt9shots::disconnectAndTearDown(program);
    sim.stop();
    return failures == 0 ? 0 : 1;
}
