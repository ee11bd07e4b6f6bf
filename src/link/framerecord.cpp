/*
 * Keeps two bounded rings of raw frame copies, one per direction, under one mutex. record() fills
 * a ring up to kFramesEachWay slots and then overwrites the oldest, stamping each entry from a
 * counter shared by both rings. lines() copies both rings under the lock, merges them by that
 * stamp into the order they happened, and only then formats each frame through describeFrames.
 */
#include "link/framerecord.h"

#include "codec/framecodec.h"
#include "codec/framedescribe.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace kel {

void FrameRecord::record(Direction direction, const uint8_t* bytes, size_t count)
{
    if (!bytes || count == 0)
        return;
    // The cut keeps every copy within the kMaxFrameSize capacity reserved for its slot, so a
    // reused slot never reallocates.
    count = std::min(count, static_cast<size_t>(kMaxFrameSize));
    std::lock_guard<std::mutex> guard(m_lock);
    Ring& ring = m_rings[direction == Direction::Received ? 0 : 1];
    // While the ring is filling, a slot is appended and next points at it; once it holds
    // kFramesEachWay entries, next wraps. Example: with 1000 entries, next = 999 writes slot 999,
    // then becomes 0, the oldest.
    if (ring.entries.size() < kFramesEachWay) {
        ring.entries.emplace_back();
        ring.entries.back().bytes.reserve(kMaxFrameSize);
        ring.next = ring.entries.size() - 1;
    }
    Entry& entry = ring.entries[ring.next];
    // One counter for both rings gives a total order across directions, which lines() sorts by.
    entry.order = m_order++;
    entry.when = std::chrono::system_clock::now();
    entry.bytes.assign(bytes, bytes + count);
    ring.next = (ring.next + 1) % kFramesEachWay;
}

std::vector<std::string> FrameRecord::lines() const
{
    struct Copy {
        uint64_t order;
        std::chrono::system_clock::time_point when;
        bool received;
        std::vector<uint8_t> bytes;
    };
    // Copying under the lock and formatting afterwards keeps the receive path's record() from
    // waiting on describeFrames.
    std::vector<Copy> copies;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        copies.reserve(m_rings[0].entries.size() + m_rings[1].entries.size());
        for (int r = 0; r < 2; ++r)
            for (const Entry& e : m_rings[r].entries)
                copies.push_back({e.order, e.when, r == 0, e.bytes});
    }
    // A ring that has wrapped is not in time order in storage, so sorting is needed even within
    // one direction.
    std::sort(copies.begin(), copies.end(), [](const Copy& a, const Copy& b) { return a.order < b.order; });
    std::vector<std::string> out;
    out.reserve(copies.size());
    std::vector<std::string> described;
    for (const Copy& c : copies) {
        const std::time_t seconds = std::chrono::system_clock::to_time_t(c.when);
        // Only the sub-second part is kept, e.g. 12345 ms since the epoch gives 345.
        const long long ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(c.when.time_since_epoch()).count() % 1000;
        std::tm parts{};
        localtime_r(&seconds, &parts);
        char stamp[64];
        std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%03lld ", parts.tm_year + 1900,
                      parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, ms);
        described.clear();
        const char* direction = c.received ? "R" : "W";
        // One frame's bytes may yield several lines, each with the same stamp; zero described
        // frames still gets a line showing the byte count.
        if (describeFrames(direction, c.bytes.data(), c.bytes.size(), described) == 0)
            described.push_back(std::string(direction) + " (" + std::to_string(c.bytes.size()) +
                                " bytes, no complete frame)");
        for (const std::string& d : described)
            out.push_back(stamp + d);
    }
    return out;
}

size_t FrameRecord::count(Direction direction) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_rings[direction == Direction::Received ? 0 : 1].entries.size();
}

void FrameRecord::clear()
{
    std::lock_guard<std::mutex> guard(m_lock);
    // m_order is not reset, so stamps keep rising across a clear.
    for (Ring& ring : m_rings) {
        ring.entries.clear();
        ring.next = 0;
    }
}

} // namespace kel
