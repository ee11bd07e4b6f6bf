#pragma once
// The program-wide navigation lock. The device session decides it (a
// firmware mismatch or a module in its loader keeps the user on the upgrade
// page) on the listener thread as well as on the GUI thread; the tab buttons
// read it. It sits down here so the session need not know about the buttons.

#include <atomic>

/// While false, only the "Upgrade" and "Internal" tabs may be chosen.
extern std::atomic<bool> navigationEnabled;
