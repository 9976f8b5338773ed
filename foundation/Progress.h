#pragma once

#include <cstdint>
#include <functional>

// Turns a reader's fractions of work done into whole percentages for a
// display that must not be fed too often: a new percentage reaches the sink
// only when it differs from the last one shown and at least interval
// milliseconds have passed since then; Finish always shows 100. Shown
// values never fall.
class ThrottledProgress {
public:
    using Clock = std::function<int64_t()>;  // milliseconds, any origin

    ThrottledProgress(std::function<void(int)> percentSink, int64_t interval = 100, Clock now = {});

    void operator()(double fraction);
    void Finish();

    // Milliseconds of a steady clock.
    static int64_t SteadyMilliseconds();

private:
    std::function<void(int)> sink;
    int64_t minInterval;
    Clock clock;
    int shown = -1;
    int64_t shownAt = 0;
};
