// The benchmarks wait for the program the way its GUI thread does. A wait
// that polls the event loop keeps a core busy; on a two-core machine that
// cost the figure "connection to parameters loaded" a 4 ms scheduler tick in
// most runs, charged to the program.
#include "bench/eventwait.h"

#include <gtest/gtest.h>

#include <QTimer>

TEST(BenchWait, SleepsUntilAnEventInsteadOfPolling)
{
    bool done = false;
    QTimer::singleShot(50, [&done] { done = true; });
    const int passes = kt9bench::waitAsleep([&done] { return done; }, QDeadlineTimer(30000));
    EXPECT_TRUE(done);
    // Asleep, the loop passes once per event; polling, it passes thousands
    // of times in the same wait.
    EXPECT_LT(passes, 20);
}

TEST(BenchWait, EndsAtTheDeadlineWithoutAnyEvent)
{
    const int passes = kt9bench::waitAsleep([] { return false; }, QDeadlineTimer(50));
    EXPECT_LT(passes, 20);
}
