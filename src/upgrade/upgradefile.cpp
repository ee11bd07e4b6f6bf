/*
 * Reads a firmware file whole, under a size cap, into a status and its bytes. It then builds the
 * direct-form packet list from those bytes, either as a binary image cut into blocks or as Intel
 * HEX records decoded into slots. It logs the count or the reason for refusal.
 */
#include "upgrade/upgradefile.h"

#include "debug/log.h"
#include "upgrade/hexrecords.h"

#include <QFile>

#include <string>

namespace kel {

namespace {

const char kTag[] = "Upgrade";

} // namespace

FirmwareFile readFirmwareFile(const QString& path, qint64 maxBytes)
{
    FirmwareFile out;
    // An empty path stays kNoPath and no file is opened.
    if (path.isEmpty())
        return out;
    // Set before the open, so a failed open reports it; a read that comes back short or with an
    // error also ends as kOpenFailed, with contents emptied.
    out.status = FirmwareFile::kOpenFailed;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return out;
    const qint64 size = file.size();
    // Checked before reading, so an oversized file is never loaded; a size equal to maxBytes is
    // accepted.
    if (size > maxBytes) {
        out.status = FirmwareFile::kTooLarge;
        return out;
    }
    out.contents = file.readAll();
    if (out.contents.size() == size && file.error() == QFileDevice::NoError)
        out.status = FirmwareFile::kRead;
    else
        out.contents.clear();
    return out;
}

bool isEncipheredFile(const QString& path)
{
    // Case-insensitive and based only on the last character, so "x.ENC" and "abc" both count as
    // enciphered.
    return path.endsWith(QLatin1Char('c'), Qt::CaseInsensitive);
}

bool prepareFilePackets(const FirmwareFile& file, const QString& path, uint8_t module, bool records, qint64 maxBytes,
                        std::vector<UpgradePacket>& out)
{
    out.clear();
    if (file.status == FirmwareFile::kTooLarge) {
        log(LogError, kTag, "Image %s is larger than %lld bytes", qUtf8Printable(path), maxBytes);
        return false;
    }
    if (file.status != FirmwareFile::kRead) {
        log(LogError, kTag, "Open File Error !");
        return false;
    }
    UpgradeIds ids;
    directUpgradeIds(module, ids);
    const uint8_t flag = isEncipheredFile(path) ? 1 : 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(file.contents.constData());
    const size_t size = static_cast<size_t>(file.contents.size());
    uint32_t sent = 0;
    if (records) {
        std::vector<RecordSlot> recordLines;
        std::string error;
        if (!scanRecords(bytes, size, recordLines, error)) {
            log(LogError, kTag, "Record file %s refused: %s", qUtf8Printable(path), error.c_str());
            return false;
        }
        // The start packet carries the text file's byte size, not the decoded length.
        out = recordPackets(recordLines, static_cast<uint32_t>(size), ids, flag);
        print("Read END !!\n");
        // 50 bytes per real record, for example 200 records give 10000; this matches the end
        // packet and leaves out the zero slot that recordPackets appends.
        sent = static_cast<uint32_t>(recordLines.size()) * kRecordSlotSize;
    } else {
        out = directPackets(bytes, size, ids, flag);
        // The binary length rounded up to whole blocks, the same figure the end packet carries.
        sent = paddedImageLength(size);
    }
    // The total counts the start and end packets as well as the data packets.
    log(LogInfo, kTag, "Total :%d,data Len: %u", static_cast<int>(out.size()), sent);
    return true;
}

} // namespace kel
