/*
 * Writes a library as an OASIS file. Save emits the START record and the CELLNAME and TEXTSTRING
 * tables, then one CELL for each named cell, then END. Every primitive only appends to the bytes
 * buffer, which reaches the file only on Flush. A cell's shapes, texts and placements arrive
 * through a CellVisitor, whether streamed from the data file or visited in memory. A shape with
 * several locations is split into OASIS repetitions and is classified once as rectangle,
 * ctrapezoid, trapezoid or polygon. The writer keeps its own copy of the modal variables so that a
 * record can omit fields equal to the previous ones. It resets that copy at every CELL, as a
 * reader does, and defines placed but unnumbered cells and a missing empty text string just before
 * END.
 */
#include "oasis/OASISOut.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <tuple>
#include <unordered_map>

#include "foundation/Error.h"
#include "oasis/Trapezoid.h"
#include "store/DBPolygon.h"

namespace {

// Tolerance for taking a real as a whole number or as the reciprocal of one in WriteReal, and for
// taking a magnification as 1 in WritePlacement.
constexpr double kNearInteger = 1.1920928955078125e-07;  // 2^-23

// Direction codes of 2-, 3- and g-deltas: east, north, west, south, then
// northeast, northwest, southwest, southeast.
int Direction(int64_t dx, int64_t dy)
{
    // A zero delta gets code 0 (east). The signs alone pick the code, so (3,-3) and (3,-1) both
    // give 7; only axis and 45-degree vectors are encoded exactly by it.
    if (dy == 0) return dx >= 0 ? 0 : 2;
    if (dx == 0) return dy > 0 ? 1 : 3;
    if (dx > 0) return dy > 0 ? 4 : 7;
    return dy > 0 ? 5 : 6;
}

std::vector<Point> Vertices(const DBPolygon& shape)
{
    const int n = shape.VertexCount();
    // Vertex 0 is never read from the shape. It stays at (0,0), the shape's own origin, which
    // WritePolygon puts at the location; ith fills the other vertices from index 1.
    std::vector<Point> points(size_t(n), Point{0, 0});
    int position = 0, x = 0, y = 0;
    for (int i = 1; i < n; ++i) {
        shape.ith(i, position, x, y);
        points[size_t(i)] = {x, y};
    }
    return points;
}

// Whether the vertex sets agree (the shapes here are convex, so the sets
// decide).
bool SameVertices(std::vector<Point> a, std::vector<Point> b)
{
    // Sorting by x then y and dropping duplicates makes the comparison independent of the starting
    // vertex and the winding. The vectors arrive by value, so the callers' lists keep their order.
    auto normal = [](std::vector<Point>& v) {
        std::sort(v.begin(), v.end(),
                  [](const Point& p, const Point& q) { return p.x != q.x ? p.x < q.x : p.y < q.y; });
        v.erase(
            std::unique(v.begin(), v.end(), [](const Point& p, const Point& q) { return p.x == q.x && p.y == q.y; }),
            v.end());
    };
    normal(a);
    normal(b);
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](const Point& p, const Point& q) { return p.x == q.x && p.y == q.y; });
}

std::vector<Point> Relative(const Trapezoid& t)
{
    std::vector<Point> v;
    // The trapezoid's vertices relative to its own box, narrowed to 32 bits for SameVertices.
    for (const auto& p : t.Vertices()) v.push_back({int32_t(p[0]), int32_t(p[1])});
    return v;
}

}  // namespace

OASISOut::OASISOut(const std::string& path, Library* library) : BIO(path, 1, 0), lib(library)
{
    // Failure to open is fatal before any byte is buffered.
    if (!Open()) throw Error(("Cannot open file " + path + "!").c_str(), "OASISOUT", 0);
    // numbers maps a cell id to its OASIS reference number; -1 means none yet, which CellNumber
    // tests.
    numbers.assign(lib->cells.size(), -1);
}

void OASISOut::Flush()
{
    // Everything buffered goes out in one call, and the buffer is emptied for the next records.
    BIO::Write(bytes.data(), int(bytes.size()));
    bytes.clear();
}

// --- Primitives

void OASISOut::WriteUInt(uint64_t v)
{
    // Groups of seven bits, lowest first, with the high bit set on every byte but the last: 300
    // gives 0xAC then 0x02. Because of the do loop, zero still writes one byte.
    do {
        uint8_t b = v & 0x7f;
        v >>= 7;
        if (v) b |= 0x80;
        Put(char(b));
    } while (v);
}

void OASISOut::WriteInt(int64_t v)
{
    // The sign moves to the lowest bit: -5 becomes (5 << 1) | 1 = 11, while 5 becomes 10.
    const uint64_t magnitude = v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v);
    WriteUInt((magnitude << 1) | (v < 0 ? 1 : 0));
}

void OASISOut::WriteString(const std::string& s)
{
    // The length goes first as an unsigned integer, then the raw bytes with no terminator.
    WriteUInt(s.size());
    bytes += s;
}

void OASISOut::WriteReal(double v)
{
    const double k = std::round(v);
    // Real type 0 or 1 (a positive or negative whole number) is used when v is within 2^-23 of an
    // integer. The 9e18 bound keeps the conversion to uint64_t in range.
    if (std::fabs(v - k) <= kNearInteger && std::fabs(k) < 9e18) {
        WriteUInt(k >= 0 ? 0 : 1);
        WriteUInt(uint64_t(std::fabs(k)));
        return;
    }
    if (v != 0) {
        // Otherwise types 2 and 3 hold the reciprocal of a whole number: 0.001 is 1/1000 and goes
        // out as 2 then 1000.
        const double r = std::round(1.0 / v);
        if (std::fabs(1.0 / v - r) <= kNearInteger && r != 0 && std::fabs(r) < 9e18) {
            WriteUInt(r > 0 ? 2 : 3);
            WriteUInt(uint64_t(std::fabs(r)));
            return;
        }
    }
    // Anything else is type 7, an IEEE double in eight bytes. The shifts take the bits from the
    // copied value, so the bytes come out least significant first on any host.
    WriteUInt(7);
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    for (int byte = 0; byte < 8; ++byte) Put(char((bits >> (8 * byte)) & 0xff));
}

void OASISOut::Write1Delta(int64_t v)
{
    WriteInt(v);
}

void OASISOut::Write2Delta(Point d)
{
    // Only the nonzero component counts, so the delta must lie on an axis. Its direction code 0-3
    // fills the two low bits: (0,-7) gives 7 << 2 | 3 = 31.
    const int64_t magnitude = d.x != 0 ? std::llabs(d.x) : std::llabs(d.y);
    WriteUInt(uint64_t(magnitude) << 2 | uint64_t(Direction(d.x, d.y)));
}

void OASISOut::Write3Delta(Point d)
{
    // Three low bits hold the direction, so diagonals fit as well, with |x| as the magnitude:
    // (4,4) gives 4 << 3 | 4 = 36.
    const int64_t magnitude = d.x != 0 ? std::llabs(d.x) : std::llabs(d.y);
    WriteUInt(uint64_t(magnitude) << 3 | uint64_t(Direction(d.x, d.y)));
}

void OASISOut::WriteGDelta(int64_t dx, int64_t dy)
{
    // The first g-delta form (low bit 0) serves axis and 45-degree vectors, with the direction in
    // bits 1-3 and the magnitude above them: (3,-3) gives 3 << 4 | 7 << 1 = 62.
    if (dx == 0 || dy == 0 || std::llabs(dx) == std::llabs(dy)) {
        const uint64_t magnitude = uint64_t(dx != 0 ? std::llabs(dx) : std::llabs(dy));
        WriteUInt(magnitude << 4 | uint64_t(Direction(dx, dy)) << 1);
        return;
    }
    // The second form (low bit 1) holds |dx| from bit 2 and the sign of dx in bit 1, then dy as a
    // signed integer: (5,2) gives 21 then 4.
    WriteUInt(uint64_t(std::llabs(dx)) << 2 | (dx < 0 ? 2 : 0) | 1);
    WriteInt(dy);
}

void OASISOut::WriteRepetition(const std::vector<Point>& locations)
{
    // Repetition type 10 is a list of g-deltas with the count stored minus 2, so it needs at least
    // two locations. Each delta runs from the previous location, and the first location is the
    // element's own x and y.
    WriteUInt(10);
    WriteUInt(locations.size() - 2);
    for (size_t k = 1; k < locations.size(); ++k)
        WriteGDelta(int64_t(locations[k].x) - locations[k - 1].x, int64_t(locations[k].y) - locations[k - 1].y);
}

// --- File

void OASISOut::WriteStart()
{
    // The magic bytes precede the START record, which carries the version string, the unit and the
    // offset flag.
    bytes.append(kOasisMagic, kOasisMagicSize);
    WriteRecord(OasisRecord::Start);
    WriteString("1.0");
    // OASIS counts grid steps per micron, which 1e-6 / databaseUnit gives when the unit is in
    // metres. For example, 1e-9 yields 1000, which WriteReal stores as a whole number.
    WriteReal(1e-6 / lib->databaseUnit);
    WriteUInt(1);  // table offsets in END
}

void OASISOut::WriteEnd()
{
    WriteRecord(OasisRecord::End);
    // The twelve single-byte zeros are the six table flag and offset pairs, none present. Adding
    // END's one-byte id, the two-byte length 240, the 240 spaces and the validation byte makes the
    // 256 bytes the standard fixes for END.
    for (int k = 0; k < 12; ++k) WriteUInt(0);
    WriteString(std::string(240, ' '));
    WriteUInt(0);  // no validation
    // This last Flush sends the rest of the buffer, END included, to the file.
    Flush();
}

void OASISOut::WriteNames(const std::vector<int>& cells)
{
    for (int id : cells) {
        // Numbers count up from nextNumber in list order, and CellNumber continues the same
        // sequence for late cells.
        numbers[size_t(id)] = nextNumber++;
        WriteRecord(OasisRecord::CellName);
        WriteString(*lib->cells[size_t(id)]->name);
        WriteUInt(uint64_t(numbers[size_t(id)]));
    }
    // A string listed twice in the table is written once; its texts use the
    // number of its first entry.
    std::unordered_map<std::string, int> first;
    textNumbers.assign(lib->texts.size(), 0);
    // textNumbers gives each table index the number of its string's first occurrence. For example,
    // texts a, b, a get numbers 0, 1, 0, and only two TEXTSTRING records are written.
    for (size_t k = 0; k < lib->texts.size(); ++k) {
        const auto [it, added] = first.emplace(*lib->texts[k], int(k));
        textNumbers[k] = it->second;
        if (!added) continue;
        WriteRecord(OasisRecord::TextString);
        WriteString(it->first);
        WriteUInt(k);
    }
    // Texts whose index lies outside the table read "" as in GDSII; the
    // string is written at the end when needed.
    const auto empty = first.find("");
    // emptyText is the number of the empty string when the table has one, and -1 otherwise;
    // WriteText may claim a number for it later.
    emptyText = empty == first.end() ? -1 : empty->second;
    Flush();
}

int OASISOut::CellNumber(int id)
{
    // The first use of an unnumbered cell takes the next number and queues the cell, so each cell
    // is queued once however often it is placed.
    if (numbers[size_t(id)] < 0) {
        // Placed but not written: named and defined empty before END.
        numbers[size_t(id)] = nextNumber++;
        lateCells.push_back(id);
    }
    return numbers[size_t(id)];
}

void OASISOut::WriteLateCells()
{
    // Each late cell gets a CELLNAME and an empty CELL record, so every number used by an earlier
    // placement is defined in the file.
    for (int id : lateCells) {
        WriteRecord(OasisRecord::CellName);
        WriteString(*lib->cells[size_t(id)]->name);
        WriteUInt(uint64_t(numbers[size_t(id)]));
        WriteRecord(OasisRecord::CellByNumber);
        WriteUInt(uint64_t(numbers[size_t(id)]));
    }
    lateCells.clear();
    // Out-of-table texts used the number WriteText chose, and only here does its empty TEXTSTRING
    // get written, after all cells.
    if (lateEmptyText) {
        WriteRecord(OasisRecord::TextString);
        WriteString("");
        WriteUInt(uint64_t(emptyText));
        lateEmptyText = false;
    }
}

void OASISOut::WriteCellHead(int id)
{
    WriteRecord(OasisRecord::CellByNumber);
    WriteUInt(uint64_t(numbers[size_t(id)]));
    // A reader treats the modal variables as undefined at each CELL. Resetting the writer's copy
    // keeps a record from omitting a field the reader no longer holds.
    modal = Modal();
}

void OASISOut::Save()
{
    WriteStart();
    std::vector<int> written;
    // Every cell is written, texts-only and empty ones too, as their texts
    // and the file's top cells would be lost otherwise.
    for (size_t id = 0; id < lib->cells.size(); ++id)
        if (lib->cells[id] && lib->cells[id]->name) written.push_back(int(id));
    // Cells that are null or unnamed are left out here and get no number from the name table.
    WriteNames(written);
    for (size_t k = 0; k < written.size(); ++k) {
        Cell* cell = lib->cells[size_t(written[k])];
        WriteCellHead(written[k]);
        // What is in memory is newer than the data file, or the only copy.
        if (cell->flags & Cell::kModified || cell->dataFile <= 0) {
            // Contents in memory are visited over the whole plane, with layerFilter applied by the
            // visit rather than by the visitor.
            WriteLoaded(cell, Rect::Plane(), layerFilter, nullptr);
        } else {
            // Otherwise the cell is streamed from its data file after OpenCell, and the visitor
            // filters the layers itself.
            lib->OpenCell(cell);
            WriteCell(cell);
        }
        // Progress is the fraction of listed cells written, so the last call reports 1.
        if (onProgress) onProgress(double(k + 1) / double(written.size()));
    }
    // A data file opened for streaming is closed once all cells are written, and its flag is
    // cleared.
    if (lib->openDataFile) {
        lib->data.Close();
        lib->openDataFile = 0;
    }
    // Only now are all placements written, so the late cells and the need for an empty text string
    // are known in full; END must come after them.
    WriteLateCells();
    WriteEnd();
}

CellVisitor OASISOut::Visitor(bool filtered)
{
    CellVisitor visitor;
    // Each shape arrives with all its locations in the cell. Filtered visits drop keys that fail
    // Passes, and the layer and datatype come from the key.
    visitor.shape = [this, filtered](int key, const DBPolygon& shape, const std::vector<Point>& locations) {
        if (!filtered || Passes(key)) WriteDBPolygon(shape, LayerOf(key), DatatypeOf(key), locations, false);
    };
    visitor.text = [this, filtered](const Text& t) {
        if (!filtered || Passes(t.key)) WriteText(LayerOf(t.key), DatatypeOf(t.key), t.x, t.y, t.index);
    };
    // Placements are never filtered. An array placement goes to WriteARef, which may still write
    // it as a single placement.
    visitor.instance = [this](const SRef& placement) {
        if (placement.IsArray())
            WriteARef(static_cast<const ARef&>(placement));
        else
            WriteSRef(placement);
    };
    return visitor;
}

void OASISOut::WriteCell(Cell* cell)
{
    lib->StreamCell(cell, Visitor(true));
    // The buffer is flushed only once it passes 65536 bytes, so several small cells share one
    // write.
    if (bytes.size() > (1u << 16)) Flush();
}

void OASISOut::WriteLoaded(Cell* cell, const Rect& area, const std::set<int>& layers, const std::map<int, int>*)
{
    modal = Modal();
    lib->VisitLoaded(cell, area, layers, Visitor(false));
    // Unlike WriteCell, this always flushes after the cell.
    Flush();
}

// --- Elements

uint8_t OASISOut::GeometryBits(int layer, int datatype, int64_t x, int64_t y)
{
    uint8_t info = 0;
    // These info bits are shared by the geometry records: L 0x01, D 0x02, X 0x10 and Y 0x08. Each
    // is set when its value differs from the modal one.
    if (layer != modal.layer) info |= 0x01;
    if (datatype != modal.datatype) info |= 0x02;
    if (x != modal.geometryX) info |= 0x10;
    if (y != modal.geometryY) info |= 0x08;
    return info;
}

void OASISOut::WriteGeometryHead(uint8_t info, int layer, int datatype)
{
    if (info & 0x01) WriteUInt(uint64_t(layer));
    if (info & 0x02) WriteUInt(uint64_t(datatype));
    // The modal layer and datatype are set whether or not they were written; when they were not
    // written, they already held these values.
    modal.layer = layer;
    modal.datatype = datatype;
}

void OASISOut::WriteGeometryTail(uint8_t info, int64_t x, int64_t y, const Placing& at)
{
    if (info & 0x10) WriteInt(x);
    if (info & 0x08) WriteInt(y);
    modal.geometryX = x;
    modal.geometryY = y;
    // Without the R bit (0x04) no repetition follows.
    if (!(info & 0x04)) return;
    if (!at.list.empty()) {
        // Types are 10 for a list, 1 for a matrix, 2 for a row and 3 for a column, with counts
        // stored minus 2. The final branch assumes a column of at least two.
        WriteRepetition(at.list);
    } else if (at.nx > 1 && at.ny > 1) {
        WriteUInt(1);
        WriteUInt(uint64_t(at.nx - 2));
        WriteUInt(uint64_t(at.ny - 2));
        WriteUInt(uint64_t(at.sx));
        WriteUInt(uint64_t(at.sy));
    } else if (at.nx > 1) {
        WriteUInt(2);
        WriteUInt(uint64_t(at.nx - 2));
        WriteUInt(uint64_t(at.sx));
    } else {
        WriteUInt(3);
        WriteUInt(uint64_t(at.ny - 2));
        WriteUInt(uint64_t(at.sy));
    }
}

std::vector<OASISOut::Placing> OASISOut::Partition(const std::vector<Point>& locations)
{
    // A single location needs no repetition.
    if (locations.size() == 1) return {Placing{locations.front()}};
    // Sorting by y then x groups each row in ascending x, so the ys gathered below also ascend.
    std::vector<Point> sorted = locations;
    std::sort(sorted.begin(), sorted.end(),
              [](const Point& a, const Point& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    auto spacing = [](int64_t d) { return d > 0 && d <= INT32_MAX; };  // what the matrix forms can hold
    // Runs of at least three at one spacing along a row; the rest single.
    std::map<std::tuple<int32_t, int64_t, int64_t>, std::vector<int32_t>> rowsOf;  // (x, step, count) -> ys
    std::map<int32_t, std::vector<int32_t>> singles;                               // x -> ys
    for (size_t i = 0; i < sorted.size();) {
        size_t j = i + 1;
        // A duplicate point (step 0) or a step beyond 32 bits leaves j at i + 1, and the point
        // becomes a single.
        const int64_t step = j < sorted.size() && sorted[j].y == sorted[i].y ? int64_t(sorted[j].x) - sorted[i].x : 0;
        if (spacing(step))
            while (j < sorted.size() && sorted[j].y == sorted[i].y && int64_t(sorted[j].x) - sorted[j - 1].x == step)
                ++j;
        // For example, (0,5), (10,5), (20,5) and (30,5) file under key (0, 10, 4) with ys {5}. A
        // pair at one spacing is no run: its first point becomes a single, and the second is
        // examined afresh.
        if (j - i >= 3) {
            rowsOf[{sorted[i].x, step, int64_t(j - i)}].push_back(sorted[i].y);
            i = j;
        } else {
            singles[sorted[i].x].push_back(sorted[i].y);
            ++i;
        }
    }
    std::vector<Placing> out;
    // Equal rows at one spacing make a matrix (ys ascend: rows were read in order).
    for (const auto& [row, ys] : rowsOf) {
        const auto& [x, step, count] = row;
        // Rows under one key merge while their ys keep one spacing. Key (0,10,4) with ys 5, 15, 25
        // and 40 gives a 4 by 3 matrix at (0,5) with sy 10, then a lone row at 40 with ny 1, which
        // WriteGeometryTail writes as a row.
        for (size_t k = 0; k < ys.size();) {
            size_t m = k + 1;
            const int64_t dy = m < ys.size() ? int64_t(ys[m]) - ys[k] : 0;
            if (spacing(dy))
                while (m < ys.size() && int64_t(ys[m]) - ys[m - 1] == dy) ++m;
            Placing p{Point{x, ys[k]}};
            p.nx = count;
            p.sx = step;
            p.ny = int64_t(m - k);
            p.sy = p.ny > 1 ? dy : 0;
            out.push_back(p);
            k = m;
        }
    }
    // Singles: columns of at least three at one spacing, the rest listed.
    std::vector<Point> rest;
    for (const auto& [x, ys] : singles) {
        // The singles of one x ascend in y. Three or more at one spacing become a column, and
        // every other point, duplicates included, goes to rest, so each location is written
        // exactly once.
        for (size_t k = 0; k < ys.size();) {
            size_t m = k + 1;
            const int64_t dy = m < ys.size() ? int64_t(ys[m]) - ys[k] : 0;
            if (spacing(dy))
                while (m < ys.size() && int64_t(ys[m]) - ys[m - 1] == dy) ++m;
            if (m - k >= 3) {
                Placing p{Point{x, ys[k]}};
                p.ny = int64_t(m - k);
                p.sy = dy;
                out.push_back(p);
                k = m;
            } else {
                rest.push_back({x, ys[k]});
                ++k;
            }
        }
    }
    // The rest as one list, unless a step between them leaves 32 bits.
    bool fits = true;
    for (size_t k = 1; k < rest.size(); ++k)
        fits = fits && std::llabs(int64_t(rest[k].x) - rest[k - 1].x) <= INT32_MAX &&
               std::llabs(int64_t(rest[k].y) - rest[k - 1].y) <= INT32_MAX;
    // The list follows the map's x-then-y order. A lone point, or a step beyond 32 bits, makes
    // each point a placing of its own.
    if (fits && rest.size() > 1) {
        Placing p{rest.front()};
        p.list = std::move(rest);
        out.push_back(std::move(p));
    } else {
        for (const Point& r : rest) out.push_back(Placing{r});
    }
    return out;
}

void OASISOut::WriteDBPolygon(const DBPolygon& shape, int layer, int datatype, const std::vector<Point>& locations,
                              bool single)
{
    // With single set, only the first location is written and the others are ignored.
    const std::vector<Placing> groups =
        single ? std::vector<Placing>{Placing{locations.front()}} : Partition(locations);
    const uint32_t header = shape.header;
    const int n = shape.VertexCount();
    const Rect box = shape.GetBbox();
    // The element this shape takes, found once for all its placings.
    int ctype = -1;
    Trapezoid trapezoid;
    bool isTrapezoid = false;
    // Rectangles need no vertex test. Other shapes of at most four vertices are compared, relative
    // to the box corner, with the ctrapezoid types when 45-degree and with a general trapezoid
    // when free-angle; a ctrapezoid match wins.
    const bool rectangle = header == DBPolygon::kSquareHeader || header == DBPolygon::kRectangleHeader;
    if (!rectangle && n <= 4) {
        std::vector<Point> relative;
        for (const Point& p : Vertices(shape)) relative.push_back({p.x - box.x0, p.y - box.y0});
        if ((header & DBPolygon::k45Bit) && (n == 3 || n == 4)) ctype = CTrapezoidType(box, relative);
        if ((header & DBPolygon::kFreeBit) && n == 4) isTrapezoid = TrapezoidOf(box, relative, trapezoid);
    }
    // Each placing writes a full record of the chosen kind; the modal state lets the later records
    // drop repeated fields.
    for (const Placing& at : groups) {
        if (rectangle)
            WriteRectangle(layer, datatype, box, at);
        else if (ctype >= 0)
            WriteCTrapezoid(layer, datatype, ctype, box, at);
        else if (isTrapezoid)
            WriteTrapezoid(layer, datatype, trapezoid, box, at);
        else
            WritePolygon(layer, datatype, shape, at);
    }
}

void OASISOut::WriteRectangle(int layer, int datatype, const Rect& box, const Placing& at)
{
    // The rectangle's position is its box corner, that is, the location plus the box offset in the
    // shape's frame.
    const int64_t x = int64_t(at.first.x) + box.x0, y = int64_t(at.first.y) + box.y0;
    const int64_t w = box.Width(), h = box.Height();
    uint8_t info = GeometryBits(layer, datatype, x, y);
    // A square sets S (0x80) and sends only the width. W (0x40) and H (0x20) are set when no modal
    // value exists yet or when it differs.
    const bool square = w == h;
    if (square) info |= 0x80;
    if (!modal.wDefined || w != modal.geometryW) info |= 0x40;
    if (!square && (!modal.hDefined || h != modal.geometryH)) info |= 0x20;
    if (at.Repeated()) info |= 0x04;
    WriteRecord(OasisRecord::Rectangle);
    Put(char(info));
    WriteGeometryHead(info, layer, datatype);
    if (info & 0x40) WriteUInt(uint64_t(w));
    if (info & 0x20) WriteUInt(uint64_t(h));
    modal.geometryW = w;
    modal.geometryH = h;
    modal.wDefined = modal.hDefined = true;
    WriteGeometryTail(info, x, y, at);
}

int OASISOut::CTrapezoidType(const Rect& box, const std::vector<Point>& relative)
{
    const int64_t w = box.Width(), h = box.Height();
    // Types 16-23 are the triangles and 0-15 the four-sided forms; the first type that matches is
    // returned.
    const int first = relative.size() == 3 ? 16 : 0, last = relative.size() == 3 ? 23 : 15;
    for (int type = first; type <= last; ++type) {
        Trapezoid t;
        t.FromCType(type, w, h);
        // FromCType may derive one dimension from the other. Requiring both to equal the box
        // rejects a type whose implied size differs from the shape.
        if (t.w == w && t.h == h && SameVertices(Relative(t), relative)) return type;
    }
    return -1;
}

bool OASISOut::TrapezoidOf(const Rect& box, const std::vector<Point>& relative, Trapezoid& t)
{
    t.w = box.Width();
    t.h = box.Height();
    // Two opposite edges along x, or along y: their ends give the deltas.
    for (int vertical = 0; vertical < 2; ++vertical) {
        int64_t lowStart = INT64_MAX, lowEnd = INT64_MIN, highStart = INT64_MAX, highEnd = INT64_MIN;
        int low = 0, high = 0;
        for (const Point& p : relative) {
            const int64_t across = vertical ? p.x : p.y, along = vertical ? p.y : p.x;
            if (across == 0) {
                ++low;
                lowStart = std::min(lowStart, along);
                lowEnd = std::max(lowEnd, along);
            } else if (across == (vertical ? t.w : t.h)) {
                ++high;
                highStart = std::min(highStart, along);
                highEnd = std::max(highEnd, along);
            }
        }
        // Exactly two vertices must lie on each of the two edges; otherwise the other orientation
        // is tried.
        if (low != 2 || high != 2) continue;
        t.vertical = vertical != 0;
        if (vertical) {
            // Left side from lowStart to lowEnd, right side likewise.
            t.a = lowStart - highStart;
            t.b = lowEnd - highEnd;
        } else {
            // For example, (0,0), (10,0), (8,5) and (2,5) in a 10 by 5 box give low ends 0 and 10
            // and high ends 2 and 8, so a = 2 and b = -2. The rebuilt vertices are then compared
            // to confirm the match.
            t.a = highStart - lowStart;
            t.b = highEnd - lowEnd;
        }
        if (SameVertices(Relative(t), relative)) return true;
    }
    return false;
}

void OASISOut::WriteCTrapezoid(int layer, int datatype, int type, const Rect& box, const Placing& at)
{
    const int64_t w = box.Width(), h = box.Height();
    const int64_t x = int64_t(at.first.x) + box.x0, y = int64_t(at.first.y) + box.y0;
    uint8_t info = GeometryBits(layer, datatype, x, y);
    if (type != modal.ctrapezoidType) info |= 0x80;
    // Types 20 and 21 imply the width, 16 to 19, 22 and 23 the height.
    const bool needsW = type != 20 && type != 21;
    const bool needsH = type < 16 || type == 20 || type == 21;
    if (needsW && (!modal.wDefined || w != modal.geometryW)) info |= 0x40;
    if (needsH && (!modal.hDefined || h != modal.geometryH)) info |= 0x20;
    if (at.Repeated()) info |= 0x04;
    WriteRecord(OasisRecord::CTrapezoid);
    Put(char(info));
    WriteGeometryHead(info, layer, datatype);
    if (info & 0x80) WriteUInt(uint64_t(type));
    if (info & 0x40) WriteUInt(uint64_t(w));
    if (info & 0x20) WriteUInt(uint64_t(h));
    // CTrapezoidType accepted only a type whose implied dimension equals the box, so storing the
    // box width and height keeps the modal values in step with the reader's.
    modal.ctrapezoidType = type;
    modal.geometryW = w;
    modal.geometryH = h;
    modal.wDefined = modal.hDefined = true;
    WriteGeometryTail(info, x, y, at);
}

void OASISOut::WriteTrapezoid(int layer, int datatype, const Trapezoid& t, const Rect& box, const Placing& at)
{
    // Record id 23 carries both deltas, 24 only a (b zero) and 25 only b (a zero). The id is
    // written directly as an unsigned integer.
    const int id = t.a == 0 ? 25 : t.b == 0 ? 24 : 23;
    const int64_t x = int64_t(at.first.x) + box.x0, y = int64_t(at.first.y) + box.y0;
    uint8_t info = GeometryBits(layer, datatype, x, y);
    // The O bit (0x80) marks a vertical trapezoid.
    if (t.vertical) info |= 0x80;
    if (!modal.wDefined || t.w != modal.geometryW) info |= 0x40;
    if (!modal.hDefined || t.h != modal.geometryH) info |= 0x20;
    if (at.Repeated()) info |= 0x04;
    WriteUInt(uint64_t(id));
    Put(char(info));
    WriteGeometryHead(info, layer, datatype);
    if (info & 0x40) WriteUInt(uint64_t(t.w));
    if (info & 0x20) WriteUInt(uint64_t(t.h));
    // The deltas are written as signed integers.
    if (id != 25) WriteInt(t.a);
    if (id != 24) WriteInt(t.b);
    modal.geometryW = t.w;
    modal.geometryH = t.h;
    modal.wDefined = modal.hDefined = true;
    WriteGeometryTail(info, x, y, at);
}

void OASISOut::WritePolygon(int layer, int datatype, const DBPolygon& shape, const Placing& at)
{
    const int64_t x = at.first.x, y = at.first.y;
    // P (0x20) is always set: the point list is written in full and never taken from the modal
    // polygon.
    uint8_t info = GeometryBits(layer, datatype, x, y) | 0x20;
    if (at.Repeated()) info |= 0x04;
    WriteRecord(OasisRecord::Polygon);
    Put(char(info));
    WriteGeometryHead(info, layer, datatype);
    const std::vector<Point> v = Vertices(shape);
    const size_t n = v.size();
    auto delta = [&](size_t k) {
        return Point{int32_t(int64_t(v[k].x) - v[k - 1].x), int32_t(int64_t(v[k].y) - v[k - 1].y)};
    };
    // Point list type 4 (g-deltas) serves free-angle shapes and type 3 (3-deltas) 45-degree ones.
    // Both list n - 1 deltas and leave the closing edge implied.
    if (shape.header & DBPolygon::kFreeBit) {
        WriteUInt(4);
        WriteUInt(n - 1);
        for (size_t k = 1; k < n; ++k) WriteGDelta(int64_t(v[k].x) - v[k - 1].x, int64_t(v[k].y) - v[k - 1].y);
    } else if (shape.header & DBPolygon::k45Bit) {
        WriteUInt(3);
        WriteUInt(n - 1);
        for (size_t k = 1; k < n; ++k) Write3Delta(delta(k));
    } else {
        // Horizontal first; the last vertex is implied.
        WriteUInt(0);
        // For example, an L shape with six vertices writes four deltas, x and y alternately. The
        // reader finds the sixth vertex by moving along x and then back along y to vertex 0.
        WriteUInt(n - 2);
        for (size_t k = 1; k + 1 < n; ++k)
            Write1Delta(k % 2 == 1 ? int64_t(v[k].x) - v[k - 1].x : int64_t(v[k].y) - v[k - 1].y);
    }
    WriteGeometryTail(info, x, y, at);
}

void OASISOut::WriteText(int textlayer, int texttype, int x, int y, int textIndex)
{
    uint8_t info = 0x60;  // explicit text, by reference number
    if (textlayer != modal.textlayer) info |= 0x01;
    if (texttype != modal.texttype) info |= 0x02;
    if (x != modal.textX) info |= 0x10;
    if (y != modal.textY) info |= 0x08;
    WriteRecord(OasisRecord::Text);
    Put(char(info));
    // An index outside the table takes the empty string's number. When the table has no empty
    // string, it takes textNumbers.size(), which no table entry uses since their numbers are table
    // indices, and WriteLateCells writes the TEXTSTRING later.
    const bool known = textIndex >= 0 && size_t(textIndex) < textNumbers.size();
    if (!known && emptyText < 0) {
        emptyText = int(textNumbers.size());
        lateEmptyText = true;
    }
    // The reference number comes right after the info byte, before the layer and type.
    WriteUInt(uint64_t(known ? textNumbers[size_t(textIndex)] : emptyText));
    if (info & 0x01) WriteUInt(uint64_t(textlayer));
    if (info & 0x02) WriteUInt(uint64_t(texttype));
    if (info & 0x10) WriteInt(x);
    if (info & 0x08) WriteInt(y);
    modal.textlayer = textlayer;
    modal.texttype = texttype;
    modal.textX = x;
    modal.textY = y;
}

void OASISOut::WriteSRef(const SRef& placement)
{
    WritePlacement(placement, nullptr);
}

void OASISOut::WriteARef(const ARef& placement)
{
    // An array of one column and one row is written as a plain placement.
    WritePlacement(placement, placement.columns > 1 || placement.rows > 1 ? &placement : nullptr);
}

void OASISOut::WritePlacement(const SRef& placement, const ARef* array)
{
    // Codes 4-7 set the flip bit F (0x01), and kQuarter gives each code's turn. Without
    // magnification the turn goes in the AA bits: code 5 gives 0xc0 | 0x01 | 3 << 1 = 0xc7.
    const int code = placement.orient & 7;
    const bool magnified = std::fabs(double(placement.mag) - 1.0) > kNearInteger;
    static constexpr int kQuarter[8] = {0, 1, 2, 3, 2, 3, 0, 1};  // turns by 90 degrees
    uint8_t info = 0xc0;                                          // explicit cell, by reference number
    if (code >= 4) info |= 0x01;
    // With magnification the record becomes the transformed placement, with M (0x04) set and, for
    // a nonzero turn, A (0x02). The magnification and the angle in degrees then follow as reals.
    if (magnified) {
        info |= 0x04;
        if (kQuarter[code]) info |= 0x02;
    } else {
        info |= uint8_t(kQuarter[code] << 1);
    }
    if (placement.x != modal.placementX) info |= 0x20;
    if (placement.y != modal.placementY) info |= 0x10;
    if (array) info |= 0x08;
    WriteRecord(magnified ? OasisRecord::PlacementTransformed : OasisRecord::Placement);
    Put(char(info));
    // CellNumber may assign a number on the spot to a cell missing from the name table.
    WriteUInt(uint64_t(CellNumber(placement.ChildId())));
    if (magnified) {
        WriteReal(double(placement.mag));
        if (info & 0x02) WriteReal(90.0 * kQuarter[code]);
    }
    if (info & 0x20) WriteInt(placement.x);
    if (info & 0x10) WriteInt(placement.y);
    modal.placementX = placement.x;
    modal.placementY = placement.y;
    if (!array) return;
    // For odd codes the row and column counts swap roles, while the steps stay xStep and yStep.
    const bool odd = (code & 1) != 0;
    const int64_t nx = odd ? array->rows : array->columns, ny = odd ? array->columns : array->rows;
    const int64_t sx = array->xStep, sy = array->yStep;
    // Non-negative steps use the unsigned forms: 3 for a column, 2 for a row and 1 for a matrix,
    // with counts minus 2.
    if (sx >= 0 && sy >= 0) {
        if (nx == 1) {
            WriteUInt(3);
            WriteUInt(uint64_t(ny - 2));
            WriteUInt(uint64_t(sy));
        } else if (ny == 1) {
            WriteUInt(2);
            WriteUInt(uint64_t(nx - 2));
            WriteUInt(uint64_t(sx));
        } else {
            WriteUInt(1);
            WriteUInt(uint64_t(nx - 2));
            WriteUInt(uint64_t(ny - 2));
            WriteUInt(uint64_t(sx));
            WriteUInt(uint64_t(sy));
        }
        return;
    }
    // Spacings of the matrix forms are unsigned: a negative step goes as
    // displacement vectors.
    if (nx == 1 || ny == 1) {
        // For example, four columns in one row with xStep -20 at code 0 give type 9, count 2, then
        // the g-delta 20 << 4 | 2 << 1 = 324.
        WriteUInt(9);
        WriteUInt(uint64_t((nx == 1 ? ny : nx) - 2));
        if (nx == 1)
            WriteGDelta(0, sy);
        else
            WriteGDelta(sx, 0);
        return;
    }
    // Type 8 holds both counts minus 2, then the two step vectors as g-deltas.
    WriteUInt(8);
    WriteUInt(uint64_t(nx - 2));
    WriteUInt(uint64_t(ny - 2));
    WriteGDelta(sx, 0);
    WriteGDelta(0, sy);
}
