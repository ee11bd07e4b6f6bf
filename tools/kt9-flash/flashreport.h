#pragma once
// What kt9-flash shows while its ports flash: the one port's bar or plain
// percentages as ever, a line a port and a summary for a bench, or a stream
// of JSON objects for a program. Standard output carries the view; standard
// error only the one-line reasons of failures.

#include <memory>
#include <vector>

namespace kt9flash {

class PortFlash;

class FlashReport {
public:
    virtual ~FlashReport() = default;
    virtual void started(const PortFlash&) {}
    virtual void progressed(const PortFlash&) {}
    virtual void verifying(const PortFlash&) {}
    virtual void finished(const PortFlash&) {}
    /// Every port is done: the closing lines, in port order.
    virtual void close(const std::vector<const PortFlash*>& ports) = 0;
};

/// One port, drawn as the tool always has: a bar on a terminal, else one
/// percentage a line, then the success line or the reason.
std::unique_ptr<FlashReport> makeOnePortReport();
/// Several ports: a line each (a bar each on a terminal), then a summary row
/// a port with its outcome and exit code.
std::unique_ptr<FlashReport> makeBenchReport(const std::vector<const PortFlash*>& ports);
/// One JSON object a line: start, progress and result events.
std::unique_ptr<FlashReport> makeJsonReport();

/// The exit code of the whole run: interrupted when any port was, else the
/// first failure in port order, else 0.
int overallCode(const std::vector<const PortFlash*>& ports);

} // namespace kt9flash
