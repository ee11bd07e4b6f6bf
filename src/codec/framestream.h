#pragma once
// Incremental form of decodeFrame for a byte stream that keeps growing.
//
// Calling next() repeatedly yields exactly the frames, drops and waits that
// repeated decodeFrame calls would give on the same bytes (erasing what each
// call consumed), but in linear time: the stream remembers how far it has
// searched for lead-ins, reads from a position instead of erasing the front,
// and compacts its storage rarely. Bytes that can no longer become part of a
// frame (ahead of the first lead-in, or behind a lead-in that has already run
// past the largest frame) are released early, so garbage without lead-ins
// cannot make it grow without bound; they are still counted in `consumed`.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kel {

class FrameStream {
public:
    enum class Kind {
        NeedMore,      ///< nothing consumed; wait for more bytes
        Frame,         ///< a checked frame; `frame` points at its length field
        Dropped,       ///< bytes consumed without a frame
        ChecksumError, ///< a frame of the right size whose checksum was wrong (`frame` set)
    };
    struct Step {
        Kind kind = Kind::NeedMore;
        size_t consumed = 0;
        /// Valid until the next append() or clear().
        const uint8_t* frame = nullptr;
    };

    /// With logChecksumErrors false the "Checksum error" line is not written
    /// (capture tools count them instead).
    explicit FrameStream(bool logChecksumErrors = true);

    void append(const uint8_t* data, size_t size);
    /// One decodeFrame step over the unconsumed bytes.
    Step next();
    void clear();
    /// Bytes received and not yet consumed (released ones included).
    size_t pending() const { return m_released + (m_buf.size() - m_pos); }
    bool empty() const { return pending() == 0; }
    /// Bytes actually held in memory (for tests and benchmarks).
    size_t storedBytes() const { return m_buf.size(); }

private:
    static constexpr size_t npos = static_cast<size_t>(-1);

    bool findLeadIn(size_t& scan, size_t& found) const;
    Step consumeTo(size_t target, Kind kind, bool targetIsLeadIn);

    std::vector<uint8_t> m_buf;
    size_t m_pos = 0;      // first unconsumed byte still held
    size_t m_released = 0; // unconsumed bytes already let go of, ahead of m_pos
    size_t m_lead = npos;  // index of the first lead-in at or after m_pos
    size_t m_scan1 = 0;    // next index to test for the first lead-in
    size_t m_scan2 = 0;    // next index to test for the lead-in after it
    bool m_doomed = false; // the current segment can no longer be a frame
    bool m_logChecksumErrors;
};

} // namespace kel
