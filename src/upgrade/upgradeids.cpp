/*
 * Maps module ids to upgrade command identifiers. Direct-form identifiers are built by cmd::direct
 * from a step and a per-module nibble from 0 to 4, while the CAN form uses one fixed set. Incoming
 * acknowledgements are classified by comparing the step bits and bounding the nibble, so a single
 * test covers every module.
 */
#include "upgrade/upgradeids.h"

#include "codec/commandids.h"

namespace kel {

namespace {

// The high nibble of a direct-form identifier, by module; -1: none.
int moduleNibble(uint8_t module)
{
    // Modules 1, 12, 13, 14 and 15 take nibbles 0 to 4; module 2 and every other id have none.
    switch (module) {
    case kModuleMc: return 0;
    case kModuleCmu: return 1;
    case kModulePitch: return 2;
    case kModuleRoll: return 3;
    case kModuleYaw: return 4;
    default: return -1;
    }
}

// The highest nibble moduleNibble hands out; it must follow that switch.
constexpr unsigned kLastDirectNibble = 4;

bool isDirectStep(uint16_t commandId, uint16_t step)
{
    // Matches the low 12 bits against the step and requires the top four bits to be at most 4, so
    // a step with nibble 3 (roll) matches and one with nibble 5 does not.
    return (commandId & 0x0FFF) == (step & 0x0FFF) && (commandId >> 12) <= kLastDirectNibble;
}

} // namespace

bool directUpgradeIds(uint8_t module, UpgradeIds& out)
{
    const int nibble = moduleNibble(module);
    // On false, out is left untouched.
    if (nibble < 0)
        return false;
    const unsigned n = static_cast<unsigned>(nibble);
    out.entry = cmd::direct(cmd::DirectEntry, n);
    out.entryAck = cmd::direct(cmd::DirectEntryAck, n);
    out.start = cmd::direct(cmd::DirectStart, n);
    out.startAck = cmd::direct(cmd::DirectStartAck, n);
    out.data = cmd::direct(cmd::DirectData, n);
    out.dataAck = cmd::direct(cmd::DirectDataAck, n);
    out.end = cmd::direct(cmd::DirectEnd, n);
    out.endAck = cmd::direct(cmd::DirectEndAck, n);
    return true;
}

UpgradeIds canUpgradeIds()
{
    UpgradeIds ids;
    ids.entry = cmd::CanEntry;
    ids.entryAck = cmd::CanEntryAck;
    ids.start = cmd::CanStart;
    ids.startAck = cmd::CanStartAck;
    ids.data = cmd::CanData;
    ids.dataAck = cmd::CanDataAck;
    ids.end = cmd::CanEnd;
    ids.endAck = cmd::CanEndAck;
    return ids;
}

const char* entryLogText(uint8_t module)
{
    switch (module) {
    case kModuleMc: return "Send CMD_ENTRY_UPDATE!";
    case kModuleCmu: return "Send CMD_CMU_ENTRY_UPDATE!";
    case kModulePitch: return "Send CMD_PITCH_ENTRY_UPDATE!";
    case kModuleRoll: return "Send CMD_ROLL_ENTRY_UPDATE!";
    case kModuleYaw: return "Send CMD_YAW_ENTRY_UPDATE!";
    // Null for module 2 and any module without a direct form, so callers must check before logging
    // it.
    default: return nullptr;
    }
}

bool isTransferAck(uint16_t commandId)
{
    // Direct-form acks are matched for all five nibbles at once, while CAN-form acks must match
    // exactly.
    return isDirectStep(commandId, cmd::DirectStartAck) || isDirectStep(commandId, cmd::DirectDataAck) ||
           isDirectStep(commandId, cmd::DirectEndAck) || commandId == cmd::CanStartAck ||
           commandId == cmd::CanDataAck || commandId == cmd::CanEndAck;
}

bool isEntryAck(uint16_t commandId)
{
    return isDirectStep(commandId, cmd::DirectEntryAck) || commandId == cmd::CanEntryAck;
}

} // namespace kel
