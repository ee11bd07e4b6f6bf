#pragma once
// What the program screenshot tools share: waiting on the event loop, saving
// a widget, and the start-up objects the pages need before they are built.

#include "protocol/qcmdqueue.h"
#include "ui/qresources.h"

#include <QLocale>
#include <QString>
#include <QTemporaryDir>
#include <QTranslator>

#include <functional>
#include <string>

namespace kt9app {
class ProgramObjects;
}

class QApplication;
class QWidget;

namespace kt9shots {

/// Runs the event loop until `condition` holds or `timeoutMs` passes.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs);
void pump(int ms);
/// Grabs `widget` into `path`; prints the size, or the failure with `tool` as prefix.
bool save(QWidget* widget, const QString& path, const char* tool);
/// The same from the screen, so that windows above `window` show too.
bool grabScreen(QWidget* window, const QString& path, const char* tool);

/// Settings and lock files go to a temporary home; call before the
/// application object exists.
class IsolatedHome {
public:
    IsolatedHome();

private:
    QTemporaryDir m_dir;
};

/// The objects start-up makes before the main window, in `language`
/// (English unless told) and with the application font, plus the output
/// folder.
class ProgramBasics {
public:
    ProgramBasics(QApplication& app, const QString& outDir,
                  const QLocale& language = QLocale(QLocale::English, QLocale::UnitedStates));
    qResources& resources() { return *m_resources; }
    qCmdQueue& queue() { return m_queue; }

private:
    qResources* m_resources;
    qCmdQueue m_queue;
    QTranslator m_translator;
};

/// Shows the built program's window, points port discovery at the simulated
/// gimbal on `portPath` and waits until the parameters are loaded.
bool connectAndLoad(kt9app::ProgramObjects& program, const std::string& portPath);
/// Undoes connectAndLoad and the program's construction.
void disconnectAndTearDown(kt9app::ProgramObjects& program);

} // namespace kt9shots
