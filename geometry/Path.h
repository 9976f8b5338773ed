#pragma once

#include <cstdint>
#include <vector>

#include "foundation/GeomTypes.h"

class PointList;

// A wire: a centre line with a full width and end extensions.
class Path {
public:
    enum Type : int16_t {
        kFlush = 0,      // ends flush with the end points
        kRound = 1,      // treated as half-width extensions
        kHalfWidth = 2,  // ends extended by half the width
        kCustom = 3,     // ends extended by beginExtension / endExtension
    };

    std::vector<Point> points;
    int16_t type = kFlush;
    int32_t width = 0;
    // Signed, as in GDSII and OASIS: a negative extension shortens the end.
    int32_t beginExtension = 0;
    int32_t endExtension = 0;

    // Appends the outline as one counter-clockwise ring (a mitre at every
    // joint, no mitre limit; the polygon count grows by one). Repeated
    // consecutive centre-line points are skipped; with fewer than two distinct
    // points nothing is added and the result is false.
    bool Convert(PointList& out) const;

    // Corners of the outline; h is the half width, e the extension of that end.
    static void GetFirst(Point p, Point q, int h, int e, std::vector<Point>& out);
    static void GetLast(Point p, Point q, int h, int e, std::vector<Point>& out);
    // The mitre of a -> b -> c on the right side. Parallel segments (straight
    // on, or turning back) have no mitre: b moved right of a -> b, then b
    // moved right of b -> c (one vertex when they coincide).
    static void GetSide(Point a, Point b, Point c, int h, std::vector<Point>& out);
    static Point ManhattanFirst(Point p, Point q, int h, int e);
    static Point ManhattanLast(Point p, Point q, int h, int e);
};
