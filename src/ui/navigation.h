#pragma once
// Whether the tab buttons may switch pages. The main window owns the
// decision (a firmware mismatch or a module in its loader locks the user on
// the upgrade page); the buttons live down here, so the refusal travels up
// through a signal instead of a pointer to the window.

#include "debug/singleton.h"

#include <QObject>

#include <atomic>

/// Program-wide: while false, only the "Upgrade" and "Internal" tabs may be
/// chosen. Written on the GUI thread and by the firmware check on the
/// listener thread, hence atomic.
extern std::atomic<bool> navigationEnabled;

/// Carries refused tab presses to the main window, which forwards
/// s_navigator_disabled() as its own signal.
class NavigationGate : public QObject, public Singleton<NavigationGate> {
    Q_OBJECT
    friend class Singleton<NavigationGate>;

public:
    /// True when a tab button titled `title` may act now; otherwise emits
    /// s_navigator_disabled() and returns false.
    bool allowSwitch(const QString& title);

signals:
    void s_navigator_disabled();

private:
    NavigationGate() = default;
};
