/*
 * Reads and writes a plain-text polygon format: a vertex count, then that many x y pairs, where a
 * count of 0 stands for a box given by two opposite corners. Load appends each record as a ring at
 * the front of the chain through AddRing and raises the polygon count itself. Save walks the chain
 * and uses kVisited so each ring is written once. It then sets count and polygons to what it
 * wrote.
 */
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include "foundation/Log.h"
#include "geometry/PointList.h"

namespace {

// Reads the next whitespace-separated decimal integer. False at the end of
// the input, on anything that is not a number, and on a number outside the
// 32-bit range: each ends loading.
bool ReadNumber(std::FILE* f, int32_t& value)
{
    int c;
    do {
        c = std::fgetc(f);
    } while (c != EOF && std::isspace(c));
    if (c == EOF) return false;
    char text[32];
    size_t n = 0;
    // One sign may lead. A sign with no digits after it is rejected below, because the last stored
    // character must be a digit.
    if (c == '-' || c == '+') {
        text[n++] = char(c);
        c = std::fgetc(f);
    }
    while (c != EOF && std::isdigit(c)) {
        // Over 30 digits ends reading instead of overrunning the buffer. The remaining digits stay
        // unread.
        if (n + 1 >= sizeof text) return false;
        text[n++] = char(c);
        c = std::fgetc(f);
    }
    if (c != EOF) std::ungetc(c, f);
    text[n] = '\0';
    if (n == 0 || !std::isdigit(static_cast<unsigned char>(text[n - 1]))) return false;
    errno = 0;
    const long long v = std::strtoll(text, nullptr, 10);
    // strtoll reports overflow through errno. The explicit range check also rejects values that
    // fit a long long but not int32_t.
    if (errno != 0 || v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) return false;
    value = int32_t(v);
    return true;
}

}  // namespace

bool PointList::Load(const char* path, int markB, int32_t maxVertices)
{
    std::FILE* f = std::fopen(path, "r");
    if (!f) {
        Log("Error: Input file could not be opened !\n");
        return false;
    }
    Log("Reading %s\n", path);
    const uint16_t flags = markB ? kOperandB : 0;
    int rings = 0, vertices = 0;
    bool more = true;
    std::vector<Point> ring;
    while (more) {
        int32_t n;
        Point first;
        // A count above maxVertices ends the whole load, not just this record, so no vector of
        // that size is ever built.
        if (!ReadNumber(f, n) || n > maxVertices || !ReadNumber(f, first.x) || !ReadNumber(f, first.y)) break;
        ring.assign(1, first);
        if (n == 0) {
            // A box given by two opposite corners.
            Point second;
            if (ReadNumber(f, second.x) && ReadNumber(f, second.y)) {
                // Example: corners (0,0) and (10,5) give (0,0) (10,0) (10,5) (0,5). The ring is
                // counter-clockwise when the corners are lower-left and upper-right in either
                // order, and clockwise for the other diagonal.
                ring.push_back({second.x, first.y});
                ring.push_back(second);
                ring.push_back({first.x, second.y});
            } else {
                more = false;
            }
        }
        // A cut record keeps the vertices actually read: a garbage count never
        // makes more vertices than the file holds.
        for (int32_t i = 1; i < n && more; ++i) {
            Point p;
            if (ReadNumber(f, p.x) && ReadNumber(f, p.y)) {
                ring.push_back(p);
            } else {
                more = false;
            }
        }
        AddRing(ring, true, flags);
        ++polygons;
        ++rings;
        vertices += int(ring.size());
    }
    std::fclose(f);
    Log("  %d polygons with %d vertices read\n", rings, vertices);
    // True even when reading stopped at malformed input. Only a file that cannot be opened fails.
    return true;
}

bool PointList::Save(const char* path, bool append)
{
    std::FILE* f = std::fopen(path, append ? "a" : "w");
    if (!f) {
        Log("Error: Output file %s could not be opened !\n", path);
        return false;
    }
    // The counts are rebuilt from the rings actually written, so rings of two vertices or fewer
    // drop out of them.
    polygons = 0;
    count = 0;
    bool ok = true;
    for (PointNode* start = head; start; start = start->next) {
        if (start->flags & kVisited) continue;
        int n = 0;
        PointNode* v = start;
        do {
            v->flags |= kVisited;
            ++n;
            v = v->succ;
        } while (v && v != start);
        if (n <= 2) continue;
        // Writing goes on after a failed fprintf, but the failure is kept in ok.
        ok = std::fprintf(f, "%d\n", n) > 0 && ok;
        v = start;
        do {
            ok = std::fprintf(f, "%d\t%d\n", v->x, v->y) > 0 && ok;
            v = v->succ;
        } while (v && v != start);
        ++polygons;
        count += n;
    }
    ResetProperty(~kVisited);
    // fclose flushes buffered output, so a write error can surface only here.
    if (std::fclose(f) != 0) ok = false;
    return ok;
}
