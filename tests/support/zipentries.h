#pragma once
// Every entry of a zip the program wrote, by name, for tests that look
// inside (the support report). Needs minizip in the test's libraries.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <minizip/unzip.h>

#include <map>
#include <string>

namespace kt9test {

/// Empty when the file is no zip; entries over 64 MiB end the reading.
inline std::map<std::string, QByteArray> zipEntries(const QString& path)
{
    std::map<std::string, QByteArray> entries;
    unzFile zip = unzOpen64(QFile::encodeName(path).constData());
    if (!zip)
        return entries;
    for (int more = unzGoToFirstFile(zip); more == UNZ_OK; more = unzGoToNextFile(zip)) {
        char name[256];
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK ||
            info.uncompressed_size > 64 * 1024 * 1024 || unzOpenCurrentFile(zip) != UNZ_OK)
            break;
        QByteArray data(static_cast<int>(info.uncompressed_size), '\0');
        const int got = data.isEmpty() ? 0 : unzReadCurrentFile(zip, data.data(), static_cast<unsigned>(data.size()));
        unzCloseCurrentFile(zip);
        if (got == data.size())
            entries[name] = data;
    }
    unzClose(zip);
    return entries;
}

} // namespace kt9test
