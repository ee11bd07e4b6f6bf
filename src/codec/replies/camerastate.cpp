/*
 * Converts the camera-charging state to and from one little-endian 32-bit word, so kChargingOn
 * travels as 01 00 00 00. Decoding gives nothing when the reply check rejects the frame.
 */
#include "codec/replies/camerastate.h"

#include "codec/commandids.h"
#include "codec/framecodec.h"
#include "codec/replycheck.h"

namespace kel {

std::optional<CameraState> decodeCameraState(const uint8_t* frame)
{
    const auto data = replyData<kCameraStateDataSize>(frame, cmd::CameraStateReply);
    if (!data)
        return std::nullopt;
    return CameraState{readU32(data->data())};
}

CameraStateData encodeCameraState(const CameraState& camera)
{
    CameraStateData data{};
    writeU32(data.data(), camera.state);
    return data;
}

} // namespace kel
