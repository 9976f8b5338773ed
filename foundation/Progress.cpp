#include "foundation/Progress.h"

#include <chrono>
#include <cmath>

ThrottledProgress::ThrottledProgress(std::function<void(int)> percentSink, int64_t interval, Clock now)
    : sink(std::move(percentSink)), minInterval(interval), clock(now ? std::move(now) : Clock(SteadyMilliseconds))
{
}

int64_t ThrottledProgress::SteadyMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void ThrottledProgress::operator()(double fraction)
{
    if (!(fraction >= 0)) return;  // also NaN
    // 100 is left to Finish: a reader reports the end of its last record
    // before it has completed the library.
    const int percent = int(std::fmin(fraction * 100.0, 99.0));
    if (percent <= shown) return;
    const int64_t now = clock();
    if (shown >= 0 && now - shownAt < minInterval) return;
    shown = percent;
    shownAt = now;
    sink(percent);
}

void ThrottledProgress::Finish()
{
    if (shown == 100) return;
    shown = 100;
    shownAt = clock();
    sink(100);
}
