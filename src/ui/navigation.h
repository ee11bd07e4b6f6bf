#pragma once
// Whether the tab buttons may switch pages. The device session owns the
// decision (navigationEnabled: a firmware mismatch or a module in its loader
// locks the user on the upgrade page); the buttons live down here, so the
// refusal travels up through a signal instead of a pointer to the window.

#include "debug/singleton.h"
#include "model/navigationstate.h"

#include <QObject>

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
