#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "canvas/EditPoints.h"
#include "canvas/ViewState.h"
#include "geometry/PointList.h"
#include "geometry/RingUtil.h"

namespace {

// The ring from its head along succ, as "(x,y) ...".
std::string Walk(const PointList& ring)
{
    std::string text;
    const PointNode* n = ring.head;
    do {
        text += "(" + std::to_string(n->x) + "," + std::to_string(n->y) + ") ";
        n = n->succ;
    } while (n && n != ring.head);
    return text;
}

}  // namespace

TEST(EditPoints, SnappingAndAngles)
{
    const struct {
        int32_t v;
        int grid;
        int32_t snapped;
    } snaps[] = {{12, 5, 10}, {13, 5, 15}, {-13, 5, -15}, {-12, 5, -10}, {15, 5, 15}, {13, 1, 13}, {13, 0, 13}};
    for (const auto& s : snaps) {
        const Point p = EditPoints::Snap(Point{s.v, s.v}, s.grid);
        EXPECT_EQ(std::make_pair(p.x, p.y), std::make_pair(s.snapped, s.snapped)) << s.v << " on " << s.grid;
    }

    const Point origin{0, 0};
    const struct {
        Point p;
        int angle;
        Point expected;
    } angles[] = {
        {{10, 4}, EditPoints::kDiagonal, {10, 0}},  {{10, 6}, EditPoints::kDiagonal, {10, 10}},
        {{4, 10}, EditPoints::kDiagonal, {0, 10}},  {{6, 10}, EditPoints::kDiagonal, {6, 6}},
        {{6, -10}, EditPoints::kDiagonal, {6, -6}}, {{7, 3}, EditPoints::kHorizontal, {7, 0}},
        {{7, 3}, EditPoints::kVertical, {0, 3}},    {{7, 3}, EditPoints::kAnyAngle, {7, 3}},
    };
    for (const auto& a : angles) {
        const Point got = EditPoints::Constrain(a.p, origin, a.angle);
        EXPECT_EQ(std::make_pair(got.x, got.y), std::make_pair(a.expected.x, a.expected.y))
            << "(" << a.p.x << "," << a.p.y << ") angle " << a.angle;
    }
}

TEST(EditPoints, SplittingAndMovingEdges)
{
    // A vertical edge keeps its x; an end of the edge splits nothing.
    PointList box = RingList({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    Point at;
    PointNode* right = box.head->succ;
    EXPECT_FALSE(EditPoints::SplitEdge(box, right, {13, 0}, at));
    EXPECT_TRUE(EditPoints::SplitEdge(box, right, {13, 4}, at));
    EXPECT_EQ(Walk(box), "(0,0) (10,0) (10,4) (10,4) (10,10) (0,10) ");
    // Dragging one of the two new vertices makes a corner.
    right->succ->x = 14;
    EXPECT_EQ(Walk(box), "(0,0) (10,0) (14,4) (10,4) (10,10) (0,10) ");
    box.Clear();

    // An oblique edge: the orthogonal projection, offsets rounded half away.
    PointList slope = RingList({{0, 0}, {10, 10}, {0, 10}});
    EXPECT_TRUE(EditPoints::SplitEdge(slope, slope.head, {6, 3}, at));
    EXPECT_EQ(std::make_pair(at.x, at.y), std::make_pair(5, 5));
    slope.Clear();

    // Axis-parallel edges move to the point's x or y.
    PointList moved = RingList({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    EditPoints::MoveEdge(moved.head->succ, {25, 3}, 0);
    EXPECT_EQ(Walk(moved), "(0,0) (25,0) (25,10) (0,10) ");
    EditPoints::MoveEdge(moved.head->succ->succ, {3, 40}, 0);
    EXPECT_EQ(Walk(moved), "(0,0) (25,0) (25,40) (0,40) ");
    moved.Clear();

    // An oblique edge moves parallel by the point's whole distance (7.07 and
    // 4.24: 7 and 4), on the point's side, its ends where it meets the
    // neighbouring edges; snapped on a grid.
    const struct {
        Point p;
        int grid;
        const char* expected;
    } obliques[] = {
        {{20, 20}, 0, "(0,0) (20,0) (20,20) (20,20) (0,20) "},
        {{12, 12}, 0, "(0,0) (20,0) (20,4) (4,20) (0,20) "},
        {{12, 12}, 5, "(0,0) (20,0) (20,5) (5,20) (0,20) "},
    };
    for (const auto& o : obliques) {
        SCOPED_TRACE(o.expected);
        PointList trapezoid = RingList({{0, 0}, {20, 0}, {20, 10}, {10, 20}, {0, 20}});
        EditPoints::MoveEdge(trapezoid.head->succ->succ, o.p, o.grid);  // (20,10) -> (10,20)
        EXPECT_EQ(Walk(trapezoid), o.expected);
        trapezoid.Clear();
    }
}

TEST(EditPoints, PickingNearThePointer)
{
    ViewState view;
    view.SetWholeArea(Rect{0, 0, 1000, 1000});
    view.Measure(0, 0, 1000, 1000);
    PointList ring = RingList({{100, 100}, {900, 100}, {900, 900}});
    const PointNode* corner = ring.head->succ;
    const int64_t cx = view.ScreenX(corner->x), cy = view.ScreenY(corner->y);
    EXPECT_EQ(EditPoints::PickVertex(ring, view, cx + 2, cy + 2), corner);
    EXPECT_EQ(EditPoints::PickVertex(ring, view, cx + 3, cy + 1), nullptr);
    // On the first edge, halfway: no vertex near, the edge is.
    const int64_t mx = view.ScreenX(500), my = view.ScreenY(100);
    EXPECT_EQ(EditPoints::PickVertex(ring, view, mx, my + 3), nullptr);
    EXPECT_EQ(EditPoints::PickEdge(ring, view, mx, my + 3), ring.head);
    EXPECT_EQ(EditPoints::PickEdge(ring, view, mx, my + 4), nullptr);
    ring.Clear();
}
