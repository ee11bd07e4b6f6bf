/*
 * Renders a flash's progress in three forms: a bar for one port, a redrawn table for a bench of
 * ports, or one JSON object per line. The flasher calls the chosen report with events for each
 * port as its state changes, then close() once with all ports. Every form ends by writing each
 * failed port's reason to standard error. overallCode folds the ports' exit codes into the
 * process's one.
 */
#include "flashreport.h"

#include "exitcodes.h"
#include "portflash.h"

#include <QString>

#include <algorithm>
#include <cstdio>
#include <string>

#include <unistd.h>

namespace kt9flash {

namespace {

constexpr int kBarWidth = 40;

std::string bar(int percent)
{
    // Out-of-range percents are clamped first. 37% fills 37 * 40 / 100 = 14 cells and leaves 26
    // dashes.
    const int filled = std::clamp(percent, 0, 100) * kBarWidth / 100;
    return "[" + std::string(static_cast<size_t>(filled), '#') +
           std::string(static_cast<size_t>(kBarWidth - filled), '-') + "]";
}

bool stdoutIsTerminal()
{
    return ::isatty(STDOUT_FILENO) == 1;
}

// A script logs standard error as it stands: one line for each port that
// failed, named by its port when there are several.
void writeReasons(const std::vector<const PortFlash*>& ports)
{
    for (const PortFlash* p : ports) {
        // Successful ports have no reason line.
        if (p->code() == kExitOk)
            continue;
        if (ports.size() == 1)
            std::fprintf(stderr, "kt9-flash: %s\n", p->reason().c_str());
        else
            std::fprintf(stderr, "kt9-flash: %s: %s\n", p->port().c_str(), p->reason().c_str());
    }
    std::fflush(stderr);
}

class OnePortReport : public FlashReport {
public:
    void progressed(const PortFlash& p) override { show(p.percent()); }
    void verifying(const PortFlash&) override
    {
        // The bar line is ended first, so the message does not share the line with the bar.
        endLine();
        std::printf("Verifying the data, Please wait...\n");
        std::fflush(stdout);
    }
    void finished(const PortFlash& p) override
    {
        // A successful finish draws a full bar even if the last progress event was below 100.
        if (p.code() == kExitOk)
            show(100);
        endLine();
    }
    void close(const std::vector<const PortFlash*>& ports) override
    {
        // Success is printed only for a single port that ended with kExitOk. A failure shows only
        // through writeReasons.
        if (ports.size() == 1 && ports.front()->code() == kExitOk) {
            std::printf("Upgrade success! Please power cycle device!\n");
            std::fflush(stdout);
        }
        writeReasons(ports);
    }

private:
    void show(int percent)
    {
        // Repeated percents are dropped, which keeps non-terminal output to one line per distinct
        // value.
        if (percent == m_shown)
            return;
        m_shown = percent;
        if (m_terminal) {
            // The carriage return redraws the bar over itself, so the line is left open until
            // endLine.
            std::printf("\r%s %3d%%", bar(percent).c_str(), percent);
            m_open = true;
        } else {
            // Without a terminal, cursor control is not used and each value gets its own line.
            std::printf("%d%%\n", percent);
        }
        std::fflush(stdout);
    }
    // Ends the redrawn line so that what follows starts on its own.
    void endLine()
    {
        if (m_open)
            std::fputc('\n', stdout);
        m_open = false;
        std::fflush(stdout);
    }

    // Checked once, when the report is built.
    const bool m_terminal = stdoutIsTerminal();
    bool m_open = false;
    // -1 matches no percent the first time, so the first progress event always draws.
    int m_shown = -1;
};

class BenchReport : public FlashReport {
public:
    explicit BenchReport(const std::vector<const PortFlash*>& ports) : m_ports(ports)
    {
        // Names are padded to the longest port name. The width starts at 4 so the "Port" header
        // fits.
        for (const PortFlash* p : ports)
            m_width = std::max(m_width, p->port().size());
        // The first drawing puts one line per port on screen before any cursor-up can move back
        // over them.
        if (m_terminal)
            redraw();
    }
    void started(const PortFlash& p) override { changed(p, "started"); }
    void progressed(const PortFlash& p) override { changed(p, std::to_string(p.percent()) + "%"); }
    void verifying(const PortFlash& p) override { changed(p, "verifying"); }
    void finished(const PortFlash& p) override { changed(p, outcomeName(p.code())); }
    void close(const std::vector<const PortFlash*>& ports) override
    {
        // The columns match the rows below: port width, an outcome padded to 13 characters, and an
        // exit code in 4.
        std::printf("\n%-*s  %-13s  %4s  %s\n", static_cast<int>(m_width), "Port", "Outcome", "Exit", "Reason");
        int good = 0;
        for (const PortFlash* p : ports) {
            std::printf("%-*s  %-13s  %4d", static_cast<int>(m_width), p->port().c_str(), outcomeName(p->code()),
                        p->code());
            if (!p->reason().empty())
                std::printf("  %s", p->reason().c_str());
            std::fputc('\n', stdout);
            good += p->code() == kExitOk ? 1 : 0;
        }
        if (good == static_cast<int>(ports.size()))
            std::printf("Upgrade success on all %d ports! Please power cycle the devices!\n", good);
        else
            std::printf("%d of %zu ports flashed.\n", good, ports.size());
        std::fflush(stdout);
        writeReasons(ports);
    }

private:
    void changed(const PortFlash& p, const std::string& text)
    {
        // On a terminal, the event text is ignored: redraw derives every line from the ports'
        // state.
        if (m_terminal) {
            redraw();
            return;
        }
        std::printf("%s: %s\n", p.port().c_str(), text.c_str());
        std::fflush(stdout);
    }

    // All lines at once, from the first: the cursor goes back up over what
    // the previous drawing wrote, so each port keeps its line.
    void redraw()
    {
        std::string out;
        // After the first drawing, the ANSI cursor-up sequence moves back over the lines the last
        // drawing wrote, one per port.
        if (m_drawn)
            out += "\x1b[" + std::to_string(m_ports.size()) + "A";
        for (const PortFlash* p : m_ports) {
            std::string status;
            // Precedence: a finished port shows its outcome, else verifying, else waiting. A port
            // in none of these has no status word.
            if (p->state() == PortFlash::State::Done)
                status = outcomeName(p->code());
            else if (p->verifying())
                status = "verifying";
            else if (p->state() == PortFlash::State::Waiting)
                status = "waiting";
            const int percent =
                p->code() == kExitOk && p->state() == PortFlash::State::Done ? 100 : std::max(p->percent(), 0);
            char figure[16];
            std::snprintf(figure, sizeof figure, "%3d%%", percent);
            // Returns to column 0 and clears the line, so a shorter new line leaves no trace of
            // the old one.
            out += "\r\x1b[2K";
            // Pads the name to the widest port name so the bars line up.
            out += p->port() + std::string(m_width - p->port().size(), ' ') + "  " + bar(percent) + " " + figure;
            if (!status.empty())
                out += "  " + status;
            out += "\n";
        }
        m_drawn = true;
        std::fwrite(out.data(), 1, out.size(), stdout);
        std::fflush(stdout);
    }

    const std::vector<const PortFlash*> m_ports;
    const bool m_terminal = stdoutIsTerminal();
    size_t m_width = 4;
    bool m_drawn = false;
};

std::string jsonString(const std::string& raw)
{
    // A port's name is the system's bytes; what is not UTF-8 in it becomes
    // U+FFFD, so every line stays JSON a reader can parse.
    const std::string text = QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size())).toStdString();
    std::string out = "\"";
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

class JsonReport : public FlashReport {
public:
    void started(const PortFlash& p) override { emitLine(head("start", p) + "}"); }
    void progressed(const PortFlash& p) override
    {
        emitLine(head("progress", p) + ",\"percent\":" + std::to_string(p.percent()) + "}");
    }
    void finished(const PortFlash& p) override
    {
        // Same figures as the bench table: 100 on success, otherwise the last percent with a
        // negative value shown as 0.
        const int percent = p.code() == kExitOk ? 100 : std::max(p.percent(), 0);
        emitLine(head("result", p) + ",\"percent\":" + std::to_string(percent) +
                 ",\"code\":" + std::to_string(p.code()) + ",\"reason\":" + jsonString(p.reason()) + "}");
    }
    void close(const std::vector<const PortFlash*>& ports) override { writeReasons(ports); }

private:
    static std::string head(const char* event, const PortFlash& p)
    {
        // Leaves the object open: each event appends its own fields and the closing brace.
        return std::string("{\"event\":\"") + event + "\",\"port\":" + jsonString(p.port()) +
               ",\"module\":" + std::to_string(p.module());
    }
    // Whole lines, flushed one by one: a reader never sees half an object.
    static void emitLine(const std::string& line)
    {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
};

} // namespace

std::unique_ptr<FlashReport> makeOnePortReport()
{
    return std::make_unique<OnePortReport>();
}

std::unique_ptr<FlashReport> makeBenchReport(const std::vector<const PortFlash*>& ports)
{
    return std::make_unique<BenchReport>(ports);
}

std::unique_ptr<FlashReport> makeJsonReport()
{
    return std::make_unique<JsonReport>();
}

int overallCode(const std::vector<const PortFlash*>& ports)
{
    // The first non-zero code wins, but kExitInterrupted anywhere overrides it. Codes {0, 7, 8}
    // give 7, {7, 10} give 10, and all zeros or no ports give 0.
    int first = kExitOk;
    for (const PortFlash* p : ports) {
        if (p->code() == kExitInterrupted)
            return kExitInterrupted;
        if (first == kExitOk)
            first = p->code();
    }
    return first;
}

} // namespace kt9flash
