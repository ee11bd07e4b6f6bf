#pragma once
// Records the signals of the connection manager and the command queue in the
// order they are emitted. They are emitted on the channel's threads; the log
// takes them there, directly, under a lock of its own, rather than through
// Qt's queued delivery, whose hand-over between threads ThreadSanitizer
// cannot see (Qt is not built with it) and reports as a race.

#include "protocol/qcmdqueue.h"
#include "protocol/qconnector.h"

#include <QObject>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace kt9test {

class SignalLog : public QObject {
public:
    void watch(qConnector& connector)
    {
        connect(
            &connector, &qConnector::connectionChanged, this,
            [this](bool on) { add(std::string("connectionChanged(") + (on ? "true" : "false") + ")"); },
            Qt::DirectConnection);
        connect(
            &connector, &qConnector::dataTransfer, this,
            [this](bool send) { add(std::string("dataTransfer(") + (send ? "true" : "false") + ")"); },
            Qt::DirectConnection);
        connect(
            &connector, &qConnector::connectFail, this, [this] { add("connectFail()"); }, Qt::DirectConnection);
        connect(
            &connector, &qConnector::deviceAbnormal, this,
            [this](int id) { add("deviceAbnormal(" + std::to_string(id) + ")"); }, Qt::DirectConnection);
    }
    void watch(qCmdQueue& queue)
    {
        connect(
            &queue, &qCmdQueue::posChanged, this, [this](int pos) { add("posChanged(" + std::to_string(pos) + ")"); },
            Qt::DirectConnection);
        connect(
            &queue, &qCmdQueue::queuefinished, this,
            [this](bool ok) { add(std::string("queuefinished(") + (ok ? "true" : "false") + ")"); },
            Qt::DirectConnection);
    }

    std::vector<std::string> entries() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_entries;
    }
    size_t count(const std::string& entry) const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return static_cast<size_t>(std::count(m_entries.begin(), m_entries.end(), entry));
    }
    void clear()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_entries.clear();
    }

private:
    void add(std::string entry)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_entries.push_back(std::move(entry));
    }
    mutable std::mutex m_lock;
    std::vector<std::string> m_entries;
};

} // namespace kt9test
