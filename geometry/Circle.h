#pragma once

#include <cstdint>
#include <vector>

#include "foundation/GeomTypes.h"

// A circle as a counter-clockwise polygon starting at angle 0. The vertex
// count is rounded by Construct to 3 or 4 times a power of two, so that the
// points are built by repeated doubling from a triangle or a diamond.
class Circle {
public:
    Point center;
    int32_t radius = 0;
    int count = 0;              // requested, then the rounded count
    std::vector<Point> points;  // count points after Construct

    Circle() = default;
    Circle(Point c, int32_t r, int requested) : center(c), radius(r), count(requested) {}

    void Construct();
    // From n points makes 2n, a new point between every two neighbours.
    void Doubling(int n);

    // The vertex count Construct makes of a requested one: 3 or 4 times 2^k.
    static int RoundCount(int requested);

private:
    // The point at the radius from the centre toward (tx, ty).
    Point Toward(int64_t tx, int64_t ty) const;
};
