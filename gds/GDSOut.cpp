/*
 * Encodes records big-endian into the scratch string buffer and hands each finished piece to the
 * BIO base, which owns the file opened in the constructor. WriteHead(Library*) is the only setter
 * of lib and of the time every date field repeats, so it must run before any structure, text or
 * placement is written. Each cell goes out either from memory through VisitLoaded or from its data
 * file through StreamCell, both feeding the same visitor. That visitor makes shapes into BOUNDARY
 * elements, texts into TEXT and placements into SREF or AREF. Shapes over kVertexLimit vertices
 * pass through Cut, whose pieces WritePieces and WriteRing emit through ringPoints.
 */
#include "gds/GDSOut.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "foundation/Error.h"
#include "foundation/Log.h"
#include "geometry/Boolean.h"
#include "store/DBPolygon.h"

namespace {

bool MagIsOne(float mag)
{
    return std::fabs(double(mag) - 1.0) <= kMagTolerance;
}

}  // namespace

GDSOut::GDSOut(const std::string& file, int compressed) : BIO(file, 1, compressed)
{
    // Failure throws an Error of module GDSOUT, so no writer exists without its file open.
    if (!Open()) throw Error(("Cannot open file " + file + "!").c_str(), "GDSOUT", 0);
}

// --- Encoding

void GDSOut::Put16(int v)
{
    // High byte first, and only the low 16 bits of v count: 0x8000 becomes the bytes 0x80 0x00.
    const char b[2] = {char((v >> 8) & 0xff), char(v & 0xff)};
    buffer.append(b, 2);
}

void GDSOut::Put32(int32_t v)
{
    // Going through uint32_t keeps negative coordinates from sign-extending in the shifts: -1
    // becomes ff ff ff ff.
    const uint32_t u = uint32_t(v);
    const char b[4] = {char(u >> 24), char((u >> 16) & 0xff), char((u >> 8) & 0xff), char(u & 0xff)};
    buffer.append(b, 4);
}

void GDSOut::PutReal(double v)
{
    // Appends to buffer only; each caller clears buffer first and writes it out itself.
    unsigned char b[8];
    // Values this close to 0 have no normalised GDSII form.
    Double2Gds(std::fabs(v) <= std::ldexp(1.0, -52) ? 0.0 : v, b);
    buffer.append(reinterpret_cast<const char*>(b), 8);
}

void GDSOut::WriteHeader(int dataLength, uint8_t dataType, GdsRecord type)
{
    // Anything Put into buffer before this call is lost. The header itself goes straight to the
    // file, and its length field counts its own 4 bytes, so a data-less BOUNDARY declares 4.
    buffer.clear();
    Put16(dataLength + 4);
    buffer += char(type);
    buffer += char(dataType);
    BIO::Write(buffer.data(), int(buffer.size()));
}

void GDSOut::WriteString(GdsRecord type, const std::string& s)
{
    if (s.size() > kMaxString) throw Error("String too long for GDSII", "GDSOUT", 0);
    // An odd string gets one zero byte of padding so the record length stays even: a 3-byte name
    // declares 4 data bytes.
    const int padded = int(s.size() + (s.size() & 1));
    WriteHeader(padded, 6, type);
    BIO::Write(s.data(), int(s.size()));
    if (s.size() & 1) BIO::Write(char(0));
}

void GDSOut::WriteRecord16(GdsRecord type, int v)
{
    // STRANS is a bit array; peers refuse it typed as an integer.
    WriteHeader(2, type == GdsRecord::Strans ? 1 : 2, type);
    // WriteHeader left its own bytes in buffer, so buffer is cleared again before the value is
    // encoded.
    buffer.clear();
    Put16(v);
    BIO::Write(buffer.data(), 2);
}

void GDSOut::WritePoints(const Point* points, int n)
{
    // Each point is two 4-byte integers, so one point declares 8 data bytes and three points
    // declare 24.
    WriteHeader(8 * n, 3, GdsRecord::Xy);
    buffer.clear();
    for (int k = 0; k < n; ++k) {
        Put32(points[k].x);
        Put32(points[k].y);
    }
    BIO::Write(buffer.data(), int(buffer.size()));
}

void GDSOut::WriteDate()
{
    buffer.clear();
    // The six fields are written twice, as the modification and access times of BGNLIB or BGNSTR.
    // That makes 24 data bytes, matching the length the callers declare.
    for (int twice = 0; twice < 2; ++twice) {
        Put16(time.tm_year + 1900);
        Put16(time.tm_mon + 1);
        Put16(time.tm_mday);
        Put16(time.tm_hour);
        Put16(time.tm_min);
        Put16(time.tm_sec);
    }
    BIO::Write(buffer.data(), int(buffer.size()));
}

// --- Library and cells

void GDSOut::WriteHead(Library* library)
{
    lib = library;
    // One timestamp serves the whole file, so every BGNLIB and BGNSTR carries the same date. A
    // fixedTime of 0 means the clock is read instead.
    const time_t now = fixedTime ? fixedTime : std::time(nullptr);
    localtime_r(&now, &time);
    WriteRecord16(GdsRecord::Header, lib->gdsVersion);
    WriteHeader(24, 2, GdsRecord::BgnLib);
    WriteDate();
    WriteString(GdsRecord::LibName, lib->name);
    // User unit and then database unit, two 8-byte reals, hence 16 data bytes.
    WriteHeader(16, 5, GdsRecord::Units);
    buffer.clear();
    PutReal(lib->userUnit);
    PutReal(lib->databaseUnit);
    BIO::Write(buffer.data(), int(buffer.size()));
    Log("DB unit=%e meter\n", lib->databaseUnit);
}

void GDSOut::WriteHead(const Cell* cell)
{
    WriteHead(*cell->name);
}

void GDSOut::WriteHead(const std::string& cellName)
{
    WriteHeader(24, 2, GdsRecord::BgnStr);
    WriteDate();
    WriteString(GdsRecord::StrName, cellName);
}

void GDSOut::EndLibrary()
{
    WriteHeader(0, 0, GdsRecord::EndLib);
}

void GDSOut::Write(Library* library)
{
    WriteHead(library);
    for (size_t id = 0; id < lib->cells.size(); ++id) {
        Cell* cell = lib->cells[id];
        // Empty slots and cells without a name are skipped.
        if (!cell || !cell->name) continue;
        // Every cell is written, texts-only and empty ones too: a text would
        // be lost and a placement would name a structure the file lacks.
        // What is in memory is newer than the data file, or the only copy.
        if (cell->flags & Cell::kModified || cell->dataFile <= 0) {
            WriteLoaded(cell, Rect::Plane(), layerFilter, nullptr);
        } else {
            // OpenCell readies the cell's data file, which Write(Cell*) then streams from.
            lib->OpenCell(cell);
            Write(cell);
        }
        // Skipped slots still count, so 4 slots report 0.25, 0.5, 0.75 and 1.0.
        if (onProgress) onProgress(double(id + 1) / double(lib->cells.size()));
    }
    // A data file the library still holds open after the last cell is closed and marked closed
    // before ENDLIB.
    if (lib->openDataFile) {
        lib->data.Close();
        lib->openDataFile = 0;
    }
    EndLibrary();
}

CellVisitor GDSOut::Visitor(bool filtered)
{
    CellVisitor visitor;
    // A stored shape arrives once with every offset it repeats at, and each offset becomes its own
    // BOUNDARY. The layer filter applies only when filtered is set, and placements are never
    // filtered.
    visitor.shape = [this, filtered](int key, const DBPolygon& shape, const std::vector<Point>& locations) {
        if (filtered && !Passes(key)) return;
        for (const Point& p : locations)
            WriteBoundary(&shape, p.x, p.y, int16_t(LayerOf(key)), int16_t(DatatypeOf(key)));
    };
    visitor.text = [this, filtered](const Text& text) {
        if (!filtered || Passes(text.key)) Write(text);
    };
    visitor.instance = [this](const SRef& placement) {
        // A placement that reports IsArray is written through the AREF path.
        if (placement.IsArray())
            Write(static_cast<const ARef&>(placement));
        else
            Write(placement);
    };
    return visitor;
}

void GDSOut::Write(Cell* cell)
{
    WriteHead(cell);
    lib->StreamCell(cell, Visitor(true));
    WriteHeader(0, 0, GdsRecord::EndStr);
}

// --- Elements

void GDSOut::WriteBoundary(const DBPolygon* shape, int32_t x, int32_t y, int16_t layer, int16_t datatype)
{
    // Shapes over the limit are turned into a linked ring, shifted to the location and cut.
    // Smaller ones are expanded straight into ringPoints.
    const int n = shape->VertexCount();
    if (n > kVertexLimit) {
        PointList ring;
        shape->Convert(ring);
        for (PointNode* v = ring.head; v; v = v->next) {
            v->x = WrappedAdd(v->x, x);
            v->y = WrappedAdd(v->y, y);
        }
        Cut(ring, n, layer, datatype);
        return;
    }
    ringPoints.resize(size_t(n));
    // The first vertex lies at the location itself. Each later one is the location plus the offset
    // ith gives; position, vx and vy are passed by reference and carry over between calls, so the
    // vertices are read in order.
    ringPoints[0] = {x, y};
    int position = 0, vx = 0, vy = 0;
    for (int i = 1; i < n; ++i) {
        shape->ith(i, position, vx, vy);
        ringPoints[size_t(i)] = {WrappedAdd(x, vx), WrappedAdd(y, vy)};
    }
    WriteBoundaryElement(layer, datatype);
}

void GDSOut::WriteBoundaryElement(int16_t layer, int16_t datatype)
{
    // The whole element in one piece: most of a library's output is this.
    buffer.clear();
    // Unlike WriteHeader, head only appends to buffer, so the five records leave the writer in a
    // single Write.
    auto head = [this](int length, uint8_t type, GdsRecord record) {
        Put16(length + 4);
        buffer += char(record);
        buffer += char(type);
    };
    head(0, 0, GdsRecord::Boundary);
    head(2, 2, GdsRecord::Layer);
    Put16(layer);
    head(2, 2, GdsRecord::Datatype);
    Put16(datatype);
    // The XY record holds one point more than ringPoints, the repeated first point. A 4096-vertex
    // ring therefore gives 4097 points: 32776 data bytes, within the 16-bit length.
    head(8 * int(ringPoints.size() + 1), 3, GdsRecord::Xy);
    for (const Point& p : ringPoints) {
        Put32(p.x);
        Put32(p.y);
    }
    Put32(ringPoints.front().x);
    Put32(ringPoints.front().y);
    head(0, 0, GdsRecord::EndEl);
    BIO::Write(buffer.data(), int(buffer.size()));
}

void GDSOut::Cut(PointList& ring, int vertices, int16_t layer, int16_t datatype)
{
    Log("Found %d vertice polygon, chopping...", vertices);
    // Squares cut axis-parallel and 45-degree edges on the grid, but an
    // any-angle edge between two points of it: there the cut goes round the
    // crossing, so that the pieces give back exactly the polygon. Its
    // region comes from the engine with holes apart (joining them again by
    // vertical cuts would end those on any-angle edges off the grid too).
    // (The ring is one polygon, from a stored shape or a list's ring.)
    const bool anyAngle = ring.head && !PointList::Is45(ring.head);
    PointList pieces;
    if (anyAngle) {
        PointList copy, region;
        ring.Copy(copy);
        copy.Boolean(&region, kNonZero, 0);
        copy.Clear();
        // When CutExactly does not succeed, the ring is left untouched and the chopping loop below
        // handles it.
        const bool cut = region.CutExactly(pieces, kVertexLimit);
        region.Clear();
        if (cut) {
            Log("  to max %d vertices\n", pieces.ResetCount());
            ring.Clear();
            WritePieces(pieces, layer, datatype);
            return;
        }
    }
    // Cut into pieces through the engine, which keeps positive winding: the
    // lobes of a self-crossing ring that wind the other way must be turned
    // first, or they vanish from the file.
    ring.FillNonZero();
    ring.Legalize();
    const Rect box = ring.GetBbox();
    // The first strip size is the larger side of the bounding box divided by how many limits the
    // vertex count spans. For example, d = 10000 and 9000 vertices give 9000/4096+1 = 3 strips:
    // 3333, rounded up on grid 10 to 3340.
    const int64_t d = std::max<int64_t>(box.Width(), box.Height());
    const int64_t grid = lib->GridUnits();
    // Rounds up, or to the nearest multiple of the grid. A result of 0 or less keeps v unrounded:
    // v = 3 on grid 10 rounds to 0, so 3 stays.
    auto onGrid = [grid](int64_t v, bool up) {
        const int64_t r = up ? (v + grid - 1) / grid * grid : (v + grid / 2) / grid * grid;
        return r > 0 ? r : v;  // below the grid the rounding stops
    };
    int64_t s = onGrid(std::max<int64_t>(1, d / (vertices / kVertexLimit + 1)), true);
    // Each pass re-chops the whole ring with a smaller s. It stops once the largest piece fits, or
    // at s = 1, where the pieces are written whatever their size.
    for (;;) {
        Log("iterating w/ %d\n", int(std::min<int64_t>(s, INT32_MAX)));
        pieces.Clear();
        ring.Chopping(pieces, int(std::min<int64_t>(s, INT32_MAX)));
        ring.ResetProperty(~kVisited);
        pieces.Boolean(nullptr, 25, 0);
        const int largest = pieces.ResetCount();
        if (largest <= kVertexLimit || s <= 1) {
            Log("  to max %d vertices\n", largest);
            break;
        }
        // The halved size is rounded to the grid and never falls below 1, so the loop always
        // reaches its exit.
        s = std::max<int64_t>(1, onGrid(s / 2, false));
    }
    ring.Clear();
    WritePieces(pieces, layer, datatype);
}

void GDSOut::WritePieces(PointList& pieces, int16_t layer, int16_t datatype)
{
    // The pieces share one node list. WriteRing marks every node of the ring it writes, so each
    // ring goes out once, from its first unmarked node.
    for (const PointNode* start = pieces.head; start; start = start->next) {
        if (start->flags & kVisited) continue;
        WriteRing(start, layer, datatype);
    }
    pieces.Clear();
}

void GDSOut::WriteRing(const PointNode* start, int16_t layer, int16_t datatype)
{
    ringPoints.clear();
    const PointNode* v = start;
    // Follows succ until it is back at start; a null succ ends a chain that is not closed instead
    // of looping.
    do {
        const_cast<PointNode*>(v)->flags |= kVisited;
        ringPoints.push_back({v->x, v->y});
        v = v->succ;
    } while (v && v != start);
    if (ringPoints.size() >= 3) WriteBoundaryElement(layer, datatype);
}

void GDSOut::WriteBoundary(PointList& rings, int16_t layer, int16_t datatype)
{
    for (PointNode* start = rings.head; start; start = start->next) {
        if (start->flags & kVisited) continue;
        const int n = PointList::GetCount(start);
        if (n <= kVertexLimit) {
            WriteRing(start, layer, datatype);
            continue;
        }
        // Too large for one record: cut like a stored shape.
        PointList ring;
        // The oversize ring is taken into a list of its own, because Cut clears the list it is
        // given.
        rings.GetPolygon(ring, start);
        ++ring.polygons;
        Cut(ring, n, layer, datatype);
    }
    // The visited marks are cleared so the caller's list can be walked again.
    rings.ResetProperty(~kVisited);
}

void GDSOut::Write(const Text& text)
{
    WriteHeader(0, 0, GdsRecord::Text);
    WriteRecord16(GdsRecord::Layer, LayerOf(text.key));
    // TEXTTYPE takes the datatype half of the key. The string itself comes from the library's text
    // table by index.
    WriteRecord16(GdsRecord::TextType, DatatypeOf(text.key));
    const Point at{text.x, text.y};
    WritePoints(&at, 1);
    WriteString(GdsRecord::String, lib->TextOf(text.index));
    WriteHeader(0, 0, GdsRecord::EndEl);
}

void GDSOut::Write(const Trans& trans)
{
    const bool magnified = !MagIsOne(trans.mag);
    // Orientation kR0 with unit magnification writes no STRANS at all.
    if (trans.orient == kR0 && !magnified) return;
    // Orientations 4 to 7 set bit 15 of STRANS, the reflection flag, and the ANGLE from the table
    // is then applied after the reflection.
    WriteRecord16(GdsRecord::Strans, trans.orient >= 4 ? 0x8000 : 0);
    if (magnified) {
        WriteHeader(8, 5, GdsRecord::Mag);
        buffer.clear();
        PutReal(double(trans.mag));
        BIO::Write(buffer.data(), 8);
    }
    static constexpr int kAngle[8] = {0, 90, 180, 270, 180, 270, 0, 90};
    // kR0 and kMR180 write no ANGLE record, so their angle is 0.
    if (trans.orient != kR0 && trans.orient != kMR180) {
        WriteHeader(8, 5, GdsRecord::Angle);
        buffer.clear();
        PutReal(kAngle[trans.orient & 7]);
        BIO::Write(buffer.data(), 8);
    }
}

void GDSOut::Placement(GdsRecord type, const SRef& placement)
{
    // These are the element start, SNAME and transform shared by SREF and AREF. The callers add
    // XY, any COLROW and ENDEL, and ChildId must index a named cell.
    WriteHeader(0, 0, type);
    WriteString(GdsRecord::Sname, *lib->cells[size_t(placement.ChildId())]->name);
    Write(static_cast<const Trans&>(placement));
}

void GDSOut::Write(const SRef& placement)
{
    Placement(GdsRecord::Sref, placement);
    const Point at{placement.x, placement.y};
    WritePoints(&at, 1);
    WriteHeader(0, 0, GdsRecord::EndEl);
}

void GDSOut::Write(const ARef& placement)
{
    // The lattice corners P2 and P3 lie a whole step beyond the last element:
    // where they leave 32 bits, the array goes out as sub-arrays whose
    // corners fit.
    const bool odd = (placement.orient & 1) != 0;
    // For odd orientations (90 and 270 in the table) the axes swap: columns step along y and rows
    // along x.
    const int64_t columnX = odd ? 0 : placement.xStep, columnY = odd ? placement.yStep : 0;
    const int64_t rowX = odd ? placement.xStep : 0, rowY = odd ? 0 : placement.yStep;
    // Counts how many steps from base stay within 32 bits, at least 1 and at most what is left.
    // For example, base 2000000000, step 100000000 and 50 left give (2147483647 −
    // 2000000000)/100000000 = 1, so one column per sub-array.
    auto fitting = [](int64_t base, int64_t step, int64_t left) {
        if (step == 0) return left;
        const int64_t room = step > 0 ? (int64_t(INT32_MAX) - base) / step : (base - int64_t(INT32_MIN)) / -step;
        return std::clamp<int64_t>(room, 1, left);
    };
    for (int64_t c0 = 0; c0 < placement.columns;) {
        const int64_t x = placement.x + c0 * columnX, y = placement.y + c0 * columnY;
        const int64_t columns =
            std::min(fitting(x, columnX, placement.columns - c0), fitting(y, columnY, placement.columns - c0));
        for (int64_t r0 = 0; r0 < placement.rows;) {
            const int64_t rows = std::min(fitting(x + r0 * rowX, rowX, placement.rows - r0),
                                          fitting(y + r0 * rowY, rowY, placement.rows - r0));
            WriteArray(placement, int(c0), int(columns), int(r0), int(rows));
            r0 += rows;
        }
        c0 += columns;
    }
}

void GDSOut::WriteArray(const ARef& placement, int column0, int columns, int row0, int rows)
{
    const bool odd = (placement.orient & 1) != 0;
    // The sub-array's origin lies column0 and row0 whole steps from the placement's own, with the
    // axes swapped for odd orientations.
    const int64_t x0 = placement.x + int64_t(odd ? row0 : column0) * placement.xStep;
    const int64_t y0 = placement.y + int64_t(odd ? column0 : row0) * placement.yStep;
    // A single column or row needs no step along it: where its corner would
    // leave 32 bits, a zero step keeps it in range.
    auto fits = [](int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; };
    const int xCount = odd ? rows : columns, yCount = odd ? columns : rows;
    const int64_t sx = xCount == 1 && !fits(x0 + placement.xStep) ? 0 : placement.xStep;
    const int64_t sy = yCount == 1 && !fits(y0 + placement.yStep) ? 0 : placement.yStep;
    const int64_t x = x0, y = y0;
    Point p[3];
    // P2 sits the full column count of steps from the origin and P3 the full row count; for odd
    // orientations columns run along y.
    if (odd) {
        p[0] = {int32_t(x), int32_t(y)};
        p[1] = {int32_t(x), int32_t(y + columns * sy)};
        p[2] = {int32_t(x + rows * sx), int32_t(y)};
    } else {
        p[0] = {int32_t(x), int32_t(y)};
        p[1] = {int32_t(x + columns * sx), int32_t(y)};
        p[2] = {int32_t(x), int32_t(y + rows * sy)};
    }
    Placement(GdsRecord::Aref, placement);
    WriteHeader(4, 2, GdsRecord::ColRow);
    buffer.clear();
    Put16(columns);
    Put16(rows);
    BIO::Write(buffer.data(), 4);
    WritePoints(p, 3);
    WriteHeader(0, 0, GdsRecord::EndEl);
}

// --- Area extraction

void GDSOut::WriteLoaded(Cell* cell, const Rect& area, const std::set<int>& layers, const std::map<int, int>*)
{
    WriteHead(cell);
    // Uses the unfiltered visitor, because the layers set is handed to VisitLoaded instead.
    lib->VisitLoaded(cell, area, layers, Visitor(false));
    WriteHeader(0, 0, GdsRecord::EndStr);
}
