#pragma once
// Records the signals of the connection manager and the command queue in
// the order they reach the test's thread. They are emitted on the channel's
// threads, so they arrive queued, as they reach the window in the program.

#include "qcmdqueue.h"
#include "qconnector.h"

#include <QObject>

#include <algorithm>
#include <string>
#include <vector>

namespace kt9test {

class SignalLog : public QObject {
public:
    void watch(qConnector& connector)
    {
        connect(&connector, &qConnector::connectionChanged, this,
                [this](bool on) { add(std::string("connectionChanged(") + (on ? "true" : "false") + ")"); });
        connect(&connector, &qConnector::dataTransfer, this,
                [this](bool send) { add(std::string("dataTransfer(") + (send ? "true" : "false") + ")"); });
        connect(&connector, &qConnector::connectFail, this, [this] { add("connectFail()"); });
        connect(&connector, &qConnector::deviceAbnormal, this,
                [this](int id) { add("deviceAbnormal(" + std::to_string(id) + ")"); });
    }
    void watch(qCmdQueue& queue)
    {
        connect(&queue, &qCmdQueue::posChanged, this, [this](int pos) { add("posChanged(" + std::to_string(pos) + ")"); });
        connect(&queue, &qCmdQueue::queuefinished, this,
                [this](bool ok) { add(std::string("queuefinished(") + (ok ? "true" : "false") + ")"); });
    }

    const std::vector<std::string>& entries() const { return m_entries; }
    size_t count(const std::string& entry) const
    {
        return static_cast<size_t>(std::count(m_entries.begin(), m_entries.end(), entry));
    }
    void clear() { m_entries.clear(); }

private:
    void add(std::string entry) { m_entries.push_back(std::move(entry)); }
    std::vector<std::string> m_entries;
};

} // namespace kt9test
