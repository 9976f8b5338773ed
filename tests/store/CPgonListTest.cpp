/*
 * Tests of CPgonList, which keeps each distinct encoded shape once in ascending order, each with a
 * LocList of its placements. ConvertFrom merges placed rings from a PointList into this form, and
 * ConvertTo expands it back. Find and Add insert into the order or join an equal shape, Copy
 * duplicates a list, and Write and Read use a byte form that stores location deltas.
 * ExpectInvariants checks the structure after each change. Every test frees its own lists with
 * DeleteAll and Clear.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "foundation/BIO.h"
#include "foundation/Error.h"
#include "geometry/PointList.h"
#include "geometry/RingUtil.h"
#include "store/CPgonList.h"
#include "support/TestSupport.h"

namespace {

// Sorted, merged, every node with locations owned by it, locations sorted
// and distinct.
void ExpectInvariants(const CPgonList& list)
{
    // Here != is a three-way comparison returning -1, 0 or 1, so requiring -1 between neighbours
    // means strictly ascending order and rules out duplicate shapes or duplicate locations.
    int n = 0;
    for (const CPgonNode* node = list.head; node; node = node->next, ++n) {
        if (node->next) {
            EXPECT_EQ(*node != *node->next, -1) << "strictly ascending shapes";
        }
        // Every shape kept in the list has at least one placement.
        EXPECT_GE(node->locations.count, 1);
        int k = 0;
        for (const LocNode* l = node->locations.head; l; l = l->next, ++k) {
            // Each location points back to the shape node that holds it.
            EXPECT_EQ(l->owner, node);
            if (l->next) {
                EXPECT_EQ(*l != *l->next, -1);
            }
        }
        // The stored counts must equal the number of linked nodes.
        EXPECT_EQ(k, node->locations.count);
    }
    EXPECT_EQ(n, list.count);
}

std::string WriteBytes(const CPgonList& list)
{
    // Comparing these byte strings compares whole lists, shapes and placements together.
    return BytesWrittenBy([&](BIO& out) { list.Write(out); });
}

}  // namespace

TEST(CPgonList, ConvertFromMergesShapes)
{
    PointList rings;
    rings.Insert(Rect{0, 0, 10, 10}, 0);
    rings.Insert(Rect{100, 0, 110, 10}, 0);
    rings.Insert(Rect{0, 50, 10, 60}, 0);
    // This duplicate is what ConvertFrom reports as removed, hence the 1 below.
    rings.Insert(Rect{100, 0, 110, 10}, 0);  // the same place again
    rings.Insert(Rect{0, 0, 20, 10}, 0);
    CPgonList list;
    EXPECT_EQ(list.ConvertFrom(rings), 1);
    ASSERT_EQ(list.count, 2);
    // Headers 3 and 4 are the square and rectangle encodings, so the order is decided by header:
    // the three 10×10 squares form one node with 3 placements, and the 20×10 rectangle comes
    // after.
    EXPECT_EQ(list.head->polygon->header, 3u) << "the square first";
    EXPECT_EQ(list.head->locations.count, 3);
    EXPECT_EQ(list.tail->polygon->header, 4u);
    ExpectInvariants(list);

    PointList back;
    list.ConvertTo(back);
    // Only the duplicate is lost: 5 rings in, 4 out.
    EXPECT_EQ(back.polygons, 4);
    EXPECT_EQ(back.Text(),
              "(0,0) (10,0) (10,10) (0,10)\n(0,0) (20,0) (20,10) (0,10)\n(0,50) (10,50) (10,60) (0,60)\n"
              "(100,0) (110,0) (110,10) (100,10)\n");
    back.Clear();
    rings.Clear();
    list.DeleteAll();
}

TEST(CPgonList, FindAddAndCopy)
{
    CPgonList list;
    PointList ring;
    ring.Insert(Rect{0, 0, 5, 5}, 0);
    // The list encodes from the left-bottom vertex, as the shape's origin.
    PointNode* origin = ring.head;
    origin = PointList::GetLeftBottom(origin);
    DBPolygon* square = PointList2DBPolygon(ring, origin);
    EXPECT_EQ(list.Find(square), nullptr) << "empty list";
    // Add takes the copy; the original square stays with this test and is destroyed at the end.
    list.Add(DBPolygon::Copy(*square), 1, 1);
    DBPolygon big(DBPolygon::kRectangleHeader);
    big.data = {1, 2};
    // The list holds only a 5×5 square, which orders below the rectangle, so the search fails.
    EXPECT_EQ(list.Find(&big), nullptr) << "every shape is smaller";
    EXPECT_EQ(list.Find(square), list.head);
    // An equal shape joins the existing node as a second location instead of making a new one.
    list.Add(DBPolygon::Copy(*square), 7, 7);
    list.Add(DBPolygon::Copy(big), 0, 0);
    DBPolygon tiny(DBPolygon::kSquareHeader);
    tiny.data = {1};
    // A 1×1 square has the same header as the 5×5 one, and its smaller value places it first. The
    // list then holds three shapes: tiny, the square with two locations, and big.
    list.Add(DBPolygon::Copy(tiny), 3, 3);
    EXPECT_EQ(list.count, 3);
    EXPECT_EQ(list.head->polygon->data[0], 1);
    EXPECT_EQ(list.head->next->locations.count, 2);
    ExpectInvariants(list);

    CPgonList copy;
    list.Copy(copy);
    EXPECT_EQ(WriteBytes(copy), WriteBytes(list));
    // The copy holds its own polygons, not shared pointers.
    EXPECT_NE(copy.head->polygon, list.head->polygon);
    ExpectInvariants(copy);
    copy.DeleteAll();
    list.DeleteAll();
    DBPolygon::Destroy(square);
    ring.Clear();
}

TEST(CPgonList, WritesLocationDeltasAndReadsThemBack)
{
    CPgonList list;
    DBPolygon* square = new DBPolygon(DBPolygon::kSquareHeader);
    square->data = {30};
    CPgonNode* node = list.Append(square);
    // Appended in ascending order; Write stores the second location as its difference from the
    // first, (200,0).
    node->locations.Append(node, 100, 50);
    node->locations.Append(node, 300, 50);
    const std::string bytes = WriteBytes(list);
    // 1 shape; header 3; value 30; 2 locations; 100, 50, 200, 0.
    const std::string expected = {1, 3, 0, 0, 0, 60, 2, char(0xC8), 0x01, 100, char(0x90), 0x03, 0};
    // The 13 bytes are one count byte, four header bytes, one byte for 30, one location count
    // byte, then 2, 1, 2 and 1 bytes for 100, 50, 200 and 0. This agrees with CIntSize: values up
    // to 63 take one byte, and 100 or 200 take two.
    EXPECT_EQ(bytes, expected);

    TempDir dir;
    WriteWholeFile(dir.File("l"), bytes);
    BIO in(dir.File("l"));
    ASSERT_TRUE(in.Open());
    CPgonList back;
    back.Read(in);
    EXPECT_EQ(WriteBytes(back), bytes);
    back.DeleteAll();

    // Every cut of the bytes ends in an error, never a read past the data.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        // Every prefix of the bytes, including the empty one, must throw.
        WriteWholeFile(dir.File("c"), bytes.substr(0, cut));
        BIO c(dir.File("c"));
        ASSERT_TRUE(c.Open());
        CPgonList partial;
        EXPECT_THROW(partial.Read(c), Error) << cut;
        partial.DeleteAll();
    }
    // A shape without locations.
    std::string none = bytes;
    // Byte 6 is the location count, so the shape is left with no placements.
    none[6] = 0;
    WriteWholeFile(dir.File("n"), none);
    BIO n(dir.File("n"));
    ASSERT_TRUE(n.Open());
    CPgonList bad;
    ExpectError([&] { bad.Read(n); }, "Wrong format", "LIBIN");
    bad.DeleteAll();
    list.DeleteAll();
}

// Random boxes and L shapes, many repeated: after ConvertFrom the list is
// sorted and merged, and ConvertTo gives back every distinct placed ring.
TEST(CPgonList, RandomConversions)
{
    std::mt19937 rng(9);
    for (int round = 0; round < 50; ++round) {
        PointList rings;
        std::set<std::string> distinct;
        int placed = 0;
        for (int k = 0; k < 200; ++k) {
            // Positions fall on a 20 × 20 grid with x from -70 in steps of 7 and y in steps of 5,
            // and sizes run from 1 to 3, so in 200 rings many repeat exactly.
            const int x = int(rng() % 20) * 7 - 70, y = int(rng() % 20) * 5, w = 1 + int(rng() % 3),
                      h = 1 + int(rng() % 3);
            PointList one;
            // Two rings in three are boxes; the rest are six-vertex L shapes.
            if (rng() % 3) {
                one.Insert(Rect{x, y, x + w, y + h}, 0);
            } else {
                AddRing(
                    one,
                    {{x, y}, {x + w + 1, y}, {x + w + 1, y + 1}, {x + 1, y + 1}, {x + 1, y + h + 1}, {x, y + h + 1}});
            }
            // The ring's text names both shape and place, so equal texts mean an exact repeat.
            distinct.insert(one.Text());
            rings.Append(one);
            ++placed;
        }
        CPgonList list;
        const int removed = list.ConvertFrom(rings);
        ExpectInvariants(list);
        // ConvertFrom's result counts the placed rings dropped as duplicates.
        EXPECT_EQ(placed - removed, int(distinct.size()));
        PointList back;
        list.ConvertTo(back);
        std::string all;
        for (const std::string& text : distinct) all += text;
        // The set joins the texts in its own order, and the expanded list must match it line for
        // line.
        EXPECT_EQ(back.Text(), all);
        back.Clear();
        rings.Clear();
        list.DeleteAll();
    }
}

// Long and short lists sort alike: by x then y, equal positions in their
// original order, links consistent both ways.
TEST(LocList, SortKeepsEqualPositionsInOrder)
{
    std::mt19937 random(7);
    for (int n : {5, 63, 64, 1000}) {
        SCOPED_TRACE(n);
        LocList list;
        std::vector<LocNode*> appended;
        // x takes 10 values and y takes 4, so even five entries often share a position and test
        // the order of equal entries.
        for (int k = 0; k < n; ++k)
            appended.push_back(list.Append(nullptr, int32_t(random() % 10) - 5, int32_t(random() % 4)));
        list.Sort();
        int seen = 0;
        for (LocNode* l = list.head; l; l = l->next, ++seen) {
            // Each node's prev link must lead back to it, and the first node must be the head.
            EXPECT_EQ(l->prev ? l->prev->next : list.head, l);
            if (!l->prev) continue;
            const int order = *l->prev != *l;
            EXPECT_LE(order, 0);
            // For equal positions the earlier node must have been appended earlier.
            if (order == 0) {
                const auto earlier = std::find(appended.begin(), appended.end(), l->prev);
                EXPECT_LT(earlier, std::find(appended.begin(), appended.end(), l));
            }
        }
        EXPECT_EQ(seen, n);
        EXPECT_EQ(list.tail->next, nullptr);
        while (list.head) list.Remove(list.head);
    }
}
