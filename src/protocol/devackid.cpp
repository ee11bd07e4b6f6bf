/*
 * Writes a console line with the command id and result byte of each received frame while echo is
 * on. Ids in the silent list are skipped.
 */
#include "protocol/devackid.h"

#include "codec/commandids.h"
#include "codec/framecodec.h"
#include "codec/replycheck.h"
#include "debug/log.h"

namespace kel {

namespace {

constexpr uint16_t kSilentIds[] = {
    cmd::DeviceStatus,    cmd::DeviceReport21D, cmd::DeviceReport245, cmd::DeviceReport281,
    cmd::DeviceReport284, cmd::DeviceRecord602, cmd::CanDataAck,
};

} // namespace

bool DevAckID::isSilent(uint16_t commandId)
{
    for (uint16_t id : kSilentIds) {
        if (id == commandId)
            return true;
    }
    return false;
}

void DevAckID::onDevEvent(const DevEvent* event)
{
    // Only frame events that carry data pass. Every other event, and any frame while echo is off,
    // is dropped without a line.
    if (!event || event->kind != kDevEventFrame || !event->data || !echo())
        return;
    const uint16_t id = frameCommandId(event->data);
    if (isSilent(id))
        return;
    log(LogSuccess, "RECV", "ID : 0x%.4X  result 0x%.2X", id, replyResult(event->data));
}

} // namespace kel
