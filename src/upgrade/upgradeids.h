#pragma once
// Which identifiers and texts belong to which module in an upgrade.

#include <cstdint>

namespace kel {

/// Module ids of the upgrade targets.
enum UpgradeModule : uint8_t {
    kModuleMc = 1,
    kModuleImu = 2, ///< the gimbal form
    kModuleCmu = 12,
    kModulePitch = 13,
    kModuleRoll = 14,
    kModuleYaw = 15,
};

/// The identifiers of one module's upgrade steps, in the direct form or the
/// CAN form (for which the module travels in the payload).
struct UpgradeIds {
    uint16_t entry = 0;
    uint16_t entryAck = 0;
    uint16_t start = 0;
    uint16_t startAck = 0;
    uint16_t data = 0;
    uint16_t dataAck = 0;
    uint16_t end = 0;
    uint16_t endAck = 0;
};

/// The direct-form identifiers of `module` (1, 12, 13, 14, 15); false for a
/// module that has no direct form.
bool directUpgradeIds(uint8_t module, UpgradeIds& out);
/// The shared CAN-form identifiers.
UpgradeIds canUpgradeIds();
/// The log text of a direct-form entry command ("Send CMD_ENTRY_UPDATE!"...),
/// or nullptr for a module without one.
const char* entryLogText(uint8_t module);

/// Start, data or end acknowledgement of any module, either form.
bool isTransferAck(uint16_t commandId);
/// Entry acknowledgement of any module, either form.
bool isEntryAck(uint16_t commandId);

} // namespace kel
