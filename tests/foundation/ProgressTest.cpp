#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "foundation/Progress.h"

// A fake clock: each step of the reader takes 30 ms; updates come at most
// every 100 ms, never fall, and the end always shows 100.
TEST(ThrottledProgress, RateLimitedMonotonicAndFinishedAt100)
{
    int64_t now = 0;
    std::vector<int> shown;
    ThrottledProgress progress([&](int v) { shown.push_back(v); }, 100, [&] { return now; });
    for (double f : {0.0, 0.01, 0.02, 0.2, 0.15, 0.3, 0.3, 0.5, 0.7, 0.9, 1.0, 1.0}) {
        progress(f);
        now += 30;
    }
    progress.Finish();
    progress.Finish();
    EXPECT_EQ(shown, (std::vector<int>{0, 15, 70, 100}));
}

TEST(ThrottledProgress, IgnoresNonsenseFractions)
{
    int64_t now = 0;
    std::vector<int> shown;
    ThrottledProgress progress([&](int v) { shown.push_back(v); }, 0, [&] { return now++; });
    progress(-0.5);
    progress(std::nan(""));
    progress(7.0);
    progress(0.4);
    EXPECT_EQ(shown, (std::vector<int>{99}));
}
