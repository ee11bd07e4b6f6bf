#include "link/devio.h"

namespace kel {

namespace {

NullDevIo& nullChannel()
{
    static NullDevIo channel;
    return channel;
}

// Read by listener constructors and by every thread that writes.
std::atomic<DevIo*>& currentSlot()
{
    static std::atomic<DevIo*> slot{&nullChannel()};
    return slot;
}

} // namespace

DevListener::DevListener() : m_devIo(currentDevIo()) {}

DevIo* currentDevIo()
{
    return currentSlot().load(std::memory_order_acquire);
}

void setCurrentDevIo(DevIo* channel)
{
    currentSlot().store(channel ? channel : &nullChannel(), std::memory_order_release);
}

} // namespace kel
