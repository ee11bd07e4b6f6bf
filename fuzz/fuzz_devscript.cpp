// Feeds arbitrary text to the command-script reader as a script and builds
// its frame. Values the script reads from the device model come from a model
// holding a few of every width, so lookups that hit, miss and copy a value
// wider than its field are all reachable. Nothing is sent: the build never
// reaches a channel. A frame the reader accepts must fit the frame limit and
// every field offset must lie inside it.
#include "codec/framecodec.h"
#include "console/devscript.h"
#include "quiet.h"
#include "model/devmodel.h"
#include "protocol/devvalue.h"

#include <QByteArray>

#include <cstdlib>
#include <vector>

using namespace kel;

namespace {

DevModel& model()
{
    static DevModel* values = [] {
        auto* m = new DevModel;
        m->setValue("header", "ackid", DevValue::make(kDevTypeInt16u, uint16_t{0x0102}));
        m->setValue("header", "result", DevValue::make(kDevTypeInt8u, uint8_t{1}));
        m->setValue("wide", "v", DevValue::make(kDevTypeInt64u, uint64_t{0x8877665544332211}));
        m->setValue("angle", "pitch", DevValue::make(kDevTypeFloat64, -12.5));
        m->setValue("angle", "roll", DevValue::make(kDevTypeFloat32, 3.25f));
        m->setValue("s", "n", DevValue::make(kDevTypeInt8s, int8_t{-3}));
        return m;
    }();
    return *values;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kt9fuzz::silenceLogs();
    model();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static DevScript script(&model(), nullptr);
    std::vector<uint8_t> frame;
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (!script.build(text, frame)) {
        if (!frame.empty())
            abort(); // a refused script leaves nothing to send
        return 0;
    }
    if (frame.empty() || frame.size() > static_cast<size_t>(kMaxFrameSize))
        abort();
    for (int offset : script.offsets())
        if (offset < 0 || static_cast<size_t>(offset) >= frame.size())
            abort();
    return 0;
}
