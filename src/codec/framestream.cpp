#include "codec/framestream.h"

#include "codec/framecodec.h"
#include "debug/log.h"

#include <cstring>

namespace kel {

namespace {
// Compaction moves the unconsumed tail to the front only once the consumed
// head is both large and at least half the storage, which keeps the copying
// linear in the bytes received.
constexpr size_t kCompactMin = 64 * 1024;
} // namespace

FrameStream::FrameStream(bool logChecksumErrors) : m_logChecksumErrors(logChecksumErrors) {}

void FrameStream::clear()
{
    m_buf.clear();
    m_pos = 0;
    m_released = 0;
    m_lead = npos;
    m_scan1 = 0;
    m_scan2 = 0;
    m_doomed = false;
}

void FrameStream::append(const uint8_t* data, size_t size)
{
    if (size == 0)
        return;
    if (m_pos == m_buf.size()) {
        // Everything held is consumed: restart at the front for free.
        m_buf.clear();
        m_scan1 = m_scan1 > m_pos ? m_scan1 - m_pos : 0;
        m_scan2 = m_scan2 > m_pos ? m_scan2 - m_pos : 0;
        if (m_lead != npos)
            m_lead -= m_pos;
        m_pos = 0;
    } else if (m_pos >= kCompactMin && m_pos * 2 >= m_buf.size()) {
        m_buf.erase(m_buf.begin(), m_buf.begin() + static_cast<std::ptrdiff_t>(m_pos));
        m_scan1 -= m_scan1 >= m_pos ? m_pos : m_scan1;
        m_scan2 -= m_scan2 >= m_pos ? m_pos : m_scan2;
        if (m_lead != npos)
            m_lead -= m_pos;
        m_pos = 0;
    }
    m_buf.insert(m_buf.end(), data, data + size);
}

// Tests start positions from `scan` while a full lead-in plus one more byte is
// held (the rule of findLeadIn: a lead-in in the last four bytes is not seen
// yet). On return `scan` is the first position not yet ruled out.
bool FrameStream::findLeadIn(size_t& scan, size_t& found) const
{
    const size_t end = m_buf.size();
    if (end < 5)
        return false;
    const uint8_t* b = m_buf.data();
    const size_t last = end - 5;
    size_t p = scan;
    while (p <= last) {
        const void* hit = std::memchr(b + p, 0x55, last - p + 1);
        if (!hit)
            break;
        p = static_cast<size_t>(static_cast<const uint8_t*>(hit) - b);
        if (b[p + 1] == 0xAA && b[p + 2] == 0x55 && b[p + 3] == 0xAA) {
            scan = p;
            found = p;
            return true;
        }
        ++p;
    }
    scan = last + 1 > scan ? last + 1 : scan;
    return false;
}

FrameStream::Step FrameStream::consumeTo(size_t target, Kind kind, bool targetIsLeadIn)
{
    Step step;
    step.kind = kind;
    step.consumed = m_released + (target - m_pos);
    m_released = 0;
    m_pos = target;
    m_doomed = false;
    if (targetIsLeadIn) {
        m_lead = target;
        m_scan2 = target + kLeadInSize;
    } else {
        m_lead = npos;
        m_scan1 = target;
    }
    return step;
}

FrameStream::Step FrameStream::next()
{
    const size_t end = m_buf.size();

    if (!m_doomed && m_lead == npos) {
        if (m_scan1 < m_pos)
            m_scan1 = m_pos;
        size_t found = npos;
        if (!findLeadIn(m_scan1, found)) {
            // Nothing ahead of m_scan1 can start a lead-in; those bytes are
            // only ever consumed together with the next segment.
            if (m_scan1 > m_pos && m_scan1 <= end) {
                m_released += m_scan1 - m_pos;
                m_pos = m_scan1;
            }
            return Step{};
        }
        m_lead = found;
        m_scan2 = found + kLeadInSize;
    }

    const size_t start = m_doomed ? m_pos : m_lead + kLeadInSize;
    if (!m_doomed && end - start < 8)
        return Step{};

    if (m_scan2 < start)
        m_scan2 = start;
    size_t second = npos;
    const bool hasNext = findLeadIn(m_scan2, second);

    if (m_doomed) {
        if (hasNext)
            return consumeTo(second, Kind::Dropped, true);
        if (m_scan2 > m_pos) {
            m_released += m_scan2 - m_pos;
            m_pos = m_scan2;
        }
        return Step{};
    }

    const size_t span = (hasNext ? second : end) - start;
    const size_t length = readU16(m_buf.data() + start);

    if (length > static_cast<size_t>(kMaxFrameLength))
        return hasNext ? consumeTo(second, Kind::Dropped, true) : consumeTo(end, Kind::Dropped, false);

    if (length == span) {
        const uint8_t* frame = m_buf.data() + start;
        Kind kind = Kind::Frame;
        if (length < static_cast<size_t>(kMinFrameLength)) {
            kind = Kind::Dropped;
        } else if (crcEnabled.load(std::memory_order_relaxed) &&
                   !checksumMatches(frame, crcSeed.load(std::memory_order_relaxed))) {
            kind = Kind::ChecksumError;
            if (m_logChecksumErrors)
                log(LogInfo, "Decoder", "Checksum error %x", frameCommandId(frame));
        }
        Step step = hasNext ? consumeTo(second, kind, true) : consumeTo(end, kind, false);
        if (kind != Kind::Dropped)
            step.frame = frame;
        return step;
    }

    if (hasNext)
        return consumeTo(second, Kind::Dropped, true);

    // Waiting for the rest of the frame, or for the lead-in that ends a
    // segment with stray bytes. Once even the earliest lead-in still possible
    // (at m_scan2; the last bytes may be its start) would leave a segment
    // longer than any frame, the segment can only be dropped when that
    // lead-in comes, so its bytes need not be held.
    if (m_scan2 - start > static_cast<size_t>(kMaxFrameLength)) {
        m_doomed = true;
        m_lead = npos;
        m_released += m_scan2 - m_pos;
        m_pos = m_scan2;
    }
    return Step{};
}

} // namespace kel
