#pragma once
// The simulated gimbal as a flashable device: a main controller, a CMU, the
// three gimbal axes, the IMU and the CAN-bus modules, each running either its
// application or its loader.
//
// In the loader a module takes an image in one of three forms and
// reassembles it: the direct form (its own identifiers; binary blocks, or
// Intel HEX records for the axes, decoded back to the image they describe),
// the CAN form (shared identifiers, module in the payload, checked at the
// end by a verify request) and the gimbal form (length, then 128-byte chunks).
// Packets carry a sequence number: a repeat of the last one is acknowledged
// again without being stored, an older one is ignored, so resends after a
// lost acknowledgement never duplicate data.
//
// Fault options act on the Nth transfer packet of an upgrade (the start
// packet is packet 1): refuse it, go silent or pull the cable after it.

#include "simulator.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kt9sim {

struct FlashOptions {
    int refusePacket = 0;      ///< answer packet N with refuseResult (0: never)
    uint8_t refuseResult = 1;  ///< 1 refuses; any other value is a warning the packet is kept with
    int stallAfterPacket = 0;  ///< after acknowledging packet N, answer nothing any more (0: never)
    int unplugAfterPacket = 0; ///< after acknowledging packet N, pull the cable (0: never)
    int unplugReturnMs = -1;   ///< with unplugAfterPacket: come back after this long (-1: never)
    int reenumerateMs = -1;    ///< an entry command drops the port and brings it back after this long (-1: no)
    bool failVerify = false;   ///< the CAN form's verify fails although the image arrived whole
    std::string imageDir;      ///< completed images are written here ("module<N>.bin", ".hex" for records)
};

class FlashDevice {
public:
    using Clock = std::chrono::steady_clock;

    FlashDevice(Simulator& sim, FlashOptions options);
    void setOptions(const FlashOptions& options);

    bool inLoader(int module) const;
    void setInLoader(int module, bool loader);
    /// Every module back in its application, as after a power cycle; each
    /// module that completed an image since the last one boots it (the boot
    /// handler is told). A module that was only put in its loader stays
    /// there only through the caller.
    void powerCycle();
    /// Told, on the caller's thread of powerCycle(), of each module that
    /// boots a newly flashed image, outside the device's lock.
    void setBootHandler(std::function<void(int module, const std::vector<uint8_t>& image)> handler);
    /// A module has completed an image it has not booted yet.
    bool bootPending() const;

    /// The last image the module completed (records decoded to the memory
    /// image they describe, gaps 0xFF); empty when none.
    std::vector<uint8_t> image(int module) const;
    /// Record modules: the records of the last completed image as Intel HEX
    /// text, one "\r\n"-terminated line each.
    std::string recordText(int module) const;
    bool writeImage(int module, const std::string& path) const;
    int completedCount(int module) const;
    /// Enciphered flag of the last data packet stored.
    uint8_t lastFlag() const;
    /// Result of the last CAN verify request (0 good), or -1 when none came.
    int lastVerifyResult() const;
    uint64_t packetsStored() const;
    uint64_t duplicatePackets() const;

    struct Timing {
        Clock::time_point start, firstData, end;
    };
    /// Arrival times of the current (or last) upgrade's start, first data and end packets.
    Timing timing() const;

    enum class Kind { Start, Data, End };
    // The handlers, on the simulator thread.

    void onStatus(const Request& request, Replier& out);
    void onEntry(int module, uint16_t ackId, Replier& out);
    void onTransfer(int module, bool can, Kind kind, uint16_t ackId, const Request& request, Replier& out);
    void onVerify(const Request& request, Replier& out);
    void onGimbal(uint16_t id, const Request& request, Replier& out);

private:
    struct Session;
    /// Stores one new packet; returns the result byte to answer.
    uint8_t store(Session& session, Kind kind, const Request& request);
    void complete(Session& session);
    /// Answers packet `number` and applies the fault options to it.
    void answer(Replier& out, uint16_t ackId, uint8_t result, int number);

    friend std::shared_ptr<FlashDevice> installFlashHandlers(Simulator&, const FlashOptions&);

    Simulator& m_sim;
    Handler m_linkRequest; // the link request's handler before ours
    mutable std::mutex m_lock;
    FlashOptions m_options;
    std::map<int, bool> m_loader;
    std::map<int, std::unique_ptr<Session>> m_sessions;
    std::map<int, std::vector<uint8_t>> m_images;
    std::map<int, std::vector<uint8_t>> m_unbooted; // completed since the last power cycle
    std::function<void(int, const std::vector<uint8_t>&)> m_bootHandler;
    std::map<int, std::string> m_recordTexts;
    std::map<int, int> m_completed;
    uint8_t m_lastFlag = 0;
    int m_lastVerify = -1;
    uint64_t m_stored = 0;
    uint64_t m_duplicates = 0;
    Timing m_timing;
};

/// A flashable device on `sim`. It takes over the link request, which its
/// upgrade status query shares, and hands a plain link request to the handler
/// it replaced unless the main controller or the CMU is in its loader.
std::shared_ptr<FlashDevice> installFlashHandlers(Simulator& sim, const FlashOptions& options = FlashOptions());

/// The memory image Intel HEX records describe (types 00, 02, 04; gaps 0xFF).
/// False when a record is malformed or fails its checksum.
bool recordsToImage(const std::vector<std::vector<uint8_t>>& records, std::vector<uint8_t>& image);

} // namespace kt9sim
