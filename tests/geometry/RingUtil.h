#pragma once

#include <vector>

#include "foundation/GeomTypes.h"
#include "geometry/PointList.h"

// Adds a ring with these vertices in this order; returns its first vertex.
inline PointNode* AddRing(PointList& list, const std::vector<Point>& points)
{
    PointNode* first = list.AddRing(points);
    ++list.polygons;
    return first;
}

inline PointList RingList(const std::vector<Point>& points)
{
    PointList list;
    AddRing(list, points);
    return list;
}

// Winding number of every ring of the list around the point (2hx/2, 2hy/2),
// given in doubled coordinates so that cell centres are exact.
inline int Winding(const PointList& list, int64_t hx2, int64_t hy2)
{
    int winding = 0;
    for (const PointNode* n = list.head; n; n = n->next) {
        const PointNode* s = n->succ;
        if (!s) continue;
        const int64_t ax = 2 * int64_t(n->x), ay = 2 * int64_t(n->y);
        const int64_t bx = 2 * int64_t(s->x), by = 2 * int64_t(s->y);
        const __int128 side = __int128(bx - ax) * (hy2 - ay) - __int128(by - ay) * (hx2 - ax);
        if (ay <= hy2) {
            if (by > hy2 && side > 0) ++winding;
        } else if (by <= hy2 && side < 0) {
            --winding;
        }
    }
    return winding;
}

// Twice the signed area of all rings of the list.
inline double TotalArea2(const PointList& list)
{
    __int128 sum = 0;
    for (const PointNode* n = list.head; n; n = n->next)
        if (n->succ) sum += __int128(int64_t(n->x) - n->succ->x) * (int64_t(n->succ->y) + n->y);
    return double(sum);
}

// Every ring counter-clockwise (positive area) and closed.
inline bool AllRingsCounterClockwise(PointList& list)
{
    bool ok = true;
    for (PointNode* n = list.head; n; n = n->next) {
        if (n->flags & kVisited) continue;
        PointNode* m = n;
        do {
            if (!m->succ) return false;
            m->flags |= kVisited;
            m = m->succ;
        } while (m != n);
        if (PointList::GetAreaDouble(n) <= 0) ok = false;
    }
    list.ResetProperty(~kVisited);
    return ok;
}
