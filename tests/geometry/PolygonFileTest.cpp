/*
 * Checks PointList's loading and saving of the text polygon format and the summary lines Load
 * writes to the log. LoadText writes the text to a temporary file, sends the log to a string
 * stream and captures stdout while loading. It then returns the log without its first "Reading"
 * line, so tests compare only the summary line.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "foundation/Log.h"
#include "geometry/PointList.h"
#include "geometry/RingUtil.h"
#include "support/TestSupport.h"

namespace {

// Loads text through a file; returns the log lines.
std::string LoadText(PointList& list, const std::string& text, int markB = 0)
{
    TempDir dir;
    WriteWholeFile(dir.File("p.poly"), text);
    std::ostringstream log;
    AssignLog(&log);
    StdoutCapture quiet;
    EXPECT_TRUE(list.Load(dir.File("p.poly").c_str(), markB));
    quiet.Finish();
    AssignLog(nullptr);
    std::string lines = log.str();
    const size_t reading = lines.find("Reading ");
    // Everything up to the first newline is dropped, so the "Reading" line must come first in the
    // log.
    return reading == std::string::npos ? lines : lines.substr(lines.find('\n') + 1);
}

}  // namespace

TEST(PolygonFile, LoadsRecords)
{
    // A record whose count is 0 is a box given by two corners, so "0 0 0 10 5" yields four
    // vertices. Other records give a count followed by that many x y pairs, separated by spaces,
    // tabs or newlines. A non-numeric token ends reading, and a record cut short keeps the
    // vertices read so far.
    const struct {
        const char* text;
        const char* rings;
        const char* log;
    } cases[] = {
        {"0 0 0 10 5", "(0,0) (10,0) (10,5) (0,5)\n", "  1 polygons with 4 vertices read\n"},
        {"3\n0\t0\n10 0\n0 10\n", "(0,0) (10,0) (0,10)\n", "  1 polygons with 3 vertices read\n"},
        {"3 0 0 10 0 0 10\n3 5 5 6 5 5 6\nx 1 2\n", "(0,0) (10,0) (0,10)\n(5,5) (6,5) (5,6)\n",
         "  2 polygons with 6 vertices read\n"},
        // A cut record is closed with what was read; a garbage count costs nothing.
        {"3 0 0 10 0 0 10 2147483647 7 8", "(0,0) (10,0) (0,10)\n(7,8)\n", "  2 polygons with 4 vertices read\n"},
        {"4 1 1 2 2", "(1,1) (2,2)\n", "  1 polygons with 2 vertices read\n"},
        {"1 4 4 -3 5 5 3 0 0 1 0 1 1", "(0,0) (1,0) (1,1)\n(4,4)\n(5,5)\n", "  3 polygons with 5 vertices read\n"},
        {"3 0 0 10 0 0 99999999999", "(0,0) (10,0)\n", "  1 polygons with 2 vertices read\n"},
        {"", "", "  0 polygons with 0 vertices read\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        PointList list;
        EXPECT_EQ(LoadText(list, c.text), c.log);
        EXPECT_EQ(list.Text(), c.rings);
        list.Clear();
    }
    PointList marked;
    // A non-zero markB sets kOperandB on every loaded vertex.
    LoadText(marked, "0 0 0 1 1", 1);
    for (PointNode* n = marked.head; n; n = n->next) EXPECT_EQ(+n->flags, kOperandB);
    marked.Clear();
}

TEST(PolygonFile, SavesRingsOfThreeOrMoreVertices)
{
    TempDir dir;
    const std::string path = dir.File("out.poly");
    PointList list;
    LoadText(list, "3 0 0 10 0 0 10");
    ASSERT_TRUE(list.Save(path.c_str(), false));
    // Each record is written as its count on one line and then one tab-separated pair per line,
    // starting from the last vertex read.
    EXPECT_EQ(ReadWholeFile(path), "3\n0\t10\n0\t0\n10\t0\n") << "from the last vertex read";
    list.Clear();

    PointList mixed;
    AddRing(mixed, {{0, 0}, {5, 5}});
    mixed.Insert(Rect{-1, -2, 3, 4}, 0);
    ASSERT_TRUE(mixed.Save(path.c_str(), false));
    // Saving removes the two-vertex ring from the list itself, leaving one ring of 4 vertices.
    EXPECT_EQ(mixed.polygons, 1);
    EXPECT_EQ(mixed.count, 4);
    EXPECT_EQ(ReadWholeFile(path), "4\n-1\t4\n-1\t-2\n3\t-2\n3\t4\n");
    ASSERT_TRUE(mixed.Save(path.c_str(), true));
    // With true the box is written twice, and afterwards every vertex's flags are 0.
    EXPECT_EQ(ReadWholeFile(path), "4\n-1\t4\n-1\t-2\n3\t-2\n3\t4\n4\n-1\t4\n-1\t-2\n3\t-2\n3\t4\n");
    for (PointNode* n = mixed.head; n; n = n->next) EXPECT_EQ(+n->flags, 0);

    PointList back;
    LoadText(back, ReadWholeFile(path));
    EXPECT_EQ(back.Text(), "(-1,-2) (3,-2) (3,4) (-1,4)\n(-1,-2) (3,-2) (3,4) (-1,4)\n");
    back.Clear();
    mixed.Clear();
}

TEST(PolygonFile, OpenAndWriteFailures)
{
    std::ostringstream log;
    AssignLog(&log);
    StdoutCapture quiet;
    PointList list;
    EXPECT_FALSE(list.Load("/nonexistent/dir/x.poly", 0));
    list.Insert(Rect{0, 0, 1, 1}, 0);
    EXPECT_FALSE(list.Save("/nonexistent/dir/x.poly", false));
    // Opening /dev/full succeeds but writing fails, so Save returns false while logging nothing;
    // only the two open failures appear below.
    EXPECT_FALSE(list.Save("/dev/full", false));
    quiet.Finish();
    AssignLog(nullptr);
    EXPECT_EQ(log.str(),
              "Error: Input file could not be opened !\n"
              "Error: Output file /nonexistent/dir/x.poly could not be opened !\n");
    list.Clear();
}
