/*
 * Helpers the screenshot tools share. waitUntil checks a condition while it runs the event loop,
 * and pump uses a condition that never holds, so it only lets time pass. save grabs a widget and
 * grabScreen grabs the screen area under a window; both go through one writer that prints the path
 * and size, or an error. IsolatedHome points HOME and the XDG folders at a temporary directory and
 * must exist before the QApplication does, and ProgramBasics then sets the font, data folder,
 * translation and resources. connectAndLoad and disconnectAndTearDown bracket a run against a
 * simulated gimbal.
 */
#include "shotcommon.h"

#include "app/qmainframe.h"
#include "app/startup.h"
#include "config/language.h"
#include "config/qappmodel.h"
#include "link/devio.h"
#include "link/portdiscovery.h"
#include "pages/qtabpage.h"
#include "protocol/qconnector.h"

#include <QGuiApplication>
#include <QScreen>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFont>
#include <QLocale>
#include <QPixmap>
#include <QThread>
#include <QWidget>

#include <cstdio>

namespace kt9shots {

// Each pass processes events for at most 20 ms and then sleeps 5 ms. The condition is checked once
// more after the loop, so a condition that becomes true right at the timeout still returns true.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < timeoutMs) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return condition();
}

void pump(int ms)
{
    // The condition never holds, so this always runs for the full time given.
    waitUntil([] { return false; }, ms);
}

namespace {

bool write(const QPixmap& shot, const QString& path, const char* tool)
{
    if (shot.isNull() || !shot.save(path)) {
        std::fprintf(stderr, "%s: could not write %s\n", tool, qPrintable(path));
        return false;
    }
    std::printf("%s (%dx%d)\n", qPrintable(path), shot.width(), shot.height());
    return true;
}

} // namespace

bool save(QWidget* widget, const QString& path, const char* tool)
{
    return write(widget->grab(), path, tool);
}

bool grabScreen(QWidget* window, const QString& path, const char* tool)
{
    // frameGeometry includes the window frame, and grabbing window 0 takes that area of the whole
    // screen, so windows lying above it are captured too.
    const QRect area = window->frameGeometry();
    return write(QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()), path,
                 tool);
}

IsolatedHome::IsolatedHome()
{
    // The QTemporaryDir member exists before this body runs and is removed with the object, so
    // settings and cache written during the run go with it.
    qputenv("HOME", m_dir.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", m_dir.path().toLocal8Bit());
    // Downloaded firmware is kept below the cache folder.
    qputenv("XDG_CACHE_HOME", (m_dir.path() + QStringLiteral("/cache")).toLocal8Bit());
}

// The resources are parented to app, which deletes them. The program folder is set before any page
// is built. After loading, the resources take the language actually chosen, which may differ from
// the one asked for.
ProgramBasics::ProgramBasics(QApplication& app, const QString& outDir, const QLocale& language)
    : m_resources(new qResources(&app)), m_queue(&app)
{
    QDir().mkpath(outDir);
    QApplication::setFont(QFont(QStringLiteral("Arial"), 9, QFont::Normal, false));
    const QString data = kt9app::dataFolder(QCoreApplication::applicationDirPath());
    qTabPage::setProgramFolder(data);
    const LanguageSelection chosen = selectLanguage(&m_translator, data, language);
    m_resources->load();
    m_resources->setLanguage(QLocale(chosen.languageName).language());
}

bool connectAndLoad(kt9app::ProgramObjects& program, const std::string& portPath)
{
    program.frame->show();
    kel::setPortEnumerator(kel::makePathPortEnumerator(portPath));
    kel::setPortListener(program.io);
    kel::startDiscovery();
    // Loaded means connected, in the idle work state and with a non-empty "fw_cmu" value. After 5
    // s it gives up and returns false.
    return waitUntil(
        [&] {
            return program.connector->isConnected() && qAppModel::instance().workState() == qAppModel::kWorkIdle &&
                   !qAppModel::instance().value("fw_cmu").isEmpty();
        },
        5000);
}

void disconnectAndTearDown(kt9app::ProgramObjects& program)
{
    // The program is torn down while the port enumerator and device I/O are still set, and only
    // then are both cleared.
    program.tearDown();
    kel::setPortEnumerator(nullptr);
    kel::setCurrentDevIo(nullptr);
}

} // namespace kt9shots
