/*
 * Answers each bench command with a frame of its own identifier whose two data bytes are that
 * identifier, low byte first, reporting a line when asked.
 */
#include "handlers_raw.h"

#include "codec/commandids.h"

#include <cstdio>

namespace kt9sim {

void installRawHandlers(Simulator& sim, std::function<void(const std::string&)> report)
{
    for (int i = 0; i < kel::cmd::RawButtonCount; ++i) {
        const auto id = static_cast<uint16_t>(kel::cmd::RawButtonFirst + i);
        sim.on(id, [id, report](const Request&, Replier& out) {
            if (report) {
                char line[48];
                std::snprintf(line, sizeof line, "bench command 0x%.4X", id);
                report(line);
            }
            // For 0x02E3 the data are E3 02.
            out.reply(id, 0, {static_cast<uint8_t>(id & 0xFF), static_cast<uint8_t>(id >> 8)});
        });
    }
}

} // namespace kt9sim
