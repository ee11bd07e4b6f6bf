/*
 * Keeps a copy of each event a device channel delivers, under a lock, and starts and stops the
 * simulator behind a SimGimbal. Frame events keep their identifier and frameLength() bytes, while
 * other kinds keep only the kind.
 */
#include "simfixture.h"

#include "codec/framecodec.h"

#include <gtest/gtest.h>

namespace kt9test {

void EventRecorder::onDevEvent(const kel::DevEvent* event)
{
    // The copy is built before the lock is taken, so the channel's thread holds the lock only for
    // the push.
    Event copy;
    copy.kind = event->kind;
    if (event->kind == kel::kDevEventFrame && event->data) {
        copy.commandId = kel::frameCommandId(event->data);
        copy.frame.assign(event->data, event->data + kel::frameLength(event->data));
    }
    std::lock_guard<std::mutex> lock(m_lock);
    m_events.push_back(std::move(copy));
}

std::vector<EventRecorder::Event> EventRecorder::events() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_events;
}

size_t EventRecorder::count() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_events.size();
}

std::vector<uint16_t> EventRecorder::frameIds() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    std::vector<uint16_t> ids;
    for (const Event& e : m_events) {
        if (e.kind == kel::kDevEventFrame)
            ids.push_back(e.commandId);
    }
    return ids;
}

size_t EventRecorder::countKind(int kind) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    size_t n = 0;
    for (const Event& e : m_events)
        n += e.kind == kind ? 1 : 0;
    return n;
}

void EventRecorder::clear()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_events.clear();
}

SimGimbal::SimGimbal(kt9sim::Options options) : m_sim(options)
{
    std::string error;
    m_started = m_sim.start(&error);
    // A failed start fails the test without aborting it, and m_started keeps the result for later
    // checks.
    EXPECT_TRUE(m_started) << "simulator: " << error;
}

SimGimbal::~SimGimbal()
{
    m_sim.stop();
}

} // namespace kt9test
