/*
 * Rounds doubles and narrows 128-bit integers to int32, saturating at the ends of the range
 * instead of wrapping.
 */
#include "geometry/Exact.h"

#include <cmath>
#include <limits>

#include "foundation/GeomTypes.h"

int32_t HalfUp(double v)
{
    return RoundToInt32(v);
}

int32_t HalfAway(double v)
{
    // NaN fails every comparison below, so it is mapped to 0 before any cast.
    if (std::isnan(v)) return 0;
    const double r = v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5);
    if (r <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    if (r >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    return int32_t(r);
}

int32_t ClampToInt32(i128 v)
{
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    return int32_t(v);
}
