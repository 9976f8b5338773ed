#pragma once

#include <cstdint>

struct PointNode;

// Precision of PointList::Boolean: axis-parallel input is exact. Otherwise
// an edge that crosses no other edge and passes within half a unit of no
// rounded crossing keeps its exact ends and line (shapes that touch or lie
// apart unite to exactly the sum of their areas); an edge that crosses is
// bent through a point of the grid near each crossing, chosen to move the
// least area, and lies within one DBU of its input line per round of
// rounding it took part in (one round almost always).

// Operation types of PointList::Boolean.
enum BooleanType : int {
    kUnion = 0,         // winding of operand A > 0
    kNonZero = 1,       // winding of operand A != 0: rings from files, whichever way they run
    kIntersection = 5,  // A > 0 and B > 0
    kSubtraction = 6,   // A > 0 and B <= 0: a clockwise ring only cancels what it covers
    kXorNonZero = 7,    // (A != 0) != (B != 0): where two sets of rings from files differ
    kJoinHoles = 25,    // every clockwise ring joined to the edge above it by a vertical cut
};

// Edge marks on the left end node of a selected edge.
constexpr uint16_t kSuccSelected = 0x0002;  // the edge to the ring successor belongs to the result
constexpr uint16_t kSuccReversed = 0x0004;  // ... and is output right to left
constexpr uint16_t kPredSelected = 0x0008;  // the edge from the ring predecessor belongs to the result
constexpr uint16_t kPredForward = 0x0010;   // ... and is output left to right

// An active edge of the sweep: lo is its left end, hi its right end (larger
// (x, y)); forward when the ring runs from lo to hi. The sentinels bound the
// active list below and above every edge.
struct SegmentNode {
    PointNode* lo = nullptr;
    PointNode* hi = nullptr;
    SegmentNode* prev = nullptr;
    SegmentNode* next = nullptr;
    bool forward = true;
    int8_t sentinel = 0;  // -1 bottom, +1 top

    // -1 when this edge lies below other at x, 1 above, 0 the same.
    int Compare(const SegmentNode& other, int x) const;
    bool Vertical() const;
    // The edge's y at x, rounded half up.
    int YAt(int x) const;
};
