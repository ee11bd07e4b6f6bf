/*
 * Simulates the firmware loaders that receive flash images. Modules enter their loader through an
 * entry command, then take Start, Data and End transfers in one of three forms: direct form with
 * per-module command ids, CAN form with the module named in the payload, or gimbal form fixed to
 * module 2 with 128-byte chunks. FlashDevice keeps loader flags, per-module sessions, finished
 * images, images not yet booted, counters and timing under m_lock, and sends each reply only after
 * releasing that lock. Direct modules 13–15 send Intel HEX records in 50-byte slots, which are
 * assembled into a binary image at End. powerCycle passes every image not yet booted to the boot
 * handler.
 */
#include "handlers_flash.h"

#include "codec/commandids.h"
#include "codec/framecodec.h"

#include <cstdio>
#include <cstring>

namespace kt9sim {

namespace {

// Per-packet payload sizes: a 256-byte binary block, one HEX record padded into a 50-byte slot, or
// a 128-byte gimbal chunk.
constexpr int kBlockSize = 256;
constexpr int kRecordSlot = 50;
constexpr int kGimbalChunk = 128;

// Direct-form modules by the high nibble of their identifiers.
constexpr int kDirectModules[] = {1, 12, 13, 14, 15};

// Linear search over the five direct-form modules, whose index in kDirectModules is also their
// command nibble.
bool isDirectModule(int module)
{
    for (int m : kDirectModules) {
        if (m == module)
            return true;
    }
    return false;
}

// These direct modules send HEX records instead of binary blocks.
bool isRecordModule(int module)
{
    return module >= 13 && module <= 15;
}

// The loader status a direct-form module reports (0xFA..0xFE, one a module).
uint8_t directLoaderStatus(int module)
{
    // The default covers module 15 as well as any other value.
    switch (module) {
    case 1: return 0xFE;
    case 12: return 0xFD;
    case 13: return 0xFC;
    case 14: return 0xFB;
    default: return 0xFA;
    }
}

// Duplicate and ordering checks rely on the sequence number in the frame header, not on anything
// in the payload.
uint16_t sequenceOf(const Request& request)
{
    return kel::readU16(request.frame + kel::kOffSequence);
}

// Formats one record as a HEX line. For example, {02 00 00 04 00 01 F9} becomes
// ":020000040001F9\r\n".
std::string hexLine(const std::vector<uint8_t>& record)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string line = ":";
    for (uint8_t b : record) {
        line.push_back(digits[b >> 4]);
        line.push_back(digits[b & 0x0F]);
    }
    line += "\r\n";
    return line;
}

// Closes the file even after a short write, and reports success only if both the write and the
// close succeeded.
bool writeFile(const std::string& path, const void* data, size_t size)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool ok = std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && ok;
}

} // namespace

// Transfer state for one module. lastSeq and lastResult let a resent packet be answered again.
// packets counts Start as packet 1. ended is set by End even when End is refused, endOk only by
// complete. lastBlock keeps the final binary block for CAN verification.
struct FlashDevice::Session {
    int module = 0;
    bool can = false;
    bool records = false;
    bool gimbal = false;
    uint32_t declaredSize = 0;
    uint16_t lastSeq = 0;
    uint8_t lastResult = 0;
    int packets = 0;
    bool ended = false;
    bool endOk = false;
    std::vector<uint8_t> data;                     // binary blocks or gimbal chunks
    std::vector<std::vector<uint8_t>> recordLines; // record bytes as sent (count + 5)
    std::vector<bool> zeroSlots;                   // which record slots were all zero
    std::array<uint8_t, kBlockSize> lastBlock{};
};

// Each record must be count+5 bytes long and its bytes must sum to 0 modulo 256. Type 00 places
// data at base+address, type 02 sets base to value<<4, type 04 sets base to value<<16, type 01
// stops reading, and other types are skipped. A later byte overwrites an earlier one at the same
// address.
bool recordsToImage(const std::vector<std::vector<uint8_t>>& records, std::vector<uint8_t>& image)
{
    std::map<uint32_t, uint8_t> bytes;
    uint32_t base = 0;
    for (const auto& record : records) {
        if (record.size() < 5 || record.size() != static_cast<size_t>(record[0]) + 5)
            return false;
        uint8_t sum = 0;
        for (uint8_t b : record)
            sum = static_cast<uint8_t>(sum + b);
        if (sum != 0)
            return false;
        const uint8_t count = record[0];
        const uint32_t address = static_cast<uint32_t>(record[1] << 8 | record[2]);
        const uint8_t type = record[3];
        const uint8_t* data = record.data() + 4;
        if (type == 0x00) {
            // Example: after a type 04 record with data 00 01 (base 0x10000), a type 00 record at
            // 0x0010 with two bytes fills 0x10010 and 0x10011.
            for (uint8_t i = 0; i < count; ++i)
                bytes[base + address + i] = data[i];
        } else if (type == 0x02 && count == 2) {
            base = static_cast<uint32_t>(data[0] << 8 | data[1]) << 4;
        } else if (type == 0x04 && count == 2) {
            base = static_cast<uint32_t>(data[0] << 8 | data[1]) << 16;
        } else if (type == 0x01) {
            break;
        }
    }
    // No data bytes give an empty image and success. Otherwise the image runs from the lowest to
    // the highest address, and any gap is filled with 0xFF.
    image.clear();
    if (bytes.empty())
        return true;
    const uint32_t low = bytes.begin()->first;
    const uint32_t high = bytes.rbegin()->first;
    // Rejects spans of 64 MiB or more, which bounds the size of the allocation below.
    if (high - low >= 64u * 1024 * 1024)
        return false;
    image.assign(high - low + 1, 0xFF);
    for (const auto& [address, value] : bytes)
        image[address - low] = value;
    return true;
}

FlashDevice::FlashDevice(Simulator& sim, FlashOptions options) : m_sim(sim), m_options(std::move(options)) {}

void FlashDevice::setOptions(const FlashOptions& options)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_options = options;
}

// A module that was never seen counts as not being in its loader.
bool FlashDevice::inLoader(int module) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_loader.find(module);
    return it != m_loader.end() && it->second;
}

void FlashDevice::setInLoader(int module, bool loader)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_loader[module] = loader;
}

// Swaps out the pending images and copies the handler under the lock, then calls the handler after
// releasing it, so the handler can call the locking methods of this class. Each image is therefore
// booted at most once per completion.
void FlashDevice::powerCycle()
{
    std::map<int, std::vector<uint8_t>> booting;
    std::function<void(int, const std::vector<uint8_t>&)> handler;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_loader.clear();
        m_sessions.clear();
        booting.swap(m_unbooted);
        handler = m_bootHandler;
    }
    if (handler) {
        for (const auto& [module, image] : booting)
            handler(module, image);
    }
}

void FlashDevice::setBootHandler(std::function<void(int, const std::vector<uint8_t>&)> handler)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_bootHandler = std::move(handler);
}

bool FlashDevice::bootPending() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return !m_unbooted.empty();
}

// Returns a copy, or an empty vector for a module that never completed a transfer.
std::vector<uint8_t> FlashDevice::image(int module) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_images.find(module);
    return it == m_images.end() ? std::vector<uint8_t>() : it->second;
}

std::string FlashDevice::recordText(int module) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_recordTexts.find(module);
    return it == m_recordTexts.end() ? std::string() : it->second;
}

// Writes an empty file when the module has no image.
bool FlashDevice::writeImage(int module, const std::string& path) const
{
    const std::vector<uint8_t> bytes = image(module);
    return writeFile(path, bytes.data(), bytes.size());
}

int FlashDevice::completedCount(int module) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_completed.find(module);
    return it == m_completed.end() ? 0 : it->second;
}

uint8_t FlashDevice::lastFlag() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_lastFlag;
}

int FlashDevice::lastVerifyResult() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_lastVerify;
}

uint64_t FlashDevice::packetsStored() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_stored;
}

uint64_t FlashDevice::duplicatePackets() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_duplicates;
}

FlashDevice::Timing FlashDevice::timing() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_timing;
}

// ------------------------------------------------------------------ handlers

void FlashDevice::onStatus(const Request& request, Replier& out)
{
    uint8_t status;
    Handler fallback;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        auto loader = [&](int module) {
            auto it = m_loader.find(module);
            return it != m_loader.end() && it->second;
        };
        // Example of the CAN branch: module 0x23 in its loader answers 0x32. A module not in its
        // loader always answers 0x00.
        if (request.payloadSize >= 2) {
            // The upgrade's status query names its module.
            const int module = request.payload[0];
            if (!loader(module))
                status = 0x00;
            else if (isDirectModule(module))
                status = directLoaderStatus(module);
            else // CAN form: the module id with its two halves exchanged
                status = static_cast<uint8_t>((module & 0x0F) << 4 | (module >> 4));
        } else if (loader(1)) {
            status = 0xFE;
        } else if (loader(12)) {
            status = 0xFD;
        } else {
            // The link request of a device with no module of ours in its
            // loader: whoever answered it before answers.
            fallback = m_linkRequest;
            // If no LinkRequest handler existed before installation, the simulator's own link
            // result is sent instead.
            status = m_sim.linkResult();
        }
    }
    // Both paths reply outside the lock, so a fallback handler may call back into this device.
    if (fallback)
        fallback(request, out);
    else
        out.reply(kel::cmd::LinkReply, status);
}

void FlashDevice::onEntry(int module, uint16_t ackId, Replier& out)
{
    int reenumerateMs;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Entry alone puts the module in its loader. Any earlier session remains until Start
        // replaces it.
        m_loader[module] = true;
        // A new flash begins: what the module took before is not booted.
        m_unbooted.erase(module);
        reenumerateMs = m_options.reenumerateMs;
    }
    // The acknowledgement is sent before the unplug. A negative reenumerateMs keeps the device
    // plugged in.
    out.reply(ackId, 0);
    // A module that restarts into its loader comes back as a new USB device.
    if (reenumerateMs >= 0)
        m_sim.unplug(reenumerateMs);
}

// Packets for a module that is not in its loader, and packets that are not a Start and have no
// matching session, get no reply at all. Every reply goes through answer after the lock is
// released.
void FlashDevice::onTransfer(int module, bool can, Kind kind, uint16_t ackId, const Request& request, Replier& out)
{
    uint8_t result = 0;
    int number = 0;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (can) {
            // Data packets lead with the enciphered flag, then the module.
            const int at = kind == Kind::Data ? 1 : 0;
            if (request.payloadSize <= at)
                return;
            module = request.payload[at];
        }
        auto loader = m_loader.find(module);
        if (loader == m_loader.end() || !loader->second)
            return; // the application knows no transfer commands
        const uint16_t seq = sequenceOf(request);
        std::unique_ptr<Session>& slot = m_sessions[module];
        if (kind == Kind::Start) {
            // A Start always replaces any earlier session of the module, finished or not, and
            // restarts the timing.
            slot = std::make_unique<Session>();
            slot->module = module;
            slot->can = can;
            slot->records = !can && isRecordModule(module);
            slot->lastSeq = seq;
            slot->packets = number = 1;
            m_timing = Timing{Clock::now(), {}, {}};
        } else {
            if (!slot || slot->can != can || slot->gimbal)
                return;
            if (seq == slot->lastSeq) {
                // A resend after a lost acknowledgement: answer it again.
                ++m_duplicates;
                const uint8_t again = slot->lastResult;
                out.reply(ackId, again);
                return;
            }
            // Compares sequences by their signed 16-bit difference so that wrap-around works.
            // After 0xFFFF, 0x0000 counts as newer (difference 1); after 0x0005, 0x0003 gives -2
            // and is dropped without a reply.
            if (static_cast<int16_t>(seq - slot->lastSeq) < 0)
                return; // older than what we have: a stale resend
            number = ++slot->packets;
        }
        Session& session = *slot;
        const bool inOrder = kind == Kind::Start || seq == static_cast<uint16_t>(session.lastSeq + 1);
        // A refuseResult of 1 refuses the chosen packet without storing it. Any other refuseResult
        // is applied only after a successful store. For example, with refusePacket 3 and
        // refuseResult 2, packet 3 is stored and answered 2.
        if (number == m_options.refusePacket && m_options.refuseResult == 1)
            result = 1;
        else if (!inOrder)
            result = 1; // a packet is missing: refuse rather than store a hole
        else
            result = store(session, kind, request);
        if (result == 0 && number == m_options.refusePacket)
            result = m_options.refuseResult;
        // lastSeq advances even on a refusal, so a resend of this packet replays the same result.
        session.lastSeq = seq;
        session.lastResult = result;
    }
    answer(out, ackId, result, number);
}

// Returns 0 when the packet is accepted and 1 when it is refused. In CAN form every payload has
// two extra leading bytes; for Data packets they follow the enciphered flag in payload[0].
uint8_t FlashDevice::store(Session& session, Kind kind, const Request& request)
{
    const uint8_t* payload = request.payload;
    const int size = request.payloadSize;
    const int head = session.can ? 2 : 0; // module and sub-id in the CAN form
    switch (kind) {
    case Kind::Start:
        if (size < head + 4)
            return 1;
        session.declaredSize = kel::readU32(payload + head);
        return 0;
    case Kind::Data: {
        if (session.ended)
            return 1;
        if (session.data.empty() && session.recordLines.empty())
            m_timing.firstData = Clock::now();
        if (session.records) {
            if (size < 1 + kRecordSlot)
                return 1;
            const uint8_t* slot = payload + 1;
            bool zero = true;
            // An all-zero slot passes as a five-byte type 00 record with no data. It is marked so
            // that End can drop it if it lies past the counted total.
            for (int i = 0; i < kRecordSlot; ++i)
                zero = zero && slot[i] == 0;
            // A record occupies count+5 bytes of its slot. For example, count 16 uses 21 bytes,
            // while count 46 would need 51 and is refused.
            const int length = slot[0] + 5;
            if (length > kRecordSlot)
                return 1;
            uint8_t sum = 0;
            for (int i = 0; i < length; ++i)
                sum = static_cast<uint8_t>(sum + slot[i]);
            if (sum != 0)
                return 1; // the loader checks every record
            session.recordLines.emplace_back(slot, slot + length);
            session.zeroSlots.push_back(zero);
        } else {
            if (size < 1 + head + kBlockSize)
                return 1;
            if (session.can && payload[1] != session.module)
                return 1;
            const uint8_t* block = payload + 1 + head;
            session.data.insert(session.data.end(), block, block + kBlockSize);
            std::memcpy(session.lastBlock.data(), block, kBlockSize);
        }
        // Only stored data packets update the flag and the counter.
        m_lastFlag = payload[0];
        ++m_stored;
        return 0;
    }
    case Kind::End: {
        if (size < head + 4)
            return 1;
        m_timing.end = Clock::now();
        const uint32_t total = kel::readU32(payload + head);
        session.ended = true;
        if (session.records) {
            // Example: a total of 500 keeps 10 records. If 12 were received, slots 10 and 11 must
            // be all zero.
            if (total % kRecordSlot != 0)
                return 1;
            const size_t count = total / kRecordSlot;
            if (count > session.recordLines.size())
                return 1;
            for (size_t i = count; i < session.zeroSlots.size(); ++i) {
                if (!session.zeroSlots[i])
                    return 1; // records the end does not count
            }
            session.recordLines.resize(count);
            std::vector<uint8_t> image;
            if (!recordsToImage(session.recordLines, image))
                return 1;
            session.data = std::move(image);
        } else {
            const uint32_t received = static_cast<uint32_t>(session.data.size());
            // The total must equal the bytes received, and the declared size may fall short of
            // them by less than one block. For example, declared 1000 with four blocks (1024
            // bytes) is trimmed to 1000; declared 700 with 1024 bytes is refused.
            if (total != received || session.declaredSize > received || received - session.declaredSize >= kBlockSize)
                return 1;
            session.data.resize(session.declaredSize);
        }
        complete(session);
        return 0;
    }
    }
    return 1;
}

// Publishes the finished image as the current image and as pending for boot, counts the
// completion, and, when imageDir is set, writes moduleN.bin there, plus moduleN.hex for record
// modules.
void FlashDevice::complete(Session& session)
{
    session.endOk = true;
    m_images[session.module] = session.data;
    m_unbooted[session.module] = session.data;
    ++m_completed[session.module];
    std::string text;
    if (session.records) {
        for (const auto& line : session.recordLines)
            text += hexLine(line);
        m_recordTexts[session.module] = text;
    }
    if (!m_options.imageDir.empty()) {
        const std::string base = m_options.imageDir + "/module" + std::to_string(session.module);
        writeFile(base + ".bin", session.data.data(), session.data.size());
        if (session.records)
            writeFile(base + ".hex", text.data(), text.size());
    }
}

// Options are copied under the lock. The reply goes out before any stall or unplug, so the packet
// that triggers them is still acknowledged. A number of 0 never triggers either.
void FlashDevice::answer(Replier& out, uint16_t ackId, uint8_t result, int number)
{
    FlashOptions options;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        options = m_options;
    }
    out.reply(ackId, result);
    if (number > 0 && number == options.stallAfterPacket)
        m_sim.setSilent(true);
    if (number > 0 && number == options.unplugAfterPacket)
        m_sim.unplug(options.unplugReturnMs);
}

void FlashDevice::onVerify(const Request& request, Replier& out)
{
    uint8_t result = 1;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // The module comes from payload[0] and payload[1] is skipped. The 256 bytes after them
        // must equal the last block of a CAN session that ended successfully, and failVerify
        // forces a refusal.
        if (request.payloadSize >= 2 + kBlockSize) {
            auto it = m_sessions.find(request.payload[0]);
            if (it != m_sessions.end() && it->second && it->second->can && it->second->endOk &&
                std::memcmp(it->second->lastBlock.data(), request.payload + 2, kBlockSize) == 0 &&
                !m_options.failVerify)
                result = 0;
        }
        m_lastVerify = result;
    }
    out.reply(kel::cmd::CanVerifyResult, result);
}

// Always uses module 2. Start marks the loader without an entry command and answers as packet 0,
// so the length packet is packet 1. Packets arriving without a session, or after the session
// ended, get no reply. The result is always 0.
void FlashDevice::onGimbal(uint16_t id, const Request& request, Replier& out)
{
    constexpr int kImu = 2;
    uint16_t ackId = 0;
    int number = 0;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        std::unique_ptr<Session>& slot = m_sessions[kImu];
        if (id == kel::cmd::GimbalStart) {
            m_loader[kImu] = true;
            slot = std::make_unique<Session>();
            slot->module = kImu;
            slot->gimbal = true;
            m_timing = Timing{Clock::now(), {}, {}};
            ackId = kel::cmd::GimbalStartAck;
        } else {
            if (!slot || !slot->gimbal || slot->ended)
                return;
            Session& session = *slot;
            number = ++session.packets;
            if (id == kel::cmd::GimbalLength) {
                if (request.payloadSize < 4)
                    return;
                session.declaredSize = kel::readU32(request.payload);
                ackId = kel::cmd::GimbalNext1;
            } else {
                if (request.payloadSize < kGimbalChunk)
                    return;
                if (session.data.empty())
                    m_timing.firstData = Clock::now();
                session.data.insert(session.data.end(), request.payload, request.payload + kGimbalChunk);
                m_lastFlag = id == kel::cmd::GimbalDataEnciphered ? 1 : 0;
                ++m_stored;
                ackId = kel::cmd::GimbalNext2;
            }
            // Completion replaces the usual ack with GimbalDone. For example, with a declared size
            // of 300, the third chunk brings 384 bytes, which are trimmed to 300. A declared size
            // of 0 completes on the length packet itself.
            if (session.data.size() >= session.declaredSize) {
                session.data.resize(session.declaredSize);
                session.ended = true;
                m_timing.end = Clock::now();
                complete(session);
                ackId = kel::cmd::GimbalDone;
            }
        }
    }
    answer(out, ackId, 0, number);
}

// The returned device is also captured by every handler, so it lives as long as the handlers do.
std::shared_ptr<FlashDevice> installFlashHandlers(Simulator& sim, const FlashOptions& options)
{
    auto device = std::make_shared<FlashDevice>(sim, options);
    // Must be read before the registration below replaces the handler, since onStatus falls back
    // to it.
    device->m_linkRequest = sim.handler(kel::cmd::LinkRequest);
    using Kind = FlashDevice::Kind;
    namespace cmd = kel::cmd;
    sim.on(cmd::LinkRequest, [device](const Request& r, Replier& out) { device->onStatus(r, out); });
    // Nibble i serves module kDirectModules[i]; for example, nibble 2 serves module 13. Each
    // command id is built from its base id and the nibble.
    for (unsigned nibble = 0; nibble < 5; ++nibble) {
        const int module = kDirectModules[nibble];
        const uint16_t entry = cmd::direct(cmd::DirectEntry, nibble);
        const uint16_t entryAck = cmd::direct(cmd::DirectEntryAck, nibble);
        sim.on(entry,
               [device, module, entryAck](const Request&, Replier& out) { device->onEntry(module, entryAck, out); });
        const struct {
            uint16_t id, ack;
            Kind kind;
        } steps[] = {{cmd::DirectStart, cmd::DirectStartAck, Kind::Start},
                     {cmd::DirectData, cmd::DirectDataAck, Kind::Data},
                     {cmd::DirectEnd, cmd::DirectEndAck, Kind::End}};
        for (const auto& step : steps) {
            const uint16_t ack = cmd::direct(step.ack, nibble);
            const Kind kind = step.kind;
            sim.on(cmd::direct(step.id, nibble), [device, module, ack, kind](const Request& r, Replier& out) {
                device->onTransfer(module, false, kind, ack, r, out);
            });
        }
    }
    sim.on(cmd::CanEntry, [device](const Request& r, Replier& out) {
        // A CAN entry without a module byte is ignored and gets no reply.
        if (r.payloadSize >= 1)
            device->onEntry(r.payload[0], cmd::CanEntryAck, out);
    });
    // Module 0 is only a placeholder here; onTransfer reads the real module from the payload in
    // CAN form.
    sim.on(cmd::CanStart, [device](const Request& r, Replier& out) {
        device->onTransfer(0, true, Kind::Start, cmd::CanStartAck, r, out);
    });
    sim.on(cmd::CanData, [device](const Request& r, Replier& out) {
        device->onTransfer(0, true, Kind::Data, cmd::CanDataAck, r, out);
    });
    sim.on(cmd::CanEnd, [device](const Request& r, Replier& out) {
        device->onTransfer(0, true, Kind::End, cmd::CanEndAck, r, out);
    });
    sim.on(cmd::CanVerify, [device](const Request& r, Replier& out) { device->onVerify(r, out); });
    for (uint16_t id : {cmd::GimbalStart, cmd::GimbalLength, cmd::GimbalDataPlain, cmd::GimbalDataEnciphered})
        sim.on(id, [device, id](const Request& r, Replier& out) { device->onGimbal(id, r, out); });
    return device;
}

} // namespace kt9sim
