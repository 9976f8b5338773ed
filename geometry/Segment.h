#pragma once

#include <cstdint>

#include "foundation/GeomTypes.h"

// A directed segment from (x1, y1) to (x2, y2). Its right side is the side
// right of its direction (for a segment pointing +x, -y).
//
// Rounding: "half away" rounds halves away from zero, "half up" is
// floor(v + 0.5). Zero-length segments have no direction: the operations that
// move along one leave the point where it is.
struct Segment {
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;

    int64_t Dx() const { return int64_t(x2) - x1; }
    int64_t Dy() const { return int64_t(y2) - y1; }
    bool Horizontal() const { return y1 == y2; }
    bool Vertical() const { return x1 == x2; }
    bool ZeroLength() const { return x1 == x2 && y1 == y2; }
    double Length() const;

    Rect Bbox() const;
    // Signed distance of (x, y) from the segment's line, positive on the right.
    double RDistance(double x, double y) const;
    // y of the line at x, rounded half up (exactly).
    int CrossY(int x) const;
    // Intersection of the two infinite lines; false when they are parallel.
    bool Cross(const Segment& other, double& x, double& y) const;
    // The point at distance d from (x1, y1) toward (x2, y2).
    void Cross(int d, int& x, int& y) const;
    // The point at distance d before (x1, y1) (atEnd false) or beyond (x2, y2).
    void Extend(int d, bool atEnd, int& x, int& y) const;
    // Moves both ends outward by d.
    void Extend(int d);
    // Moves the segment by d toward its right side.
    void Shift(int d);
    Segment Shifted(int d) const;
    // Squared distance from (x, y) to the segment.
    double DistanceS(int x, int y) const;
    // 1 with the crossing point, 0 for collinear segments, -1 for none.
    int Intersect(const Segment& other, int& x, int& y) const;

private:
    // The offset of distance d along the direction (dx, dy), in the three
    // rounding cases shared by Cross and Extend.
    void Along(int64_t baseX, int64_t baseY, double d, int& x, int& y) const;
};
