/*
 * Decodes and encodes two version replies. The module versions are four little-endian 32-bit words
 * at offsets 0, 4, 8 and 12, and the CMU versions are two words at offsets 0 and 4. Each encoder
 * writes its fields at the same offsets its decoder reads, so a round trip returns the same
 * values. A decode gives nothing when the reply check rejects the identifier or length.
 */
#include "codec/replies/versions.h"

#include "codec/cmdparams.h"
#include "codec/commandids.h"
#include "codec/framecodec.h"
#include "codec/replycheck.h"

namespace kel {

// The packed records some readers still copy the data into must keep the
// length the decoders check.
static_assert(sizeof(ack_versions) == kVersionsDataSize, "version reply size");
static_assert(sizeof(ack_cmu_versions) == kCmuVersionsDataSize, "CMU version reply size");

std::optional<ModuleVersions> decodeVersions(const uint8_t* frame)
{
    const auto data = replyData<kVersionsDataSize>(frame, cmd::VersionsReply);
    if (!data)
        return std::nullopt;
    const uint8_t* p = data->data();
    ModuleVersions v;
    v.mcVersion = readU32(p);
    v.imuHardwareId = readU32(p + 4);
    v.imuFirmware = readU32(p + 8);
    v.imuLoader = readU32(p + 12);
    return v;
}

std::optional<CmuVersions> decodeCmuVersions(const uint8_t* frame)
{
    const auto data = replyData<kCmuVersionsDataSize>(frame, cmd::CmuVersionsReply);
    if (!data)
        return std::nullopt;
    CmuVersions v;
    v.firmware = readU32(data->data());
    v.loader = readU32(data->data() + 4);
    return v;
}

VersionsData encodeVersions(const ModuleVersions& versions)
{
    // Any bytes that no field covers stay zero from the value-initialised array.
    VersionsData data{};
    writeU32(data.data(), versions.mcVersion);
    writeU32(data.data() + 4, versions.imuHardwareId);
    writeU32(data.data() + 8, versions.imuFirmware);
    writeU32(data.data() + 12, versions.imuLoader);
    return data;
}

CmuVersionsData encodeCmuVersions(const CmuVersions& versions)
{
    CmuVersionsData data{};
    writeU32(data.data(), versions.firmware);
    writeU32(data.data() + 4, versions.loader);
    return data;
}

} // namespace kel
