/*
 * Exercises PointList, a list of PointNode vertices chained in insertion order by next and joined
 * into rings or open chains by succ and pred. Rings are built with AddRing or RingList, an
 * operation runs, and the result is checked through Text(), the count and polygons fields,
 * bounding boxes, doubled areas and Winding samples. Text() prints one ring per line and prefixes
 * open chains with "open:". The tests call Clear on the lists they fill before leaving.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "foundation/Error.h"
#include "geometry/PointList.h"
#include "geometry/RingUtil.h"
#include "support/TestSupport.h"

TEST(PointList, InsertBoxIsCounterClockwise)
{
    PointList list;
    // The box comes out counter-clockwise from (x0, y0), and GetAreaDouble reports 100 for this 10
    // by 5 box, which is twice its area of 50.
    list.Insert(Rect{0, 0, 10, 5}, 0);
    EXPECT_EQ(list.count, 4);
    EXPECT_EQ(list.polygons, 1);
    EXPECT_EQ(PointList::GetAreaDouble(list.head), 100.0);
    EXPECT_EQ(list.Text(), "(0,0) (10,0) (10,5) (0,5)\n");
    // The second argument 1 marks the new ring as operand B, and the head check passes because the
    // new box's vertices sit at the head of the list.
    list.Insert(Rect{1, 1, 2, 2}, 1);
    EXPECT_EQ(+list.head->flags, kOperandB);
    EXPECT_EQ(list.GetBbox(), (Rect{0, 0, 10, 5}));
    list.Clear();
    // An emptied list reports Rect::Empty() as its box, not a zero box at the origin.
    EXPECT_EQ(list.GetBbox(), Rect::Empty());
}

TEST(PointList, LegalizeOrientsRings)
{
    PointList list;
    AddRing(list, {{0, 0}, {0, 10}, {10, 0}});    // clockwise triangle
    AddRing(list, {{20, 0}, {30, 0}, {40, 0}});   // zero area: left alone
    AddRing(list, {{50, 0}, {60, 0}, {60, 10}});  // already counter-clockwise
    // Zeroing polygons makes Legalize recount it, so the expected 3 shows that the zero-area ring
    // still counts.
    list.polygons = 0;
    list.Legalize();
    EXPECT_EQ(list.polygons, 3);
    // Only the clockwise triangle is reversed, from (0,0) (0,10) (10,0) to (0,0) (10,0) (0,10);
    // the flat ring and the counter-clockwise ring keep their order.
    EXPECT_EQ(list.Text(), "(0,0) (10,0) (0,10)\n(20,0) (30,0) (40,0)\n(50,0) (60,0) (60,10)\n");
    for (PointNode* n = list.head; n; n = n->next) EXPECT_EQ(+n->flags, 0);
    list.Clear();
}

TEST(PointList, CompressExactCases)
{
    const struct {
        std::vector<Point> ring;
        const char* after;  // canonical text, "" when the ring disappears
        int removed;
    } cases[] = {
        {{{0, 0}, {5, 0}, {10, 0}, {10, 10}, {0, 10}}, "(0,0) (10,0) (10,10) (0,10)\n", 1},
        {{{0, 0}, {10, 0}, {10, 0}, {10, 10}, {0, 10}}, "(0,0) (10,0) (10,10) (0,10)\n", 1},  // a repeated vertex
        {{{0, 0}, {10, 0}, {5, 0}}, "", 3},                                                   // no area at all
        {{{0, 0}, {10, 0}, {10, 10}, {5, 10}, {5, 15}, {5, 10}, {0, 10}},                     // a spike on the top edge
         "(0,0) (10,0) (10,10) (0,10)\n",
         3},
        {{{0, 0}, {10, 0}, {10, 10}}, "(0,0) (10,0) (10,10)\n", 0},
        {{{3, 3}, {3, 3}}, "", 2},
    };
    // The count check ties the return value to the nodes actually removed: the spike ring has 7
    // vertices, Compress(0) removes 3, and 4 remain. A ring reduced to nothing also drops polygons
    // to 0.
    for (const auto& c : cases) {
        PointList list = RingList(c.ring);
        SCOPED_TRACE(list.Text());
        EXPECT_EQ(list.Compress(0), c.removed);
        EXPECT_EQ(list.Text(), c.after);
        EXPECT_EQ(list.polygons, c.after[0] ? 1 : 0);
        EXPECT_EQ(list.count, int(c.ring.size()) - c.removed);
        list.Clear();
    }
}

TEST(PointList, CompressWithTolerance)
{
    // One unit off a long diagonal chord: removed.
    PointList diagonal = RingList({{0, 0}, {50, 51}, {100, 100}, {0, 100}});
    EXPECT_EQ(diagonal.Compress(1), 1);
    EXPECT_EQ(diagonal.Text(), "(0,0) (100,100) (0,100)\n");
    diagonal.Clear();
    // An axis-aligned jog one unit high: kept.
    PointList jog = RingList({{0, 0}, {50, 0}, {50, 1}, {100, 1}, {100, 100}, {0, 100}});
    // The jog vertices lie within one unit of their chords, yet Compress(1) keeps all six.
    EXPECT_EQ(jog.Compress(1), 0);
    EXPECT_EQ(jog.count, 6);
    jog.Clear();
    // 1.41 rounds to 1 and goes; 2.12 rounds to 2, beyond a tolerance of 1.
    PointList near = RingList({{0, 0}, {50, 52}, {100, 100}, {0, 100}});
    EXPECT_EQ(near.Compress(1), 1);
    near.Clear();
    PointList far = RingList({{0, 0}, {50, 53}, {100, 100}, {0, 100}});
    EXPECT_EQ(far.Compress(1), 0);
    far.Clear();
}

TEST(PointList, CompressIsExactNearTheLimits)
{
    // Differences near 2^31: the cross product is -1, which doubles round to 0.
    PointList list = RingList(
        {{-1073741824, -1073741824}, {1073741823, 1073741822}, {1073741822, 1073741821}, {-1073741824, 1073741824}});
    // The doubled area is compared with exact equality, so any lost vertex that changed the region
    // would show here.
    const double area = TotalArea2(list);
    EXPECT_EQ(list.Compress(0), 0);
    EXPECT_EQ(list.count, 4);
    EXPECT_EQ(TotalArea2(list), area);
    EXPECT_EQ(list.CompressPartial(), 0);
    list.Clear();
}

// Random rings with repeated points, collinear points and spikes added:
// Compress(0) removes vertices only, never changing the region.
TEST(PointList, CompressKeepsTheRegion)
{
    // The fixed seed makes every round, and any failing ring, reproducible.
    std::mt19937 rng(2024);
    for (int round = 0; round < 300; ++round) {
        // A star-shaped ring around (50, 50) on even coordinates.
        std::vector<Point> base;
        const int corners = 3 + int(rng() % 8);
        for (int i = 0; i < corners; ++i) {
            // Each corner's angle stays within its own sector, increasing with i, so the ring is
            // star-shaped and never crosses itself.
            const double angle = 6.283185307179586 * (i + 0.25 + 0.5 * (rng() % 100) / 100.0) / corners;
            const double radius = 10 + rng() % 40;
            // Even coordinates make each edge midpoint exact, so the inserted midpoints lie
            // exactly on their edges.
            base.push_back({50 + 2 * int(radius * std::cos(angle) / 2), 50 + 2 * int(radius * std::sin(angle) / 2)});
        }
        std::vector<Point> ring;
        for (size_t i = 0; i < base.size(); ++i) {
            const Point a = base[i], b = base[(i + 1) % base.size()];
            ring.push_back(a);
            switch (rng() % 4) {
                case 0:
                    ring.push_back(a);
                    break;  // repeat
                case 1:
                    ring.push_back({(a.x + b.x) / 2, (a.y + b.y) / 2});
                    break;  // collinear midpoint
                case 2:     // spike back along the edge
                    ring.push_back({(a.x + b.x) / 2, (a.y + b.y) / 2});
                    // The spike runs from the midpoint back toward a and returns, enclosing no
                    // area, so Compress must remove it without changing any winding.
                    ring.push_back({a.x + (b.x - a.x) / 4, a.y + (b.y - a.y) / 4});
                    ring.push_back({(a.x + b.x) / 2, (a.y + b.y) / 2});
                    break;
                default:
                    break;
            }
        }
        PointList list = RingList(ring);
        SCOPED_TRACE(list.Text());
        std::vector<int> before;
        // Winding is sampled at odd doubled coordinates, the centres of the 100 by 100 cells,
        // which never fall on an integer edge.
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x) before.push_back(Winding(list, 2 * x + 1, 2 * y + 1));
        const double area = TotalArea2(list);
        const int count = list.count;
        const int removed = list.Compress(0);
        EXPECT_EQ(list.count, count - removed);
        EXPECT_EQ(TotalArea2(list), area);
        size_t k = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x) ASSERT_EQ(Winding(list, 2 * x + 1, 2 * y + 1), before[k++]) << x << "," << y;
        // Nothing collinear is left.
        for (PointNode* n = list.head; n; n = n->next) {
            // 128-bit products keep the cross product exact for 32-bit coordinate differences; a
            // zero would mean n lies on the line through its neighbours.
            const __int128 cross = __int128(n->x - n->pred->x) * (n->succ->y - n->pred->y) -
                                   __int128(n->y - n->pred->y) * (n->succ->x - n->pred->x);
            ASSERT_NE(cross, 0);
        }
        list.Clear();
    }
}

TEST(PointList, CompressPartialKeepsOpenEnds)
{
    PointList list;
    // These four nodes form an open chain: a has no pred and d has no succ.
    PointNode* a = list.PushBack(0, 0);
    PointNode* b = list.PushBack(5, 0);
    PointNode* c = list.PushBack(10, 0);
    PointNode* d = list.PushBack(10, 10);
    PointList::Connect(a, b);
    PointList::Connect(b, c);
    PointList::Connect(c, d);
    // Only the collinear interior vertex b is removed, and the chain's ends a and d stay even
    // though they have no neighbour on one side.
    EXPECT_EQ(list.CompressPartial(), 1);
    EXPECT_EQ(list.count, 3);
    EXPECT_EQ(+a->succ, c);
    EXPECT_EQ(+c->pred, a);
    EXPECT_EQ(list.Text(), "open: (0,0) (10,0) (10,10)\n");
    list.Clear();
}

TEST(PointList, Snapping)
{
    const struct {
        int32_t in, out;
    } cases[] = {{14, 10},
                 {15, 20},
                 {-15, -10},
                 {-16, -20},
                 {20, 20},
                 {0, 0},
                 {2147483647, 2147483640},
                 {-2147483647, -2147483640},
                 {-2147483648, -2147483640}};
    PointList list;
    for (const auto& c : cases) list.PushBack(c.in, c.in);
    // Each coordinate moves to the nearest multiple of 10, with halves going up: 15 to 20 and -15
    // to -10. Near the 32-bit limits the result stays in range, so 2147483647 becomes 2147483640
    // and -2147483648 becomes -2147483640.
    list.Snapping(10);
    const auto* c = cases;
    for (PointNode* n = list.head; n; n = n->next, ++c) {
        EXPECT_EQ(+n->x, c->out) << c->in;
        EXPECT_EQ(+n->y, c->out) << c->in;
    }
    for (int grid : {0, 1, -5}) {
        list.Snapping(grid);  // no grid: nothing moves (and no division by zero)
        EXPECT_EQ(+list.head->x, 10);
    }
    list.Clear();
}

TEST(PointList, MeasuresAndClassifies)
{
    PointList list;
    PointNode* ring = AddRing(list, {{5, 9}, {0, 7}, {0, 3}, {4, 0}});
    EXPECT_EQ(PointList::GetCount(ring), 4);
    // Two vertices share the smallest x, (0,7) and (0,3), and the smaller y decides, giving (0,3).
    const PointNode* leftBottom = PointList::GetLeftBottom(ring);
    EXPECT_EQ(+leftBottom->x, 0);
    EXPECT_EQ(+leftBottom->y, 3);
    EXPECT_FALSE(PointList::Manhattan(ring));
    PointNode* box = AddRing(list, {{0, 0}, {4, 0}, {4, 4}, {0, 4}});
    EXPECT_TRUE(PointList::Manhattan(box));
    EXPECT_TRUE(PointList::Is45(box));
    PointNode* diamond = AddRing(list, {{0, 0}, {3, -3}, {6, 0}, {6, 5}, {3, 8}, {0, 5}});
    EXPECT_TRUE(PointList::Is45(diamond));
    // The first ring's edge from (5,9) to (0,7) has slope 2/5, which is neither axis-parallel nor
    // diagonal.
    EXPECT_FALSE(PointList::Is45(ring));
    // The list-wide Manhattan check fails because one of its three rings fails.
    EXPECT_FALSE(list.Manhattan());
    list.polygons = 0;
    EXPECT_EQ(list.ResetCount(), 6);
    EXPECT_EQ(list.polygons, 3);
    // The recount gives 3 rings and 4 + 4 + 6 = 14 vertices.
    EXPECT_EQ(list.count, 14);
    list.Clear();
}

TEST(PointList, CopyKeepsRingsAndOpenChains)
{
    PointList list;
    AddRing(list, {{0, 0}, {10, 0}, {10, 10}});
    PointNode* a = list.PushBack(20, 0);
    PointNode* b = list.PushBack(30, 0);
    PointNode* c = list.PushBack(30, 10);
    PointList::Connect(b, c);  // chain order differs from edge order on purpose
    PointList::Connect(a, b);
    PointList out;
    EXPECT_EQ(list.Copy(out), 1);
    EXPECT_EQ(out.polygons, 1);
    // The copy holds both the ring and the three-vertex chain, 6 vertices in all, but polygons
    // counts only the closed ring.
    EXPECT_EQ(out.count, 6);
    EXPECT_EQ(out.Text(), "(0,0) (10,0) (10,10)\nopen: (20,0) (30,0) (30,10)\n");
    // Copy leaves no kVisited mark behind on the source nodes.
    for (PointNode* n = list.head; n; n = n->next) EXPECT_EQ(n->flags & kVisited, 0);

    PointList ring;
    list.GetPolygon(ring, list.head);
    EXPECT_EQ(ring.polygons, 0);
    EXPECT_EQ(ring.Text(), "(0,0) (10,0) (10,10)\n");
    // GetPolygon leaves kVisited on the source ring, and the next line clears it before the list
    // is used again.
    EXPECT_TRUE(list.head->flags & kVisited);
    list.ResetProperty(~kVisited);

    PointList loose;
    list.CollectDisconnected(loose);
    EXPECT_EQ(loose.count, 2) << "the chain's two ends";
    // Of the six nodes, the chain's two ends move to loose, leaving the three ring vertices and
    // the chain's middle node.
    EXPECT_EQ(list.count, 4);
    out.Append(ring);
    // Append moves the ring's three nodes into out, taking it from 6 to 9 and leaving ring empty.
    EXPECT_EQ(out.count, 9);
    EXPECT_EQ(ring.head, nullptr);
    for (PointList* l : {&list, &out, &loose}) l->Clear();
}

TEST(PointList, CheckConnectivityMessages)
{
    auto expectError = [](PointList& list, const char* message) {
        // Each broken list must raise the given message under the "DRC" category.
        ExpectError([&] { list.CheckConnectivity(); }, message, "DRC");
        list.Clear();
    };
    PointList fine = RingList({{0, 0}, {1, 0}, {1, 1}});
    fine.CheckConnectivity();
    EXPECT_EQ(+fine.head->flags, 0);
    fine.Clear();

    PointList open = RingList({{0, 0}, {1, 0}, {1, 1}});
    open.tail->succ = nullptr;
    expectError(open, "Polygon lost connectivity");

    PointList backward = RingList({{0, 0}, {1, 0}, {1, 1}});
    // The first ring's second vertex now points back to the tail instead of the head, so forward
    // links still close but backward links disagree.
    backward.head->succ->pred = backward.tail;
    expectError(backward, "Polygon lost backward connectivity");

    // A vertex whose walk runs into a ring already walked.
    PointList loop = RingList({{0, 0}, {1, 0}, {1, 1}});
    PointNode* stray = loop.PushBack(5, 5);
    // The stray node points into the ring but is not pointed to by it, so walking from it reaches
    // nodes that were already visited.
    stray->succ = loop.head->succ;
    stray->pred = loop.tail;
    expectError(loop, "Polygon is in loop");
}

TEST(PointList, MergeSortIsStableAndSortedChecks)
{
    std::mt19937 rng(5);
    PointList list;
    std::vector<PointNode*> nodes;
    // Coordinates limited to 0..19 give 2000 nodes many duplicates, so the stability check has
    // equal keys to compare.
    for (int i = 0; i < 2000; ++i) nodes.push_back(list.PushBack(int(rng() % 20), int(rng() % 20)));
    AddRing(list, {{1, 1}, {2, 2}, {3, 1}});
    EXPECT_FALSE(list.head->Sorted(PointLess));
    list.MergeSort(PointLess);
    EXPECT_TRUE(list.head->Sorted(PointLess));
    EXPECT_TRUE(list.head->Sorted(PointCompare));
    int n = 0;
    PointNode* previous = nullptr;
    for (PointNode* node = list.head; node; node = node->next, ++n) {
        if (previous && previous->x == node->x && previous->y == node->y && previous->succ == nullptr &&
            node->succ == nullptr) {
            // Equal plain nodes keep their insertion order.
            const auto ip = std::find(nodes.begin(), nodes.end(), previous) - nodes.begin();
            const auto in = std::find(nodes.begin(), nodes.end(), node) - nodes.begin();
            EXPECT_LT(ip, in);
        }
        previous = node;
    }
    // The 2000 plain nodes plus the 3 ring vertices give 2003, all still reachable through next.
    EXPECT_EQ(n, 2003);
    EXPECT_EQ(previous, list.tail);

    PointNode* ringNode = nullptr;
    for (PointNode* node = list.head; node; node = node->next)
        if (node->succ && node->x == 1 && node->y == 1) ringNode = node;
    PointNode plain{};
    plain.x = 1;
    plain.y = 1;
    // PointNodeCompare0 places a ring node before a plain node at the same point, while
    // PointCompare and PointLess see only the coordinates.
    EXPECT_EQ(PointNodeCompare0(ringNode, &plain), -1);
    EXPECT_EQ(PointNodeCompare0(&plain, ringNode), 1);
    EXPECT_EQ(PointCompare(ringNode, &plain), 0);
    EXPECT_EQ(PointLess(&plain, ringNode), 0);
    const Point p{0, 5};
    // (0,5) comes before (1,1), so x is compared before y.
    EXPECT_EQ(PointCompare(&p, ringNode), -1);
    list.Clear();
}

TEST(PointList, RemoveInvalidAndInvalidatePolygon)
{
    PointList list;
    AddRing(list, {{0, 0}, {1, 0}, {1, 1}});
    PointNode* second = AddRing(list, {{5, 5}, {6, 5}, {6, 6}});
    PointList::InvalidatePolygon(second);
    // Only the invalidated ring's 3 nodes are removed, and the tail moves back to the first ring's
    // last vertex, (1,1).
    EXPECT_EQ(list.RemoveInvalid(), 3);
    EXPECT_EQ(list.count, 3);
    EXPECT_EQ(+list.tail->x, 1);
    EXPECT_EQ(+list.tail->next, nullptr);
    list.Clear();
}
