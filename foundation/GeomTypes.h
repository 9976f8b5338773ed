#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

// Integer layout coordinates in database units (DBU). Plain copyable values.

// Coordinates added and subtracted modulo 2^32, as locations and the deltas
// between them are stored: any two locations have a delta, and adding it
// gives one back from the other.
inline int32_t WrappedAdd(int32_t a, int64_t b)
{
    return int32_t(uint32_t(a) + uint32_t(b));
}
inline int32_t WrappedDelta(int32_t to, int32_t from)
{
    return int32_t(uint32_t(to) - uint32_t(from));
}

// a / d rounded down and up, for d > 0 (C++ division rounds toward zero).
inline int64_t FloorDiv(int64_t a, int64_t d)
{
    return a / d - (a % d != 0 && a < 0);
}
inline int64_t CeilDiv(int64_t a, int64_t d)
{
    return -FloorDiv(-a, d);
}

struct Point {
    int32_t x = 0;
    int32_t y = 0;
};

// An axis-parallel box. Accumulated bounding boxes start as Empty(); a box is
// valid only with positive width and height, so a box that enclosed a single
// point (or a line) is not valid.
struct Rect {
    int32_t x0 = std::numeric_limits<int32_t>::max();
    int32_t y0 = std::numeric_limits<int32_t>::max();
    int32_t x1 = std::numeric_limits<int32_t>::min();
    int32_t y1 = std::numeric_limits<int32_t>::min();

    static constexpr Rect Empty() { return Rect{}; }
    // The whole coordinate plane: contains every box.
    static constexpr Rect Plane()
    {
        return Rect{std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::min(),
                    std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max()};
    }

    bool IsValid() const { return x0 < x1 && y0 < y1; }
    // Whether r lies within this box, borders included.
    bool Contains(const Rect& r) const { return r.x0 >= x0 && r.y0 >= y0 && r.x1 <= x1 && r.y1 <= y1; }
    // Whether the two boxes share area: touching borders do not count.
    bool Overlaps(const Rect& r) const { return x0 < r.x1 && r.x0 < x1 && y0 < r.y1 && r.y0 < y1; }
    // 64-bit: the extent of a box may exceed the int32 range.
    int64_t Width() const { return int64_t(x1) - x0; }
    int64_t Height() const { return int64_t(y1) - y0; }

    // Inline: readers enclose every element read.
    void Enclose(int x, int y)
    {
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
    }
    // Union with r; an invalid r changes nothing, an invalid target becomes r.
    void Enclose(const Rect& r)
    {
        if (!r.IsValid()) return;
        if (!IsValid()) {
            *this = r;
            return;
        }
        x0 = std::min(x0, r.x0);
        y0 = std::min(y0, r.y0);
        x1 = std::max(x1, r.x1);
        y1 = std::max(y1, r.y1);
    }

    bool operator==(const Rect&) const = default;
};

// Orientation codes: 0-3 rotate counter-clockwise by 0, 90, 180, 270 degrees;
// 4-7 negate x first, then rotate the same way. Odd codes swap the axes.
enum Orientation : uint8_t {
    kR0 = 0,
    kR90 = 1,
    kR180 = 2,
    kR270 = 3,
    kMR0 = 4,
    kMR90 = 5,
    kMR180 = 6,
    kMR270 = 7,
};

// Orientation of "a first, then b".
extern const uint8_t kOrientCompose[8][8];

// |mag - 1| at or below 2^-23 means no magnification anywhere in the program.
constexpr double kMagTolerance = 1.1920928955078125e-07;

// Placement of a cell instance: scale by mag, orient, then add the offset (x, y).
// Computed in 64 bits; results outside the int32 range saturate to it.
struct Trans : Point {
    float mag = 1.0f;
    uint8_t orient = kR0;

    Trans() = default;
    Trans(int32_t ox, int32_t oy, float m = 1.0f, uint8_t o = kR0) : Point{ox, oy}, mag(m), orient(o) {}

    bool MagIsOne() const;
    void Apply(int& px, int& py) const;
    // Exact image of the box: the two corners transformed, then normalised.
    void Apply(Rect& r) const;
    // Turns this transformation into its inverse.
    void Reverse();
    // The box of the placed cell's coordinates that this placement maps onto
    // r: r under the inverse, normalised.
    Rect Unplaced(const Rect& r) const;
    // Makes this (the inner transformation, applied first) into "this, then outer".
    void Compose(const Trans& outer);
};

// Snaps v to exactly 1, 10, 0.1, 2 or 0.5 when within 2^-23 of one of them,
// so that the usual unit ratios read from files compare and multiply exactly.
double AccurateDouble(double v);

// Rounds half up (floor(v + 0.5)), saturating to the int32 range.
int32_t RoundToInt32(double v);
int32_t SaturateToInt32(int64_t v);
