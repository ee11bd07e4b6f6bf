#pragma once
// Every command identifier the assistant sends or waits for. Page and engine
// code names these constants; no bare identifiers elsewhere.

#include <cstdint>

namespace kel {
namespace cmd {

// Link and identification
constexpr uint16_t LinkRequest = 0x0101; // also the upgrade status query
constexpr uint16_t LinkReply = 0x0102;
constexpr uint16_t ModuleInfoRequest = 0x0FB1;
constexpr uint16_t ModuleInfoReply = 0x0FB2;

// Parameter load after a connection (request -> reply)
constexpr uint16_t ReadVersions = 0x02C0;
constexpr uint16_t VersionsReply = 0x02C1; // 16 data bytes
constexpr uint16_t ReadCmuVersions = 0x1244;
constexpr uint16_t CmuVersionsReply = 0x1245; // 8 data bytes
constexpr uint16_t ReadGimbalSet1 = 0x02A2;
constexpr uint16_t GimbalSet1Reply = 0x02A1; // 8 data bytes
constexpr uint16_t ReadGimbalSet2 = 0x02A7;
constexpr uint16_t GimbalSet2Reply = 0x02A6; // 8 data bytes
constexpr uint16_t ReadCameraState = 0x1253;
constexpr uint16_t CameraStateReply = 0x1252; // 4 data bytes

// Gimbal parameter page
constexpr uint16_t WriteGimbalSet1 = 0x02A0;
constexpr uint16_t WriteGimbalSet2 = 0x02A5;
constexpr uint16_t ReadChannels = 0x02A3;
constexpr uint16_t ChannelsReply = 0x02A4; // 16 data bytes
constexpr uint16_t CameraChargeOn = 0x1250;
constexpr uint16_t CameraChargeOff = 0x1251;

// Info page
constexpr uint16_t ReadIdentity = 0x02C7;
constexpr uint16_t IdentityReply = 0x02C9;   // 36 data bytes
constexpr uint16_t DeviceRecord257 = 0x0257; // 48 data bytes, unsolicited
constexpr uint16_t DeviceRecord602 = 0x0602; // 12 data bytes, unsolicited
constexpr uint16_t DeviceStatus = 0x0222;    // unsolicited

// Frequent device reports the acknowledgement logger keeps quiet about
constexpr uint16_t DeviceReport21D = 0x021D;
constexpr uint16_t DeviceReport245 = 0x0245;
constexpr uint16_t DeviceReport281 = 0x0281;
constexpr uint16_t DeviceReport284 = 0x0284;

// Calibration page
constexpr uint16_t CaliRotate = 0x02A8;
constexpr uint16_t CaliStep2D0 = 0x02D0;
constexpr uint16_t CaliStep2D2 = 0x02D2;
constexpr uint16_t CaliRangeRecord = 0x02D4;
constexpr uint16_t CaliStep2D6 = 0x02D6;
constexpr uint16_t CaliStatus = 0x02A9; // 8 data bytes

// Upgrade, CAN form (module chosen in the payload)
constexpr uint16_t CanEntry = 0x0FA0;
constexpr uint16_t CanEntryAck = 0x0FA1;
constexpr uint16_t CanStart = 0x0FA2;
constexpr uint16_t CanStartAck = 0x0FA3;
constexpr uint16_t CanData = 0x0FA4;
constexpr uint16_t CanDataAck = 0x0FA5;
constexpr uint16_t CanEnd = 0x0FA6;
constexpr uint16_t CanEndAck = 0x0FA7;
constexpr uint16_t CanVerify = 0x0FA8;
constexpr uint16_t CanVerifyResult = 0x0FA9;

// Upgrade, direct form: the high nibble selects the module, these the step.
constexpr uint16_t DirectEntry = 0x0242;
constexpr uint16_t DirectEntryAck = 0x0243;
constexpr uint16_t DirectStart = 0x0233;
constexpr uint16_t DirectStartAck = 0x0234;
constexpr uint16_t DirectData = 0x0235;
constexpr uint16_t DirectDataAck = 0x0236;
constexpr uint16_t DirectEnd = 0x0240;
constexpr uint16_t DirectEndAck = 0x0241;
/// The direct-form identifier of `step` for the module whose nibble is `moduleNibble`
/// (0 main controller, 1 CMU, 2 pitch, 3 roll, 4 yaw).
constexpr uint16_t direct(uint16_t step, unsigned moduleNibble)
{
    return static_cast<uint16_t>((step & 0x0FFF) | (moduleNibble << 12));
}

// Upgrade, gimbal form
constexpr uint16_t GimbalStart = 0x02B0;
constexpr uint16_t GimbalStartAck = 0x02B1; // also: an IMU in its loader over USB
constexpr uint16_t ImuInLoader = GimbalStartAck;
constexpr uint16_t GimbalLength = 0x02B2;
constexpr uint16_t GimbalNext1 = 0x02B3;
constexpr uint16_t GimbalDataPlain = 0x02B4;
constexpr uint16_t GimbalNext2 = 0x02B5;
constexpr uint16_t GimbalDone = 0x02B6;
constexpr uint16_t GimbalDataEnciphered = 0x02B7;

// Bench buttons of the internal page: bare commands with no meaning to the
// assistant, for trying out firmware features.
constexpr uint16_t RawButtonFirst = 0x02E0;
constexpr int RawButtonCount = 8;

} // namespace cmd
} // namespace kel
