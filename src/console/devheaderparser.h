#pragma once
// Publishes the identifier and result byte of every received frame to the
// device model ("header/ackid", "header/result"), where scripts and the
// console read them.

#include "debug/singleton.h"
#include "link/devio.h"

namespace kel {

class DevModel;

class DevHeaderParser : public DevListener, public SingletonEx<DevHeaderParser> {
public:
    /// Writes to `model`; the program's when null.
    explicit DevHeaderParser(DevModel* model = nullptr);
    void onDevEvent(const DevEvent* event) override;

private:
    DevModel* m_model;
};

} // namespace kel
