// kt9-scale-screenshots: every tab of the main window and the firmware
// updater, connected to the simulated gimbal, at the screen's scale, so a
// text that no longer fits its place shows up at 150 % and 200 % and in
// Simplified Chinese, where the labels are wider or taller.
//
//   kt9-scale-screenshots OUTPUT_DIR en|zh_CN|en-internal|zh_CN-internal
//
// writes OUTPUT_DIR/scaling/VIEW-LANGUAGE-PERCENT.png, the percentage taken
// from the screen (QT_SCALE_FACTOR): VIEW is basic, upgrade, info and
// updater, or with "-internal" the Internal tab of debug mode; in English
// also keyboard-tab and keyboard-page, the focus marks Tab leaves on a tab
// and on a button of the Info tab. The updater
// shows a newer firmware downloaded from the stand-in server on 127.0.0.1,
// ready to flash. tools/screenshots/scale-screenshots.sh runs it under Xvfb
// at the three scales.

#include "app/qmainframe.h"
#include "app/startup.h"
#include "config/globalcfg.h"
#include "config/qappmodel.h"
#include "link/simpledevio.h"
#include "online/credentialstore.h"
#include "online/datauploader.h"
#include "online/loginclient.h"
#include "pages/basic/qbasicpagebase.h"
#include "pages/info/qinfopagebase.h"
#include "pages/internal/qinternalpagebase.h"
#include "pages/qtabpage.h"
#include "pages/upgrade/qupgradepagebase.h"
#include "protocol/qcmdqueue.h"
#include "shotcommon.h"
#include "sim/handlers_params.h"
#include "sim/simulator.h"
#include "ui/qpagebutton.h"
#include "ui/qupdater.h"
#include "update-server/updateserver.h"
#include "upgrade/devupgrade.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include <cmath>
#include <cstdio>
#include <string>

using kt9shots::pump;
using kt9shots::waitUntil;

namespace {

const char* const kTool = "kt9-scale-screenshots";
int g_failures = 0;

void fail(const char* what)
{
    std::fprintf(stderr, "%s: %s\n", kTool, what);
    ++g_failures;
}

struct Shot {
    QString folder;
    QString language;
    int percent;
    QString path(const QString& view) const
    {
        return QStringLiteral("%1/%2-%3-%4.png").arg(folder, view, language).arg(percent);
    }
};

void save(QWidget* widget, const Shot& shot, const QString& view)
{
    if (!kt9shots::save(widget, shot.path(view), kTool))
        ++g_failures;
}

// The tab's own name in the file, whatever the language shows on its button.
QString viewName(const kt9app::PageContainers& pages, const qTabPage* page)
{
    if (page == pages.basic)
        return QStringLiteral("basic");
    if (page == pages.upgrade)
        return QStringLiteral("upgrade");
    if (page == pages.info)
        return QStringLiteral("info");
    if (page == pages.internal)
        return QStringLiteral("internal");
    return {};
}

// The updater for the main controller with a newer firmware downloaded and
// its notes shown: the fullest the dialog gets before a flash.
void shootUpdater(kel::DevUpgrade& engine, const Shot& shot)
{
    kt9upd::Options options;
    options.fixtureDir = KT9_UPDATE_FIXTURE_DIR;
    options.firmwareVersions["KT9_mc"] = "1.6";
    kt9upd::UpdateServer server(options);
    std::string error;
    if (!server.start(error)) {
        fail("no update server");
        return;
    }
    const QString base = QString::fromStdString(server.baseUrl());
    qAppModel& model = qAppModel::instance();
    model.setValue("series", GlobalCfg::instance().product());
    model.setValue("login_server_url", base + kt9upd::kindPath(kt9upd::Kind::Login));
    model.setValue("email", QStringLiteral("demo@example.com"));
    model.setValue("password", LoginClient::passwordDigest(QStringLiteral("kt9demo")));
    LoginClient login(nullptr, makeSettingsCredentialStore());
    login.sendLogin(LoginClient::kButtonLogin);
    waitUntil([&] { return !login.isPending(); }, 20000);
    if (!login.isLoggedIn()) {
        fail("the demo account did not log in");
        return;
    }
    model.setValue("firmware_update_server_url", base + kt9upd::kindPath(kt9upd::Kind::Firmware));
    model.setValue("firmware_download_server_url", base + kt9upd::kindPath(kt9upd::Kind::Download));
    // The notes as text: a remote page would need the web engine.
    model.setValue("query_info_url", QString());

    DataUploader uploader;
    qUpdater::Host host;
    host.connected = [] { return true; };
    qUpdater dialog(engine, uploader, host);
    dialog.setModuleId(1);
    dialog.show();
    emit dialog.signal_EnterPage();
    if (!waitUntil([&] { return dialog.downloadState() == qUpdater::kDownloaded; }, 20000))
        fail("the firmware did not download");
    pump(200);
    save(&dialog, shot, QStringLiteral("updater"));
    dialog.cmdExit();
    server.stop();
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc == 3 ? argv[2] : "";
    if (mode != "en" && mode != "zh_CN" && mode != "en-internal" && mode != "zh_CN-internal") {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR en|zh_CN|en-internal|zh_CN-internal\n", kTool);
        return 2;
    }
    const bool chinese = mode.rfind("zh_CN", 0) == 0;
    const bool internal = mode.find("-internal") != std::string::npos;
    const kt9shots::IsolatedHome home;
    QApplication app(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[1]) + QStringLiteral("/scaling");
    kt9shots::ProgramBasics basics(app, folder,
                                   chinese ? QLocale(QLocale::Chinese, QLocale::China)
                                           : QLocale(QLocale::English, QLocale::UnitedStates));
    const qreal ratio = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->devicePixelRatio() : 1.0;
    const Shot shot{folder, chinese ? QStringLiteral("zh_CN") : QStringLiteral("en"),
                    static_cast<int>(std::lround(ratio * 100))};
    qAppModel::instance().setValue("software", GlobalCfg::instance().softwareVersion());

    kt9sim::Simulator sim;
    kt9sim::DeviceProfile profile;
    profile.channelMotion = kt9sim::ChannelMotion::Still;
    kt9sim::installParamHandlers(sim, profile);
    std::string error;
    if (!sim.start(&error)) {
        fail("no simulator");
        return 1;
    }
    basics.resources().setDebugMode(internal);
    kel::SimpleDevIo io;
    kel::setCurrentDevIo(&io);
    kt9app::ProgramObjects program;
    program.build(io, &basics.queue(), kt9app::makeAppContext(QCoreApplication::applicationDirPath(), internal),
                  &app);
    if (!kt9shots::connectAndLoad(program, sim.portPath()))
        fail("the simulator did not load");

    qMainFrame* frame = program.frame.get();
    for (int i = 0; i < frame->pageCount(); ++i) {
        const QString view = viewName(program.pages, frame->page(i));
        if (view.isEmpty() || (view == QLatin1String("internal")) != internal)
            continue;
        frame->focusPage(i);
        // The Upgrade tab asks the gimbal for its versions when it shows.
        if (view == QLatin1String("upgrade")) {
            waitUntil(
                [&] {
                    for (const QLabel* label : frame->findChildren<QLabel*>()) {
                        if (label->objectName().endsWith(QLatin1String("_fw_version")) &&
                            label->text().contains(QLatin1Char('.')))
                            return true;
                    }
                    return false;
                },
                5000);
        }
        pump(500);
        save(frame, shot, view);
        // The keyboard's focus marks, once per scale: on a tab of the tab row
        // and on a button of the page, as Tab leaves them.
        if (view == QLatin1String("info") && !chinese) {
            frame->activateWindow();
            if (!waitUntil([&] { return frame->isActiveWindow(); }, 3000))
                fail("the window did not become active");
            frame->setAttribute(Qt::WA_KeyboardFocusChange);
            frame->pageButton(1)->setFocus(Qt::TabFocusReason);
            pump(200);
            save(frame, shot, QStringLiteral("keyboard-tab"));
            if (auto* login = frame->findChild<QPushButton*>(QStringLiteral("pushButton_change_user")))
                login->setFocus(Qt::TabFocusReason);
            pump(200);
            save(frame, shot, QStringLiteral("keyboard-page"));
        }
    }
    if (!internal)
        shootUpdater(*program.upgrade, shot);

    kt9shots::disconnectAndTearDown(program);
    sim.stop();
    return g_failures == 0 ? 0 : 1;
}
