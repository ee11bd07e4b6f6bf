#include "protocol/qcmdqueue.h"

#include "codec/framecodec.h"
#include "debug/log.h"

#include <QThread>

#include <cstring>

using namespace kel;

qCmdQueue::qCmdQueue(QObject* parent) : QObject(parent), m_timer(this)
{
    connect(&m_timer, &QTimer::timeout, this, &qCmdQueue::handleTimeout);
    // Across threads this is queued: a run that ends on the listener thread
    // stops the timer on the queue's own thread.
    connect(this, &qCmdQueue::queuefinished, this, &qCmdQueue::slot_finished);
}

qCmdQueue::~qCmdQueue() = default;

bool qCmdQueue::FrameCopy::take(cmd_base_t& command)
{
    const int total = command.size();
    if (total <= 0 || total > static_cast<int>(bytes.size()))
        return false;
    std::memcpy(bytes.data(), command.frame(), static_cast<size_t>(total));
    size = total;
    return true;
}

bool qCmdQueue::add(cmd_base_t* command, uint16_t ackId)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_running) {
            if (!command)
                return false;
            m_commands.emplace_back(command);
            m_ackIds.push_back(ackId);
            ++m_queued;
            return true;
        }
    }
    print("Cmmand Queue already started! not add\n");
    return false;
}

void qCmdQueue::start()
{
    FrameCopy first;
    bool disabled = false;
    bool already = false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_enabled) {
            disabled = true;
        } else if (m_running) {
            already = true;
        } else if (m_commands.empty()) {
            return;
        } else {
            m_running = true;
            m_position = 0;
            m_givenUp = 0;
            first.take(*m_commands.front());
        }
    }
    if (disabled) {
        log(LogInfo, "CmdQueue", "Funcation Disabled !!!");
        emit queuefinished(false);
        return;
    }
    if (already) {
        print("Cmmand Queue already started!\n");
        return;
    }
    if (QThread::currentThread() == thread()) {
        // The timer runs before the first write: an answer that ends the run
        // at once must find it running, or its stop would come before the start.
        m_timer.start(m_interval);
        writeFrame(first);
        return;
    }
    // Started on a channel thread (the load begins at the link reply): the
    // timer's start is a queued call there, and the run's queued stop can only
    // come after it, so the read goes out first instead of waiting behind the
    // hand-over to the queue's thread.
    writeFrame(first);
    startTimer();
}

void qCmdQueue::stop()
{
    finish(false);
}

cmd_base_t* qCmdQueue::lastCommand()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_commands.empty() ? nullptr : m_commands.back().get();
}

void qCmdQueue::setEnabled(bool enabled)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_enabled = enabled;
}

bool qCmdQueue::isEnabled() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_enabled;
}

bool qCmdQueue::isRunning() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_running;
}

int qCmdQueue::pending() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return static_cast<int>(m_commands.size());
}

int qCmdQueue::givenUp() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_givenUp;
}

void qCmdQueue::onDevEvent(const DevEvent* event)
{
    if (!event)
        return;
    if (event->kind == kDevEventFrame && event->data) {
        handleFrame(event->data);
    } else if (event->kind == kDevEventDisconnected) {
        FinishNote note;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (m_enabled && m_running)
                finishLocked(false, note);
        }
        announce(note);
    }
}

void qCmdQueue::handleFrame(const uint8_t* frame)
{
    FrameCopy next;
    bool haveNext = false;
    bool advanced = false;
    int position = 0;
    FinishNote note;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_enabled || !m_running)
            return;
        if (m_commands.empty()) {
            finishLocked(true, note);
        } else {
            if (frameCommandId(frame) != m_ackIds.front())
                return;
            m_commands.pop_front();
            m_ackIds.pop_front();
            position = ++m_position;
            advanced = true;
            m_retries = 0;
            if (!m_commands.empty())
                haveNext = next.take(*m_commands.front());
            else
                finishLocked(true, note);
        }
    }
    // The next command goes out at once, before the signal: a receiver on
    // another thread is woken by it, and on a busy machine that wake-up may
    // take the processor this thread needs for the write. The tick is not
    // restarted, so its next resend may come sooner than a full interval
    // after this write.
    if (haveNext)
        writeFrame(next);
    if (advanced)
        emit posChanged(position);
    announce(note);
}

void qCmdQueue::handleTimeout()
{
    FrameCopy resend;
    bool haveResend = false;
    bool disabled = false;
    bool gaveUp = false;
    uint16_t gaveUpId = 0;
    bool emptied = false;
    int position = 0;
    FinishNote note;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // A tick that was already queued when the run ended has nothing to do.
        if (!m_running)
            return;
        if (!m_enabled) {
            disabled = true;
            finishLocked(false, note);
        } else {
            const int old = m_retries++;
            if (old >= m_retryLimit) {
                if (!m_commands.empty()) {
                    gaveUpId = m_commands.front()->commandId();
                    m_commands.pop_front();
                    m_ackIds.pop_front();
                    // The new front is written in this tick, which counts
                    // as its first.
                    m_retries = 1;
                    position = ++m_position;
                    ++m_givenUp;
                    gaveUp = true;
                } else {
                    emptied = true;
                    finishLocked(true, note);
                }
            }
            if (!emptied && !m_commands.empty())
                haveResend = resend.take(*m_commands.front());
        }
    }
    if (disabled)
        log(LogInfo, "CmdQueue", "Funcation Disabled !!!");
    if (gaveUp) {
        log(LogError, "CmdQueue", "try 3 times! failed. ID = 0x%.4x", gaveUpId);
        emit posChanged(position);
    }
    if (emptied)
        log(LogError, "CmdQueue", "try 3 times! failed.");
    if (haveResend)
        writeFrame(resend);
    announce(note);
}

void qCmdQueue::slot_finished(bool bSuccess)
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, "slot_finished", Qt::QueuedConnection, Q_ARG(bool, bSuccess));
        return;
    }
    // A new run may have started before this queued stop arrived; its timer
    // must keep running.
    if (!isRunning() && m_timer.isActive())
        m_timer.stop();
}

void qCmdQueue::finish(bool success)
{
    FinishNote note;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        finishLocked(success, note);
    }
    announce(note);
}

void qCmdQueue::finishLocked(bool success, FinishNote& note)
{
    note.finished = true;
    note.success = success;
    note.position = m_position + 1;
    note.hadAck = !m_ackIds.empty();
    note.ackId = note.hadAck ? m_ackIds.front() : 0;
    m_running = false;
    m_retries = 0;
    // Emptied before anybody hears of the end, so a receiver that queues the
    // next batch at once does not see it thrown away.
    clearLocked();
}

void qCmdQueue::announce(const FinishNote& note)
{
    if (!note.finished)
        return;
    if (note.success) {
        print("All process success!\n");
        emit queuefinished(true);
        return;
    }
    emit queuefinished(false);
    if (note.hadAck)
        print("cmd queue error! pos = %d,ACK_ID = 0x%.4X\n", note.position, note.ackId);
    else
        print("CmdQueue error finished!\n");
}

void qCmdQueue::clearLocked()
{
    m_commands.clear();
    m_ackIds.clear();
    m_queued = 0;
    m_position = 0;
}

void qCmdQueue::writeFrame(FrameCopy& copy)
{
    if (copy.size <= 0)
        return;
    if (DevIo* channel = devIo())
        channel->write(copy.bytes.data(), copy.size);
}

void qCmdQueue::startTimer()
{
    if (QThread::currentThread() == thread()) {
        m_timer.start(m_interval);
        return;
    }
    // A timer only starts on its own thread; invoked by name, as the
    // connection manager does, so Qt makes and frees the call's event.
    QMetaObject::invokeMethod(this, "startTimerIfRunning", Qt::QueuedConnection);
}

void qCmdQueue::startTimerIfRunning()
{
    if (isRunning())
        m_timer.start(m_interval);
}
