#pragma once

#include <cstdint>

// Exact integer helpers for geometry on 32-bit coordinates: differences take
// 33 bits and their products 66, so signs and roundings that must be exact
// are computed in 128 bits.

using i128 = __int128;

// (b - a) x (c - a): positive when c lies left of the line a -> b.
inline i128 Cross3(int64_t ax, int64_t ay, int64_t bx, int64_t by, int64_t cx, int64_t cy)
{
    return i128(bx - ax) * (cy - ay) - i128(by - ay) * (cx - ax);
}

inline int Sign(i128 v)
{
    return (v > 0) - (v < 0);
}

// floor(n / d) for d != 0.
inline i128 FloorDiv(i128 n, i128 d)
{
    if (d < 0) {
        n = -n;
        d = -d;
    }
    const i128 q = n / d;
    return (n % d != 0 && n < 0) ? q - 1 : q;
}

// n / d rounded half up (floor(n / d + 1/2)).
inline i128 RoundHalfUpDiv(i128 n, i128 d)
{
    if (d < 0) {
        n = -n;
        d = -d;
    }
    return FloorDiv(2 * n + d, 2 * d);
}

// Rounding of doubles as the geometry names them: half up is floor(v + 0.5),
// half away moves halves away from zero. Both saturate to the int32 range.
int32_t HalfUp(double v);
int32_t HalfAway(double v);
int32_t ClampToInt32(i128 v);
