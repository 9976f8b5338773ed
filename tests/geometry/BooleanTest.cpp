#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "containers/WLeftist.h"
#include "foundation/Error.h"
#include "geometry/Boolean.h"
#include "geometry/PointList.h"
#include "geometry/RingUtil.h"
#include "geometry/Segment.h"
#include "support/TestSupport.h"

namespace {

using Ring = std::vector<Point>;

struct Case {
    std::vector<Ring> a, b;
};

PointList Operands(const Case& c)
{
    PointList list;
    for (const Ring& r : c.a) {
        list.AddRing(r);
        ++list.polygons;
    }
    for (const Ring& r : c.b) {
        list.AddRing(r, false, kOperandB);
        ++list.polygons;
    }
    return list;
}

bool Expected(int type, int a, int b)
{
    switch (type) {
        case kIntersection:
            return a > 0 && b > 0;
        case kSubtraction:
            return a > 0 && b <= 0;
        case kNonZero:
            return a != 0;
        case kXorNonZero:
            return (a != 0) != (b != 0);
        default:
            return a > 0;
    }
}

bool ProperlyCross(const PointNode* p, const PointNode* q)
{
    const Segment s{p->x, p->y, p->succ->x, p->succ->y}, t{q->x, q->y, q->succ->x, q->succ->y};
    auto side = [](const Segment& e, int x, int y) {
        const __int128 c =
            __int128(int64_t(e.x2) - e.x1) * (int64_t(y) - e.y1) - __int128(int64_t(e.y2) - e.y1) * (int64_t(x) - e.x1);
        return (c > 0) - (c < 0);
    };
    const int a = side(s, t.x1, t.y1), b = side(s, t.x2, t.y2), c = side(t, s.x1, s.y1), d = side(t, s.x2, s.y2);
    return a * b < 0 && c * d < 0;
}

// The operands as text, and as the polygon files a.poly and b.poly in the
// working directory so that the case can be replayed.
PointList Only(const std::vector<Ring>& rings)
{
    PointList list;
    for (const Ring& r : rings) list.AddRing(r);
    return list;
}

std::string Dump(const Case& c)
{
    std::string text;
    for (const auto& [name, rings] : {std::pair{"a", &c.a}, std::pair{"b", &c.b}}) {
        PointList list = Only(*rings);
        text += std::string(name) + ":\n" + list.Text();
        list.Save((std::string(name) + ".poly").c_str(), false);
        list.Clear();
    }
    return text;
}

// Runs the operation and compares every unit cell with the winding oracle.
// exact: every crossing lies on the grid. Returns false on a mismatch and
// writes the operands as a polygon file to replay.
int g_refused = 0;

bool CheckCase(const Case& c, int type, bool exact, int lo, int hi, bool mustNotThrow = false)
{
    PointList input = Operands(c);
    std::set<const PointNode*> original;
    for (const PointNode* n = input.head; n; n = n->next) original.insert(n);
    PointList out;
    try {
        input.Boolean(&out, type, 0);
    } catch (const Error& e) {
        input.Clear();
        out.Clear();
        if (!exact && !mustNotThrow) {
            ++g_refused;  // rounding broke the order: refused, never a wrong region
            return true;
        }
        ADD_FAILURE() << e.Message() << "\n" << Dump(c);
        return false;
    }
    PointList a = Only(c.a), b = Only(c.b);
    // Edges that rounding may have moved: operand edges that end at a vertex
    // the operation inserted, and result edges ending at such a point; in
    // doubled coordinates like the cell centres.
    std::set<std::pair<int, int>> inserted;
    auto at = [](const PointNode* n) { return std::pair<int, int>(int(n->x), int(n->y)); };  // copies of packed fields
    for (const PointNode* n = input.head; n; n = n->next)
        if (!original.count(n)) inserted.insert(at(n));
    auto isInserted = [&](const PointNode* n) { return inserted.count(at(n)) != 0; };
    std::vector<Segment> bent;
    for (const PointNode* n = input.head; n; n = n->next) {
        const PointNode* s = n->succ;
        if (s && (!original.count(n) || !original.count(s))) bent.push_back({2 * n->x, 2 * n->y, 2 * s->x, 2 * s->y});
    }
    for (const PointNode* n = out.head; n; n = n->next)
        if (n->succ && (isInserted(n) || isInserted(n->succ)))
            bent.push_back({2 * n->x, 2 * n->y, 2 * n->succ->x, 2 * n->succ->y});
    auto onInputEdge = [&](double px, double py) {
        for (const auto* rings : {&c.a, &c.b})
            for (const Ring& r : *rings)
                for (size_t k = 0; k < r.size(); ++k) {
                    const Point from = r[k], to = r[(k + 1) % r.size()];
                    const double cross = (to.x - from.x) * (py - from.y) - (to.y - from.y) * (px - from.x);
                    if (cross == 0 && px >= std::min(from.x, to.x) && px <= std::max(from.x, to.x) &&
                        py >= std::min(from.y, to.y) && py <= std::max(from.y, to.y))
                        return true;
                }
        return false;
    };
    bool ok = true;
    for (int y = lo; y < hi && ok; ++y) {
        for (int x = lo; x < hi && ok; ++x) {
            const int want = Expected(type, Winding(a, 2 * x + 1, 2 * y + 1), Winding(b, 2 * x + 1, 2 * y + 1)) ? 1 : 0;
            const int got = Winding(out, 2 * x + 1, 2 * y + 1);
            if (got == want) continue;
            bool excused = false;
            if (!exact && (got == 0 || got == 1)) {
                // A cell centre on an input edge, or within a unit of an edge a
                // rounded vertex moved, may fall on either side.
                excused = onInputEdge(x + 0.5, y + 0.5);
                for (const Segment& e : bent) excused = excused || e.DistanceS(2 * x + 1, 2 * y + 1) <= 4.0;
            }
            if (!excused) {
                ADD_FAILURE() << "type " << type << " cell " << x << "," << y << " winding " << got << " want " << want
                              << "\noperands:\n"
                              << Dump(c) << "result:\n"
                              << out.Text();
                ok = false;
            }
        }
    }
    for (PointNode* p = out.head; p && ok; p = p->next) {
        if (!p->succ || p->succ->pred != p) {
            ADD_FAILURE() << "ring not closed\n" << Dump(c);
            ok = false;
        }
        for (PointNode* q = p->next; q && ok; q = q->next) {
            if (ProperlyCross(p, q)) {
                ADD_FAILURE() << "result edges cross\n" << Dump(c) << out.Text();
                ok = false;
            }
        }
    }
    for (PointNode* n = input.head; n; n = n->next) EXPECT_EQ(n->flags & 0x201F, 0) << "sweep marks left behind";
    input.Clear();
    out.Clear();
    a.Clear();
    b.Clear();
    return ok;
}

Ring Box(int x0, int y0, int x1, int y1)
{
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

Ring Histogram(std::mt19937& rng, int x0, int y0, int step)
{
    const int bars = 1 + int(rng() % 4);
    Ring ring{{x0, y0}, {x0 + step * bars, y0}};
    int last = -1;
    for (int i = bars - 1; i >= 0; --i) {
        int top;
        do {
            top = y0 + 1 + int(rng() % 8);
        } while (top == last);
        last = top;
        ring.push_back({x0 + step * (i + 1), top});
        ring.push_back({x0 + step * i, top});
    }
    return ring;
}

}  // namespace

TEST(Boolean, SpecifiedCases)
{
    struct Named {
        const char* name;
        Case c;
        int type;
        const char* result;
    };
    const Named cases[] = {
        {"overlapping boxes",
         {{Box(0, 0, 10, 10), Box(5, 5, 15, 15)}, {}},
         kUnion,
         "(0,0) (10,0) (10,5) (15,5) (15,15) (5,15) (5,10) (0,10)\n"},
        {"shared edge", {{Box(0, 0, 10, 10), Box(10, 0, 20, 10)}, {}}, kUnion, "(0,0) (20,0) (20,10) (0,10)\n"},
        {"touching corners",
         {{Box(0, 0, 10, 10), Box(10, 10, 20, 20)}, {}},
         kUnion,
         "(0,0) (10,0) (10,10) (0,10)\n(10,10) (20,10) (20,20) (10,20)\n"},
        {"hole",
         {{Box(0, 0, 30, 30)}, {Box(10, 10, 20, 20)}},
         kSubtraction,
         "(0,0) (30,0) (30,30) (0,30)\n(10,10) (10,20) (20,20) (20,10)\n"},
        {"all subtracted", {{Box(0, 0, 10, 10)}, {Box(0, 0, 10, 10)}}, kSubtraction, ""},
        {"edge only", {{Box(0, 0, 10, 10)}, {Box(10, 0, 20, 10)}}, kIntersection, ""},
        {"identical boxes", {{Box(0, 0, 10, 10), Box(0, 0, 10, 10)}, {}}, kUnion, "(0,0) (10,0) (10,10) (0,10)\n"},
        {"rounded crossing", {{{{0, 0}, {4, 1}, {0, 1}}}, {{{0, 0}, {4, 0}, {2, 3}}}}, kIntersection, nullptr},
    };
    for (const Named& n : cases) {
        SCOPED_TRACE(n.name);
        PointList input = Operands(n.c);
        PointList out;
        input.Boolean(&out, n.type, 0);
        if (n.result) {
            EXPECT_EQ(out.Text(), n.result);
        } else {
            EXPECT_GT(out.count, 0);
        }
        if (n.result && !n.result[0]) {
            EXPECT_EQ(out.head, nullptr) << "nothing appended";
        }
        input.Clear();
        out.Clear();
    }
}

TEST(Boolean, JoinHoles)
{
    PointList input = Operands({{Box(0, 0, 30, 30)}, {Box(10, 10, 20, 20)}});
    PointList out;
    input.Boolean(&out, kSubtraction, 0);
    input.Clear();
    EXPECT_EQ(out.polygons, 2);
    out.Boolean(nullptr, kJoinHoles, 0);
    EXPECT_EQ(out.polygons, 1);
    EXPECT_EQ(out.Text(), "(0,0) (30,0) (30,30) (10,30) (10,20) (20,20) (20,10) (10,10) (10,30) (0,30)\n");
    for (int y = -1; y < 31; ++y)
        for (int x = -1; x < 31; ++x) {
            const bool inHole = x >= 10 && x < 20 && y >= 10 && y < 20;
            const bool inside = x >= 0 && x < 30 && y >= 0 && y < 30 && !inHole;
            ASSERT_EQ(Winding(out, 2 * x + 1, 2 * y + 1), inside ? 1 : 0) << x << "," << y;
        }
    out.Clear();
}

// Random operands on a small grid against the winding oracle.
TEST(Boolean, RandomAgainstTheOracle)
{
    std::mt19937 rng(1234);
    int failures = 0;
    for (int round = 0; round < 3000 && failures < 3; ++round) {
        const int kind = round % 4;  // boxes, Manhattan, 45 degrees, any angle
        Case c;
        auto make = [&](std::vector<Ring>& rings) {
            const int n = 1 + int(rng() % 3);
            for (int k = 0; k < n; ++k) {
                Ring r;
                if (kind == 0) {
                    const int x = int(rng() % 12), y = int(rng() % 12);
                    r = Box(x, y, x + 1 + int(rng() % 8), y + 1 + int(rng() % 8));
                } else if (kind == 1) {
                    r = Histogram(rng, int(rng() % 10), int(rng() % 10), 1 + int(rng() % 4));
                } else if (kind == 2) {
                    r = Histogram(rng, int(rng() % 6), int(rng() % 6), 1 + int(rng() % 3));
                    for (Point& p : r) p = {p.x - p.y + 10, p.x + p.y};
                } else {
                    for (int v = 0, m = 3 + int(rng() % 3); v < m; ++v) r.push_back({int(rng() % 16), int(rng() % 16)});
                }
                if (rng() % 5 == 0) std::reverse(r.begin(), r.end());  // clockwise now and then
                rings.push_back(r);
            }
        };
        make(c.a);
        make(c.b);
        for (int type : {kUnion, kIntersection, kSubtraction, kXorNonZero}) {
            if (!CheckCase(c, type, kind < 3, -2, 26)) ++failures;
        }
    }
    EXPECT_EQ(failures, 0);
    // Refusing (an Error) is allowed where rounding breaks the order, but it
    // stays rare: about 0.1% of these deliberately degenerate cases.
    EXPECT_LT(g_refused, 10);
}

// Regression: three result wedges meeting at one point are six nodes there,
// which the two-or-four rule refused as a broken connection.
TEST(Boolean, ThreeWedgesMeetingAtOnePoint)
{
    const Case c{{{{0, 0}, {10, 2}, {10, 5}}, {{0, 0}, {-3, 10}, {-6, 10}}, {{0, 0}, {-6, -8}, {-2, -9}}}, {}};
    PointList input = Operands(c);
    PointList out;
    input.Boolean(&out, kUnion, 0);
    EXPECT_EQ(out.polygons, 3);
    EXPECT_EQ(out.count, 9);
    input.Clear();
    out.Clear();
    EXPECT_TRUE(CheckCase(c, kUnion, false, -12, 12));
}

// Regression: a failed operation left its pending points in the global heap
// and its marks on the input, and the next operation took them for its own.
TEST(Boolean, AnErrorLeavesNothingBehind)
{
    PointList lone;
    lone.AddRing(Box(0, 0, 10, 10));
    lone.Invert();  // a hole with no outline around it: nothing to join it to
    lone.polygons = 1;
    ExpectError([&] { lone.Boolean(nullptr, kJoinHoles, 0); }, "Polygon connection failed", "DRC");
    for (PointNode* n = lone.head; n; n = n->next) EXPECT_EQ(n->flags & 0x201F, 0);
    lone.Clear();
    EXPECT_TRUE(CheckCase({{Box(0, 0, 10, 10), Box(5, 5, 15, 15)}, {Box(2, 2, 4, 4)}}, kSubtraction, true, -1, 16));
}

// Regression: clearing a heap recursed once per node of its left spine.
TEST(Boolean, HeapOfAMillionEqualPointsClears)
{
    WLeftClear();
    PointNode point{};
    WLeftist heap;
    for (int i = 0; i < 1000000; ++i)
        heap.Insert(&point, [](const void* a, const void* b) { return PointCompare(a, b); });
    heap.Clear();
    EXPECT_TRUE(heap.Empty());
    WLeftClear();
}

// Results with holes joined by type 25: one ring per region, every cut
// vertical, the region unchanged.
TEST(Boolean, JoinHolesOfRandomResults)
{
    std::mt19937 rng(404);
    for (int round = 0; round < 300; ++round) {
        Case c;
        for (int k = 0; k < 3; ++k) {
            const int x = int(rng() % 20), y = int(rng() % 20);
            c.a.push_back(Box(x, y, x + 4 + int(rng() % 12), y + 4 + int(rng() % 12)));
            const int hx = int(rng() % 30), hy = int(rng() % 30);
            c.b.push_back(Box(hx, hy, hx + 1 + int(rng() % 4), hy + 1 + int(rng() % 4)));
        }
        PointList input = Operands(c);
        PointList out;
        input.Boolean(&out, kSubtraction, 0);
        std::vector<int> before;
        for (int y = -1; y < 36; ++y)
            for (int x = -1; x < 36; ++x) before.push_back(Winding(out, 2 * x + 1, 2 * y + 1));
        out.Boolean(nullptr, kJoinHoles, 0);
        size_t k = 0;
        for (int y = -1; y < 36; ++y)
            for (int x = -1; x < 36; ++x) ASSERT_EQ(Winding(out, 2 * x + 1, 2 * y + 1), before[k++]) << round;
        for (PointNode* n = out.head; n; n = n->next) {
            ASSERT_TRUE(n->x == n->succ->x || n->y == n->succ->y) << "cuts are vertical, all edges axis-parallel";
            if (!(n->flags & kVisited)) {
                ASSERT_EQ(PointList::IsInverted(n), nullptr) << "no clockwise ring is left\n" << out.Text();
            }
        }
        out.ResetProperty(~kVisited);
        input.Clear();
        out.Clear();
    }
}

// Real free-angle data that made the union throw: rounded crossings snapping
// onto corners left coincident edges running opposite ways.
TEST(Boolean, NearlyParallelEdgesAndSnappedCorners)
{
    const struct {
        const char* name;
        Case c;
        double area;       // the exact union's
        double tolerance;  // snapping moves an edge by under a unit along its length
    } cases[] = {
        // KLayout's merge: 649026. A's side bent through B's corner 0.03
        // away, on the rounded crossing, loses 6.6 units of area.
        {"corner 0.03 inside a nearly parallel edge",
         {{{{990, 591}, {81, 591}, {0, 0}, {909, 0}}, {{1895, 561}, {986, 561}, {969, 438}, {1878, 438}}}, {}},
         649025.599,
         7},
        {"one ring folding back", {{{{21889, 2}, {20, 2}, {0, 0}, {426, 43}, {-7779, -184}}}, {}}, -1, 0},
        // A 550-unit edge passing 0.58 above a corner is drawn through it.
        {"three spokes at one point",
         {{{{331, 389}, {0, 140}, {0, 0}, {331, 0}},
           {{472, 493}, {450, 477}, {331, 389}, {472, 389}},
           {{644, 622}, {0, 622}, {0, 140}, {202, 293}}},
          {}},
         249517.5,
         150},
        // Thin slivers crossing at shallow angles, from a library of
        // filleted paths: splitting crossing after crossing never ended.
        // Edges of 200,000 units crossing at 1 degree: every crossing moved
        // by a fraction of a unit moves thousands of units of area. KLayout's
        // merge: 3,863,125,973, 122,031 off; at least as close.
        {"three long slivers",
         {{{{712672, -828142}, {723177, -818895}, {497357, -800000}},
           {{720971, -820971}, {732126, -810387}, {519450, -797482}},
           {{720971, -820971}, {732126, -810387}, {200000, -800000}}},
          {}},
         3863003942.2,
         122031},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        PointList input = Operands(k.c);
        PointList out;
        ASSERT_NO_THROW(input.Boolean(&out, kUnion, 0));
        double area = 0;
        for (PointNode* v = out.head; v; v = v->next) v->flags &= uint16_t(~kVisited);
        for (PointNode* v = out.head; v; v = v->next) {
            if (v->flags & kVisited) continue;
            for (PointNode* m = v; !(m->flags & kVisited); m = m->succ) m->flags |= kVisited;
            area += PointList::GetAreaDouble(v) / 2;
        }
        for (PointNode* v = out.head; v; v = v->next) v->flags &= uint16_t(~kVisited);
        if (k.area > 0) {
            EXPECT_NEAR(area, k.area, k.tolerance) << out.Text();
        }
        EXPECT_GT(area, 0);
        input.Clear();
        out.Clear();
    }
    const Case first = cases[0].c;
    PointList input = Operands(first);
    PointList out;
    input.Boolean(&out, kUnion, 0);
    // The sides cross near (972.6, 464.1) at under a tenth of a degree: both
    // are bent through the point of the grid three units up that moves the
    // corner's area least, and the notch between them above it stays, as in
    // the exact union (KLayout's merge closes it). B's corner lies 0.03
    // inside A, on the rounded crossing of A's side with B's bottom.
    EXPECT_EQ(out.Text(), "(0,0) (909,0) (969,438) (1878,438) (1895,561) (986,561) (973,467) (990,591) (81,591)\n");
    input.Clear();
    out.Clear();
}

// Rings from files that cross or touch themselves cover every lobe, either
// way round; simple rings and holes joined by cut lines stay as they are.
TEST(Boolean, FillNonZeroKeepsEveryLobe)
{
    auto area = [](PointList& list) {
        double twice = 0;
        for (PointNode* v = list.head; v; v = v->next) twice += double(v->x - v->succ->x) * (v->succ->y + v->y);
        return twice / 2;
    };
    const struct {
        const char* name;
        Ring ring;
        double area;
        bool unchanged;
    } cases[] = {
        {"bow-tie", {{0, 0}, {100, 100}, {100, 0}, {0, 100}}, 5000, false},
        {"figure eight through a shared vertex",
         {{0, 0}, {50, 50}, {100, 0}, {100, 100}, {50, 50}, {0, 100}},
         5000,
         false},
        {"square", Box(0, 0, 10, 10), 100, true},
        {"hole joined by a cut line",
         {{0, 0}, {30, 0}, {30, 30}, {10, 30}, {10, 20}, {20, 20}, {20, 10}, {10, 10}, {10, 30}, {0, 30}},
         800,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PointList list;
        list.AddRing(c.ring);
        list.polygons = 1;
        const std::string before = list.Text();
        list.FillNonZero();
        EXPECT_DOUBLE_EQ(area(list), c.area);
        if (c.unchanged) {
            EXPECT_EQ(list.Text(), before);
        }
        for (PointNode* v = list.head; v; v = v->next) EXPECT_EQ(v->flags & (kVisited | kInvalid), 0);
        PointList merged;
        list.Boolean(&merged, kUnion, 0);
        EXPECT_DOUBLE_EQ(area(merged), c.area) << "a union keeps it";
        merged.Clear();
        list.Clear();
    }
}

// Seeded near-degenerate operands shaped like the real data above: a
// parallelogram, and a second one whose corner lies a fraction of a unit off
// the first one's sloped side with a nearly parallel side of its own; now
// and then a ring sharing a corner, holding a hole joined by a cut line, or a
// subtrahend across both. None may throw; the result is the winding
// oracle's but for the rounding of the crossings.
TEST(Boolean, NearDegenerateInputNeverThrows)
{
    std::mt19937 rng(2027);
    auto pick = [&](int lo, int hi) { return lo + int(rng() % unsigned(hi - lo + 1)); };
    int failures = 0;
    for (int round = 0; round < 1000 && failures < 3; ++round) {
        Case c;
        const int width = pick(30, 60), height = pick(40, 90), slant = pick(4, 14);
        c.a.push_back({{width + slant, height}, {slant, height}, {0, 0}, {width, 0}});
        const int y0 = pick(height / 3, 2 * height / 3), rise = pick(height / 4, height / 2);
        const int x0 = int(std::lround(width + double(slant) * y0 / height)) + pick(-1, 1);
        const int x1 = int(std::lround(width + double(slant) * (y0 + rise) / height)) + pick(-1, 1);
        const int reach = pick(20, 50);
        Ring second{{x1 + reach, y0 + rise}, {x1, y0 + rise}, {x0, y0}, {x0 + reach, y0}};
        if (rng() % 4 == 0) std::reverse(second.begin(), second.end());
        c.a.push_back(second);
        switch (rng() % 4) {
            case 0:
                c.a.push_back({{width, 0}, {width + 9, pick(-6, -1)}, {width + 7, 8}});
                break;
            case 1: {
                const int x = pick(10, 40), y = pick(0, 30);
                c.a.push_back({{x, y},
                               {x + 16, y},
                               {x + 16, y + 16},
                               {x + 5, y + 16},
                               {x + 5, y + 11},
                               {x + 11, y + 11},
                               {x + 11, y + 5},
                               {x + 5, y + 5},
                               {x + 5, y + 16},
                               {x, y + 16}});
                break;
            }
            case 2:
                c.b.push_back({{pick(0, 20), y0 - 3},
                               {x0 + reach - 5, y0 - pick(2, 6)},
                               {x0 + reach - 5, y0 + 5},
                               {pick(0, 20), y0 + 4}});
                break;
            default:
                break;
        }
        for (int type : {kUnion, kSubtraction, kIntersection, kNonZero})
            if (!CheckCase(c, type, false, -8, 130, true)) ++failures;
    }
    EXPECT_EQ(failures, 0);
}
