/*
 * Implements placement arithmetic on Trans: Apply scales (unless mag is within tolerance of 1),
 * orients, adds the offset in 64 bits and saturates to int32; Reverse and Compose rewrite a Trans
 * in place, and Unplaced chains Reverse into Apply on a copy. Orientation codes above 7 act as 0
 * throughout.
 */
#include "foundation/GeomTypes.h"

#include <algorithm>
#include <cmath>
#include <utility>

// Indexed [inner orient][outer orient], as Compose reads it.
const uint8_t kOrientCompose[8][8] = {
    {0, 1, 2, 3, 4, 5, 6, 7}, {1, 2, 3, 0, 7, 4, 5, 6}, {2, 3, 0, 1, 6, 7, 4, 5}, {3, 0, 1, 2, 5, 6, 7, 4},
    {4, 5, 6, 7, 0, 1, 2, 3}, {5, 6, 7, 4, 3, 0, 1, 2}, {6, 7, 4, 5, 2, 3, 0, 1}, {7, 4, 5, 6, 1, 2, 3, 0},
};

namespace {

// Held as int64_t so that std::clamp in SaturateToInt32 compares values of one type.
constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min();

// floor(v + 0.5) as a 64-bit value; the clamp keeps the conversion defined for
// any double (the result is saturated to int32 later anyway).
int64_t RoundHalfUp64(double v)
{
    // Half up, not away from zero: 2.5 gives 3, -2.5 gives -2.
    const double r = std::floor(v + 0.5);
    // The negated test also catches NaN, which yields 0; the 4e18 bounds fit in int64, so the cast
    // is always defined.
    if (!(r > -4.0e18)) return std::isnan(r) ? 0 : int64_t(-4.0e18);
    if (r > 4.0e18) return int64_t(4.0e18);
    return int64_t(r);
}

// Orientation image of (x, y) before the offset; a code above 7 acts as 0.
void Orient(uint8_t code, int64_t& x, int64_t& y)
{
    const int64_t ox = x, oy = y;
    switch (code) {
        case kR90:
            x = -oy;
            y = ox;
            break;
        case kR180:
            x = -ox;
            y = -oy;
            break;
        case kR270:
            x = oy;
            y = -ox;
            break;
        case kMR0:
            x = -ox;
            y = oy;
            break;
        case kMR90:
            x = -oy;
            y = -ox;
            break;
        case kMR180:
            x = ox;
            y = -oy;
            break;
        case kMR270:
            x = oy;
            y = ox;
            break;
        default:
            break;
    }
}

uint8_t OrientIndex(uint8_t code)
{
    return code > 7 ? 0 : code;
}

bool IsOne(double mag)
{
    return std::fabs(mag - 1.0) <= kMagTolerance;
}

}  // namespace

int32_t SaturateToInt32(int64_t v)
{
    return int32_t(std::clamp(v, kInt32Min, kInt32Max));
}

int32_t RoundToInt32(double v)
{
    return SaturateToInt32(RoundHalfUp64(v));
}

bool Trans::MagIsOne() const
{
    return IsOne(mag);
}

void Trans::Apply(int& px, int& py) const
{
    int64_t tx = px, ty = py;
    // Example: offset (10,0), kR90, point (3,4) orients to (-4,3) and lands at (6,3).
    if (!MagIsOne()) {
        tx = RoundHalfUp64(double(px) * mag);
        ty = RoundHalfUp64(double(py) * mag);
    }
    Orient(orient, tx, ty);
    px = SaturateToInt32(tx + x);
    py = SaturateToInt32(ty + y);
}

void Trans::Apply(Rect& r) const
{
    int ax = r.x0, ay = r.y0, bx = r.x1, by = r.y1;
    Apply(ax, ay);
    Apply(bx, by);
    // Two opposite corners suffice, since every orientation maps a box onto a box; min and max
    // restore x0 <= x1 after a flip or rotation.
    r.x0 = std::min(ax, bx);
    r.x1 = std::max(ax, bx);
    r.y0 = std::min(ay, by);
    r.y1 = std::max(ay, by);
}

void Trans::Reverse()
{
    // The inverse of p -> O(mag p) + t is p -> O^-1(p / mag) - O^-1(t / mag): the offset is
    // divided by mag first, and each case below writes -O^-1 of it; kR180 and codes 4-7 are their
    // own inverse, so orient stays. Example: (10,0) with kR90 becomes kR270 at (0,10), taking
    // (6,3) back to (3,4).
    int64_t dx = x, dy = y;
    if (!MagIsOne()) {
        const double inv = 1.0 / double(mag);
        dx = RoundHalfUp64(double(x) * inv);
        dy = RoundHalfUp64(double(y) * inv);
        mag = float(inv);
    }
    int64_t nx = dx, ny = dy;
    switch (orient) {
        case kR90:
            orient = kR270;
            nx = -dy;
            ny = dx;
            break;
        case kR180:
            break;
        case kR270:
            orient = kR90;
            nx = dy;
            ny = -dx;
            break;
        case kMR0:
            nx = dx;
            ny = -dy;
            break;
        case kMR90:
            nx = dy;
            ny = dx;
            break;
        case kMR180:
            nx = -dx;
            ny = dy;
            break;
        case kMR270:
            nx = -dy;
            ny = -dx;
            break;
        default:
            nx = -dx;
            ny = -dy;
            break;
    }
    x = SaturateToInt32(nx);
    y = SaturateToInt32(ny);
}

Rect Trans::Unplaced(const Rect& r) const
{
    Trans inverse = *this;
    inverse.Reverse();
    Rect box = r;
    inverse.Apply(box);
    return box;
}

void Trans::Compose(const Trans& outer)
{
    int px = x, py = y;
    outer.Apply(px, py);
    x = px;
    y = py;
    orient = kOrientCompose[OrientIndex(orient)][OrientIndex(outer.orient)];
    // Scaling commutes with the orientations, so the combined magnification is the product.
    if (!outer.MagIsOne()) mag = float(double(mag) * outer.mag);
}

double AccurateDouble(double v)
{
    for (double exact : {1.0, 10.0, 0.1, 2.0, 0.5})
        if (std::fabs(v - exact) <= kMagTolerance) return exact;
    return v;
}
