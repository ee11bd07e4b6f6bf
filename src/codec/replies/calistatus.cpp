/*
 * Maps the eight data bytes of a calibration status reply to and from a CaliReport: type, code,
 * then six bytes copied unchanged in both directions. Encoding a decoded report therefore returns
 * exactly the bytes it was read from.
 */
#include "codec/replies/calistatus.h"

#include "codec/commandids.h"
#include "codec/replycheck.h"

#include <algorithm>

namespace kel {

std::optional<CaliReport> decodeCaliReport(const uint8_t* frame)
{
    const auto data = replyData<kCaliReportDataSize>(frame, cmd::CaliStatus);
    if (!data)
        return std::nullopt;
    CaliReport report;
    report.type = (*data)[0];
    report.code = (*data)[1];
    std::copy(data->begin() + 2, data->end(), report.rest.begin());
    return report;
}

CaliReportData encodeCaliReport(const CaliReport& report)
{
    CaliReportData data{};
    data[0] = report.type;
    data[1] = report.code;
    std::copy(report.rest.begin(), report.rest.end(), data.begin() + 2);
    return data;
}

} // namespace kel
