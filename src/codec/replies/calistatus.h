#pragma once
// The status report (0x02A9) the gimbal controller sends at every step of
// its two calibration procedures: the range record and the rotating
// calibration. A report is a type byte, a status code and six bytes that
// are the controller's own and are carried along unread.

#include <array>
#include <cstdint>
#include <optional>

namespace kel {
namespace cali {

// Report types.
constexpr uint8_t kTypeRange = 0x10;
constexpr uint8_t kTypeRotate = 0x11;

// Range-record codes: a limit is refused ("not enough") or recorded, and an
// axis is finished after both of its limits.
constexpr uint8_t kRangeStarted = 0x63;
constexpr uint8_t kTiltFinished = 0x64;
constexpr uint8_t kTiltUpNotEnough = 0x65;
constexpr uint8_t kTiltUpRecorded = 0x66;
constexpr uint8_t kTiltDownNotEnough = 0x67;
constexpr uint8_t kTiltDownRecorded = 0x68;
constexpr uint8_t kRollFinished = 0x69;
constexpr uint8_t kRollLeftNotEnough = 0x6A;
constexpr uint8_t kRollLeftRecorded = 0x6B;
constexpr uint8_t kRollRightNotEnough = 0x6C;
constexpr uint8_t kRollRightRecorded = 0x6D;

// Rotating-calibration codes.
constexpr uint8_t kRotateStarted = 1;
constexpr uint8_t kRotateDone = 2;
constexpr uint8_t kRotateSaved = 3;

} // namespace cali

struct CaliReport {
    uint8_t type = 0;
    uint8_t code = 0;
    std::array<uint8_t, 6> rest{};
};

constexpr int kCaliReportDataSize = 8;
using CaliReportData = std::array<uint8_t, kCaliReportDataSize>;

/// nullopt for another identifier or a wrong length (logged by the reply check).
std::optional<CaliReport> decodeCaliReport(const uint8_t* frame);
CaliReportData encodeCaliReport(const CaliReport& report);

} // namespace kel
