#pragma once
// What the console's "dlgup" runs: a firmware file dialog and the main
// controller's upgrade with the chosen file. The GUI layer makes it, since
// only it may open a dialog; the console, which has no widgets, calls it on
// its own thread or, from the Internal page, on the GUI thread.
//
// A type of its own rather than any function returning bool, so that no
// other callable is installed in its place by mistake.

#include <cstddef>
#include <functional>
#include <utility>

namespace kel {

class GuiUpgradeRunner {
public:
    GuiUpgradeRunner() = default;
    GuiUpgradeRunner(std::nullptr_t) {}
    /// `run` returns true when a file was chosen and its upgrade started.
    explicit GuiUpgradeRunner(std::function<bool()> run) : m_run(std::move(run)) {}

    explicit operator bool() const { return static_cast<bool>(m_run); }
    bool operator()() const { return m_run(); }

private:
    std::function<bool()> m_run;
};

} // namespace kel
