#pragma once
// Firmware files of the file upgrades: reading one into memory and turning
// it into the direct form's packets, with the log lines the user follows.

#include "upgrade/upgradepackets.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace kel {

struct FirmwareFile {
    enum Status { kNoPath, kRead, kOpenFailed, kTooLarge };
    Status status = kNoPath;
    QByteArray contents;
};

/// Reads the whole file at `path`; a file larger than `maxBytes` is not read.
FirmwareFile readFirmwareFile(const QString& path, qint64 maxBytes);

/// A file name ending in "c" (".enc") holds an enciphered image.
bool isEncipheredFile(const QString& path);

/// The direct-form packets of `file` for `module`: a binary image, or with
/// `records` the records of an Intel HEX text. Logs the packet count, or why
/// the file is refused (too large, unreadable, a damaged record); false when
/// there is nothing to send.
bool prepareFilePackets(const FirmwareFile& file, const QString& path, uint8_t module, bool records, qint64 maxBytes,
                        std::vector<UpgradePacket>& out);

} // namespace kel
