#pragma once
// The latest frames each way, kept in memory for a support report: what the
// gimbal and the program said to each other just before a user asked for
// help, in every mode and without a dump file.
//
// Recording copies at most one frame's bytes into a slot that is reused, so
// the receive path pays no allocation once the ring has filled; the text is
// made only when somebody asks for it.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace kel {

class FrameRecord {
public:
    static constexpr size_t kFramesEachWay = 1000;
    enum class Direction { Received, Written };

    /// `bytes` from the lead-in (written) or the length field (received);
    /// more than the largest frame is cut to it.
    void record(Direction direction, const uint8_t* bytes, size_t count);
    /// Both directions in the order they happened, one line each:
    /// "YYYY-MM-DD HH:MM:SS.mmm " + the frame's description ("R 0x02C1 46 ok").
    std::vector<std::string> lines() const;
    /// Frames held now in one direction.
    size_t count(Direction direction) const;
    void clear();

private:
    struct Entry {
        uint64_t order = 0;
        std::chrono::system_clock::time_point when;
        std::vector<uint8_t> bytes;
    };
    struct Ring {
        std::vector<Entry> entries; // grows to kFramesEachWay, then reused
        size_t next = 0;
    };

    mutable std::mutex m_lock;
    std::array<Ring, 2> m_rings;
    uint64_t m_order = 0;
};

} // namespace kel
