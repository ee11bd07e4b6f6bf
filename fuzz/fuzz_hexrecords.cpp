// The record-file (Intel HEX) reader the engine flashes the gimbal axes
// from, and the packets it builds of what it read. A file is refused with a
// reason or read whole: every record line before the first other line
// becomes one slot and one packet, each a well-formed frame.
#include "codec/framecodec.h"
#include "upgrade/hexrecords.h"
#include "upgrade/upgradefile.h"
#include "upgrade/upgradeids.h"

#include "quietqt.h"

#include <QByteArray>
#include <QString>

#include <cstdlib>
#include <string>
#include <vector>

using namespace kel;

namespace {

// Record lines up to the first line that is not one, counted independently
// of the reader: the slots a file that reads must give.
size_t leadingRecordLines(const uint8_t* text, size_t size)
{
    size_t count = 0;
    size_t pos = 0;
    while (pos < size && text[pos] == ':') {
        ++count;
        while (pos < size && text[pos] != '\n')
            ++pos;
        ++pos;
    }
    return count;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kt9fuzz::silenceLogsAndQt();
    return 0;
}

// Input: a byte choosing the axis and whether the file counts as enciphered,
// then the file's text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static const uint8_t kAxes[] = {kModulePitch, kModuleRoll, kModuleYaw};
    const uint8_t module = kAxes[(data[0] & 0x7F) % 3];
    const QString path = data[0] & 0x80 ? QStringLiteral("axis.hec") : QStringLiteral("axis.hex");
    ++data;
    --size;

    std::vector<RecordSlot> records;
    std::string error;
    const bool read = scanRecords(data, size, records, error);
    if (read == !error.empty())
        abort();
    if (read && records.size() != leadingRecordLines(data, size))
        abort();

    FirmwareFile file;
    file.status = FirmwareFile::kRead;
    file.contents = QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    std::vector<UpgradePacket> packets;
    const bool prepared = prepareFilePackets(file, path, module, true, 16 * 1024 * 1024, packets);
    if (prepared != read)
        abort();
    if (!prepared) {
        if (!packets.empty())
            abort();
        return 0;
    }
    // Start, one packet a record, the zero record, end.
    if (packets.size() != records.size() + 3)
        abort();
    for (const UpgradePacket& p : packets) {
        if (p.frame.size() < static_cast<size_t>(kBareFrameSize) ||
            p.frame.size() > static_cast<size_t>(kMaxFrameSize) ||
            static_cast<size_t>(frameLength(p.frame.data() + kLeadInSize)) + kLeadInSize != p.frame.size())
            abort();
    }
    return 0;
}
