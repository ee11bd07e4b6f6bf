// The README's screenshots of the "Info" tab and the windows it opens: the
// tab with a logged-in user, the gimbal's serial number, the versions and the
// online-help link; the software-update dialog; the announcements window; the
// error window. The server's answers are given to the page directly, so no
// network is needed; the serial number comes from the simulated gimbal.
// Remote pages are not loaded: the dialogs show their text instead.

#include "app/qmainframe.h"
#include "app/startup.h"
#include "config/globalcfg.h"
#include "config/qappmodel.h"
#include "link/simpledevio.h"
#include "pages/info/qinfopage.h"
#include "pages/info/qinfopagebase.h"
#include "protocol/qcmdqueue.h"
#include "shotcommon.h"
#include "sim/handlers_params.h"
#include "sim/simulator.h"
#include "ui/newsletter.h"
#include "ui/qmessagewin.h"
#include "ui/qsoftwareupdater.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>

using kt9shots::pump;
using kt9shots::waitUntil;

namespace {

// The windows are top-level windows of their own: the screen is grabbed.
bool grab(QWidget* window, const QString& path)
{
    return kt9shots::grabScreen(window, path, "kt9-info-screenshots");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: kt9-info-screenshots OUTPUT_DIR\n");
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
    kt9sim::installParamHandlers(sim, profile);
    std::string error;
    if (!sim.start(&error)) {
        std::fprintf(stderr, "kt9-info-screenshots: no simulator: %s\n", error.c_str());
        return 1;
    }
    kel::SimpleDevIo io;
    kel::setCurrentDevIo(&io);
    qAppModel& model = qAppModel::instance();
    model.setValue("software", GlobalCfg::instance().softwareVersion());
    kt9app::ProgramObjects program;
    program.build(io, &queue, kt9app::makeAppContext(QCoreApplication::applicationDirPath(), false), &app);
    int failures = kt9shots::connectAndLoad(program, sim.portPath()) ? 0 : 1;

    qInfoPage* page = program.pages.info->infoPage();
    model.setValue("currentloginUser", QStringLiteral("demo@example.com"));
    model.setValue("ssid", QStringLiteral("demo-session"));
    model.setValue("online_help_info_url", QStringLiteral("http://127.0.0.1:8089/wiki/info"));
    page->onLoginOK(0);
    page->onGetAddressResult(0);
    page->onLatestVersinFound(QStringLiteral("1.6"), QStringLiteral("1.0.0.5"));
    for (int i = 0; i < program.frame->pageCount(); ++i) {
        if (program.frame->page(i) == program.pages.info)
            program.frame->focusPage(i);
    }
    if (!waitUntil([&] { return model.value("sn") == QString::fromStdString(profile.serialNumber); }, 5000)) {
        std::fprintf(stderr, "kt9-info-screenshots: no serial number from the gimbal\n");
        ++failures;
    }
    pump(300);
    failures += kt9shots::save(program.frame.get(), out + QStringLiteral("/info-logged-in.png"), "kt9-info-screenshots")
                    ? 0
                    : 1;

    qSoftwareUpdater* updater = program.frame->softwareUpdater();
    SoftwareInfo info;
    info.version = QStringLiteral("1.0.0.5");
    info.url = QStringLiteral("http://127.0.0.1:8089/download/kt9-assistant-1.0.0.5.deb");
    page->onSoftwareCheckResult(info);
    waitUntil([&] { return updater->isVisible(); }, 2000);
    pump(300);
    failures += grab(updater, out + QStringLiteral("/software-update.png")) ? 0 : 1;
    updater->hide();

    newsletter* news = program.frame->newsLetter();
    news->setText(QStringLiteral("<h3>KT9 firmware 1.6</h3><p>Smoother pan following and a new tilt limit.</p>"));
    news->show();
    waitUntil([&] { return news->isVisible(); }, 2000);
    pump(300);
    failures += grab(news, out + QStringLiteral("/announcements.png")) ? 0 : 1;
    news->hide();

    program.frame->onShowErrorMessage(17);
    qMessageWin* messages = program.frame->messageWin();
    waitUntil([&] { return messages->isVisible(); }, 2000);
    pump(800);
    failures += grab(messages, out + QStringLiteral("/error-window.png")) ? 0 : 1;

    kt9shots::disconnectAndTearDown(program);
    sim.stop();
    return failures == 0 ? 0 : 1;
}
