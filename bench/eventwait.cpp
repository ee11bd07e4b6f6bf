#include "eventwait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>

namespace kt9bench {

int waitAsleep(const std::function<bool()>& done, QDeadlineTimer deadline)
{
    // The limit is a timer, so that a wait that sees no other event still
    // wakes up at the deadline.
    QTimer limit;
    limit.setSingleShot(true);
    limit.start(static_cast<int>(std::max<qint64>(0, deadline.remainingTime())));
    int passes = 0;
    while (!done() && limit.isActive()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        ++passes;
    }
    return passes;
}

} // namespace kt9bench
