#pragma once
// Shared pieces of the upgrade tests: images, record files, the device side
// of a raw pty, and a relay that brings the engine's listener-thread signals
// to the test thread before a QSignalSpy sees them.

#include "codec/framecodec.h"
#include "config/qappmodel.h"
#include "support/ptypair.h"
#include "upgrade/devupgrade.h"
#include "upgrade/upgradeeffects.h"

#include <QObject>
#include <QSignalSpy>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace kt9test {

inline std::vector<uint8_t> makeImage(size_t size, uint32_t seed = 7)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> image(size);
    for (auto& b : image)
        b = static_cast<uint8_t>(rng());
    return image;
}

inline bool writeBytes(const QString& path, const std::vector<uint8_t>& bytes)
{
    std::FILE* file = std::fopen(path.toLocal8Bit().constData(), "wb");
    if (!file)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

inline bool writeText(const QString& path, const std::string& text)
{
    return writeBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

/// One Intel HEX record line (":" + upper-case pairs + CR LF) with its checksum.
inline std::string hexRecord(uint8_t type, uint16_t address, const uint8_t* data, size_t count)
{
    std::vector<uint8_t> bytes = {static_cast<uint8_t>(count), static_cast<uint8_t>(address >> 8),
                                  static_cast<uint8_t>(address), type};
    bytes.insert(bytes.end(), data, data + count);
    uint8_t sum = 0;
    for (uint8_t b : bytes)
        sum = static_cast<uint8_t>(sum + b);
    bytes.push_back(static_cast<uint8_t>(-sum));
    static const char digits[] = "0123456789ABCDEF";
    std::string line = ":";
    for (uint8_t b : bytes) {
        line.push_back(digits[b >> 4]);
        line.push_back(digits[b & 0x0F]);
    }
    return line + "\r\n";
}

/// `image` at `base` as an Intel HEX file: an extended linear address
/// record, data records of `perLine` bytes, the end-of-file record.
inline std::string toIntelHex(const std::vector<uint8_t>& image, uint32_t base, size_t perLine = 16)
{
    const uint8_t upper[2] = {static_cast<uint8_t>(base >> 24), static_cast<uint8_t>(base >> 16)};
    std::string text = hexRecord(0x04, 0, upper, 2);
    for (size_t offset = 0; offset < image.size(); offset += perLine) {
        const size_t count = std::min(perLine, image.size() - offset);
        text += hexRecord(0x00, static_cast<uint16_t>((base & 0xFFFF) + offset), image.data() + offset, count);
    }
    return text + hexRecord(0x01, 0, nullptr, 0);
}

/// Gives the engine the program's effects, as start-up does: the
/// application model's work state, `ackLogger`'s echo, closing `channel`.
inline void wireEffects(kel::DevUpgrade& engine, kel::DevIo& channel, kel::DevAckID* ackLogger = nullptr)
{
    engine.setEffects(kel::programUpgradeEffects(qAppModel::instance(), ackLogger, channel));
}

/// A frame as the engine wrote it.
struct SentFrame {
    uint16_t id = 0;
    uint16_t sequence = 0;
    std::vector<uint8_t> bytes; ///< from the lead-in
    int size() const { return static_cast<int>(bytes.size()); }
    const uint8_t* payload() const { return bytes.data() + kel::kLeadInSize + kel::kOffPayload; }
};

/// Cuts a packet copy of the engine (from the lead-in) into its fields.
inline SentFrame parseSent(const std::vector<uint8_t>& bytes)
{
    SentFrame f;
    f.bytes = bytes;
    if (bytes.size() >= static_cast<size_t>(kel::kBareFrameSize)) {
        f.id = kel::frameCommandId(bytes.data() + kel::kLeadInSize);
        f.sequence = kel::readU16(bytes.data() + kel::kLeadInSize + kel::kOffSequence);
    }
    return f;
}

/// Reads the frames the engine writes on the master side of a pty.
class DeviceSide {
public:
    explicit DeviceSide(PtyPair& pty) : m_pty(pty) {}

    /// The next frame, or an empty one (id 0) after timeoutMs.
    SentFrame next(int timeoutMs = 2000)
    {
        std::vector<uint8_t> head = m_pty.read(6, timeoutMs);
        if (head.size() < 6)
            return SentFrame();
        const int length = kel::readU16(head.data() + 4);
        std::vector<uint8_t> rest = m_pty.read(static_cast<size_t>(length - 2), timeoutMs);
        head.insert(head.end(), rest.begin(), rest.end());
        return parseSent(head);
    }
    /// True when nothing was written (reads what is there without waiting).
    bool quiet() { return m_pty.drain().empty(); }
    /// A reply from the device: result byte then data, checksum with the program's seed.
    bool reply(uint16_t id, uint8_t result, std::vector<uint8_t> data = {})
    {
        data.insert(data.begin(), result);
        auto frame = kel::makeFrame(id, data.data(), static_cast<int>(data.size()));
        kel::fillChecksumWith(frame.data(), static_cast<int>(frame.size()), kel::crcSeed.load());
        return m_pty.write(frame);
    }

private:
    PtyPair& m_pty;
};

/// Re-emits the engine's signals on the test thread (queued), so a
/// QSignalSpy on the relay never races the listener thread.
class SignalRelay : public QObject {
    Q_OBJECT
public:
    explicit SignalRelay(kel::DevUpgrade& engine)
    {
        connect(&engine, &kel::DevUpgrade::upgradeError, this, &SignalRelay::upgradeError, Qt::QueuedConnection);
        connect(&engine, &kel::DevUpgrade::upgradeStartCheck, this, &SignalRelay::upgradeStartCheck,
                Qt::QueuedConnection);
        connect(&engine, &kel::DevUpgrade::upgradeCheckResult, this, &SignalRelay::upgradeCheckResult,
                Qt::QueuedConnection);
    }

signals:
    void upgradeError(int code);
    void upgradeStartCheck();
    void upgradeCheckResult(int result);
};

} // namespace kt9test
