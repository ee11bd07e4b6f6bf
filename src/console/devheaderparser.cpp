#include "console/devheaderparser.h"

#include "codec/framecodec.h"
#include "model/devmodel.h"

namespace kel {

DevHeaderParser::DevHeaderParser(DevModel* model) : m_model(model ? model : &DevModel::instance()) {}

void DevHeaderParser::onDevEvent(const DevEvent* event)
{
    if (!m_model || !event || event->kind != kDevEventFrame || !event->data)
        return;
    const uint8_t* frame = event->data;
    const QString group = QStringLiteral("header");
    m_model->setValue(group, QStringLiteral("ackid"), DevValue::make(kDevTypeInt16u, frameCommandId(frame)));
    // The channel delivers only whole frames, whose result byte is inside
    // the header and trailer; a shorter one has none to publish.
    if (frameLength(frame) > kOffResult)
        m_model->setValue(group, QStringLiteral("result"), DevValue::make(kDevTypeInt8u, frame[kOffResult]));
}

} // namespace kel
