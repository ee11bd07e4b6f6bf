#pragma once
// A content page for framework tests: counts its hooks and takes every frame
// whose command id it is told to look for.

#include "codec/framecodec.h"
#include "pages/qpagetemplate.h"

#include <QThread>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

class SamplePage : public qPageTemplate {
public:
    SamplePage(QWidget* parent, int kind, const QString& title) : qPageTemplate(parent, 0, 0, kind)
    {
        setTitle(title, nullptr, QString());
    }

    void enterPage() override
    {
        ++enters;
        qPageTemplate::enterPage();
    }
    void leavePage() override
    {
        ++leaves;
        qPageTemplate::leavePage();
    }
    void loadPage() override { ++loads; }
    void clearPage() override { ++clears; }

    bool takeFrame(const uint8_t* frame) override;
    void refreshUi() override
    {
        refreshThread = QThread::currentThread();
        shownFrames = takenFrames.load();
        ++refreshes;
        if (duringRefresh)
            duringRefresh();
    }

    /// Counts frame deliveries once the framework has finished with each.
    void onDevEvent(const kel::DevEvent* event) override
    {
        qPageTemplate::onDevEvent(event);
        if (event->kind != kel::kDevEventFrame)
            return;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            ++m_delivered;
        }
        m_deliveredChanged.notify_all();
    }

    /// Waits (without running the event loop) until `count` frame deliveries
    /// have completed.
    bool waitDelivered(int count, int timeoutMs = 3000)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_deliveredChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                           [&] { return m_delivered >= count; });
    }

    int enters = 0, leaves = 0, loads = 0, clears = 0;
    int refreshes = 0;
    int shownFrames = 0;
    QThread* refreshThread = nullptr;
    std::atomic<int> takenFrames{0};
    std::atomic<int> takeCalls{0};
    /// Command id this page wants; every other frame is refused.
    uint16_t wanted = 0x02A4;
    std::function<void()> duringRefresh;

private:
    std::mutex m_lock;
    std::condition_variable m_deliveredChanged;
    int m_delivered = 0;
};

inline bool SamplePage::takeFrame(const uint8_t* frame)
{
    ++takeCalls;
    if (kel::frameCommandId(frame) != wanted)
        return false;
    ++takenFrames;
    return true;
}
