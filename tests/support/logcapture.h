/*
 * Replaces the log sink with itself for its lifetime and puts back the sink it displaced when
 * destroyed, so nested captures must end in reverse order. Writes are appended under a mutex,
 * which lets text(), contains() and clear() run while output arrives.
 */
#pragma once
#include "debug/log.h"

#include <mutex>
#include <string>

namespace kt9test {

/// Captures everything the logging helpers print while it lives.
class LogCapture : public kel::LogSink {
public:
    explicit LogCapture(bool colours = false)
    {
        m_previous = kel::setLogSink(this);
        kel::setLogColours(colours);
    }
    ~LogCapture() override { kel::setLogSink(m_previous); }

    void write(const char* text, size_t size) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_text.append(text, size);
    }
    std::string text() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_text;
    }
    bool contains(const std::string& needle) const { return text().find(needle) != std::string::npos; }
    void clear()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_text.clear();
    }

private:
    mutable std::mutex m_lock;
    std::string m_text;
    kel::LogSink* m_previous = nullptr;
};

} // namespace kt9test
