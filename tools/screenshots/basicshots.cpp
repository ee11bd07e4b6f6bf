// kt9-basic-screenshots: the main window's "Basic" tab, built by the
// program's own start-up code, connected to the simulated gimbal with its
// channels moving.
//
//   kt9-basic-screenshots OUTPUT_DIR normal|debug|zh_CN
//
// writes, in OUTPUT_DIR:
//   normal: basic-normal.png             the live channels, AUX2 without signal
//           basic-disconnected.png       the same after the gimbal is unplugged
//   zh_CN:  basic-zh_CN.png              the live channels in Simplified Chinese
//   debug:  basic-debug-gimbal.png       channels, both parameter sets, camera switch
//           basic-debug-calibration.png  the calibration page during a range record
// One mode per run: the application model (work state, versions) is
// program-wide, as it is in the assistant.
// tools/screenshots/basic-screenshots.sh runs it under Xvfb.

#include "app/qmainframe.h"
#include "app/startup.h"
#include "config/globalcfg.h"
#include "config/language.h"
#include "config/qappmodel.h"
#include "link/portdiscovery.h"
#include "link/simpledevio.h"
#include "pages/basic/qbasicpagebase.h"
#include "pages/basic/qpagegimbal.h"
#include "pages/basic/qtxcali.h"
#include "protocol/qcmdqueue.h"
#include "protocol/qconnector.h"
#include "shotcommon.h"
#include "sim/handlers_cali.h"
#include "sim/handlers_params.h"
#include "sim/simulator.h"
#include "ui/qresources.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTranslator>

#include <cstdio>
#include <functional>
#include <string>

using kt9shots::pump;
using kt9shots::waitUntil;

namespace {

int g_failures = 0;

void save(QWidget* widget, const QString& path)
{
    if (!kt9shots::save(widget, path, "kt9-basic-screenshots"))
        ++g_failures;
}

void fail(const char* what)
{
    std::fprintf(stderr, "kt9-basic-screenshots: %s\n", what);
    ++g_failures;
}

// One run of the program's objects against a fresh simulated gimbal.
void shoot(bool debug, bool chinese, const QString& out, qResources& resources, qCmdQueue& queue)
{
    kt9sim::Simulator sim;
    kt9sim::DeviceProfile profile;
    profile.mcVersion = 0x01000006;
    profile.noSignalChannel = 7; // AUX2
    profile.cameraState = 1;
    kt9sim::installParamHandlers(sim, profile);
    kt9sim::CaliProfile cali;
    cali.notEnoughFirst = true;
    kt9sim::installCaliHandlers(sim, cali);
    std::string error;
    if (!sim.start(&error)) {
        fail("no simulator");
        return;
    }

    resources.setDebugMode(debug);
    kel::SimpleDevIo io;
    kel::setCurrentDevIo(&io);
    kt9app::ProgramObjects program;
    program.build(io, &queue, kt9app::makeAppContext(QCoreApplication::applicationDirPath(), debug),
                  QCoreApplication::instance());
    const bool loaded = kt9shots::connectAndLoad(program, sim.portPath());
    if (!loaded)
        fail("the simulator did not load");

    qBasicPageBase* basic = program.pages.basic;
    auto* gimbal = basic ? qobject_cast<qPageGimbal*>(basic->subPage(0)) : nullptr;
    if (!gimbal) {
        fail("the Basic tab has no gimbal page");
    } else {
        // A second of live channels; the shot catches them mid-sweep.
        pump(1200);
        save(program.frame.get(), out + (debug     ? "/basic-debug-gimbal.png"
                                         : chinese ? "/basic-zh_CN.png"
                                                   : "/basic-normal.png"));
        if (!debug && !chinese) {
            // The gimbal unplugged: the last reading stays, greyed out.
            sim.unplug();
            if (!waitUntil([&] { return !program.connector->isConnected(); }, 3000))
                fail("the unplug was not noticed");
            pump(300);
            save(program.frame.get(), out + "/basic-disconnected.png");
        }
    }

    auto* calibration = basic ? qobject_cast<qTxCali*>(basic->subPage(1)) : nullptr;
    if (debug && calibration) {
        basic->focusPage(1);
        auto* startRec = calibration->findChild<QPushButton*>(QStringLiteral("pushButton_3"));
        auto* tip = calibration->findChild<QLabel*>(QStringLiteral("label_RangeTip"));
        startRec->click();
        if (!waitUntil([&] { return startRec->text() == QStringLiteral("Roll left"); }, 2000))
            fail("the range record did not start");
        // The first attempt at the left limit is refused, the second recorded.
        startRec->click();
        waitUntil([&] { return tip->text().contains(QStringLiteral("not rolling left")); }, 2000);
        startRec->click();
        waitUntil([&] { return tip->text().startsWith(QStringLiteral("Rolling left is recorded")); }, 2000);
        pump(300);
        save(program.frame.get(), out + "/basic-debug-calibration.png");
    } else if (debug) {
        fail("debug mode built no calibration page");
    }

    kt9shots::disconnectAndTearDown(program);
    sim.stop();
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc == 3 ? argv[2] : "";
    if (mode != "normal" && mode != "debug" && mode != "zh_CN") {
        std::fprintf(stderr, "usage: kt9-basic-screenshots OUTPUT_DIR normal|debug|zh_CN\n");
        return 2;
    }
    const bool chinese = mode == "zh_CN";
    const kt9shots::IsolatedHome home;
    QApplication app(argc, argv);
    const QString out = QString::fromLocal8Bit(argv[1]);
    kt9shots::ProgramBasics basics(app, out,
                                   chinese ? QLocale(QLocale::Chinese, QLocale::China)
                                           : QLocale(QLocale::English, QLocale::UnitedStates));
    qAppModel::instance().setValue("software", GlobalCfg::instance().softwareVersion());

    shoot(mode == "debug", chinese, out, basics.resources(), basics.queue());
    return g_failures == 0 ? 0 : 1;
}
