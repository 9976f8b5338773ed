/*
 * Converts a GDSII stream into a library, one cell per structure. Convert reads the header and
 * checks the database unit before the library is created, then ReadGds reads structures until
 * ENDLIB. ReadElement hands each element to a reader that adds shapes, texts or placements to the
 * current cell, or only reads and counts it. Vertices added to a cell are counted; from
 * vertexThreshold on, its shapes move into generated child cells, cut into tiles when the cell
 * outgrows one tile, and placed back in the parent.
 */
#include "gds/GDSIn.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "foundation/Error.h"
#include "foundation/Log.h"
#include "foundation/Util.h"
#include "geometry/Path.h"

namespace {

// Spreads an array's whole displacement over its count, dividing toward zero: a span of 1000 over
// 3 columns gives a step of 333.
int32_t Step(int64_t distance, int count)
{
    const int64_t step = distance / count;
    // Only a count of 1 lets a step leave 32 bits, and then it places nothing.
    return step < INT32_MIN || step > INT32_MAX ? 0 : int32_t(step);
}

}  // namespace

// Only the file size is recorded here, for progress and the percent-read message; when stat fails
// it is not set, and both users check fileSize > 0 before dividing.
GDSIn::GDSIn(const std::string& file, int compressed) : GdsRecordReader(file, compressed), LibraryBuilder("GDSIN")
{
    struct stat st;
    if (stat(file.c_str(), &st) == 0) fileSize = long(st.st_size);
}

void GDSIn::Fail(const char* message)
{
    // Convert does not catch this, so a library it has already created is destroyed by its
    // unique_ptr as the exception passes.
    throw Error(message, "GDSIN", 0);
}

int16_t GDSIn::Value16(const char* message)
{
    int16_t v = 0;
    Need(Read16(v), message);
    return v;
}

int32_t GDSIn::Value32(const char* message)
{
    int32_t v = 0;
    Need(Read32(v), message);
    return v;
}

double GDSIn::Real(const char* message)
{
    double v = 0;
    Need(ReadReal(v), message);
    return v;
}

// An XY record holds eight bytes per point, x then y as 32-bit values, so the count comes from the
// bytes left: 24 bytes give three points.
void GDSIn::ReadPoints(std::vector<Point>& points, size_t minimum, const char* missing)
{
    Need(ReadHeader(GdsRecord::Xy), missing);
    points.clear();
    const int n = Left() / 8;
    points.reserve(size_t(n));
    for (int k = 0; k < n; ++k) {
        const int32_t x = Value32("Point location defined but end of file");
        const int32_t y = Value32("Point location defined but end of file");
        points.push_back({x, y});
    }
    // Callers ask for 1 point for locations, 2 for paths and 3 for arrays; fewer fail with the
    // caller's message even though the XY record was there.
    if (points.size() < minimum) Fail(missing);
}

Library* GDSIn::Convert(const std::string& file, const std::string& directory, int compressedLibrary,
                        const std::function<void(double)>& onProgress, int64_t vertexThreshold)
{
    // A file that is no layout, or has no usable unit, leaves no directory.
    GDSIn in(file, EndsWith(file, ".gz") ? 1 : 0);
    in.ReadLibraryHeader();
    auto library = NewLibrary(directory, compressedLibrary, "GDSIN");
    in.onProgress = onProgress;
    in.vertexThreshold = vertexThreshold;
    in.ReadGds(library.get());
    // The caller owns the library from here; an exception inside ReadGds destroys it through the
    // unique_ptr instead.
    return library.release();
}

// --- Library level

void GDSIn::ReadLibraryHeader()
{
    Need(ReadHeader(GdsRecord::Header), "Library Header missing");
    header.version = Value16("Header defined but end of file");
    Need(ReadHeader(GdsRecord::BgnLib), "Library Begin missing");
    for (int k = 0; k < 12; ++k) Value16("Date defined but end of file");
    Need(ReadHeader(GdsRecord::LibName), "Library Name missing");
    header.name = ReadString();
    // Each optional record is looked for once, in this order, and its data skipped; UNITS must
    // follow.
    for (GdsRecord optional :
         {GdsRecord::RefLibs, GdsRecord::Fonts, GdsRecord::AttrTable, GdsRecord::Generations, GdsRecord::Format})
        if (ReadHeader(optional)) SkipData();
    Need(ReadHeader(GdsRecord::Units), "UNITS missing (in GDSII)");
    header.user = Real("User unit defined but end of file");
    header.metres = Real("DB unit defined but end of file");
    // A unit that is not positive and finite would make every coordinate
    // conversion meaningless.
    CheckDatabaseUnit(header.metres, "GDSIN");
    // Lets ReadGds, called after Convert, skip the header instead of looking for HEADER again in
    // the middle of the stream.
    header.read = true;
}

void GDSIn::ReadGds(Library* library)
{
    if (!header.read) ReadLibraryHeader();
    if (header.name.empty()) Log("Warning: Library has no name\n");
    const double metres = header.metres;
    lib = library;
    lib->gdsVersion = uint16_t(header.version);
    if (!header.name.empty()) lib->name = header.name;
    lib->userUnit = header.user;
    lib->databaseUnit = metres;
    // 1e-9 divided by the unit in metres: a unit of 1e-9 m gives 1 DBU per nanometre, 1e-10 m
    // gives 10.
    lib->dbuPerNanometre = AccurateDouble(1e-9 / metres);
    Log("DB unit=%e meter\n", metres);
    counters = Counters();
    lib->structures.reserve(10000);
    lib->structureIndex.assign(10000, -1);

    while (!ended && ReadHeader(GdsRecord::BgnStr)) ReadStructure();
    ReportMemory();
    // ended is set when a structure or element ran into the end of the stream; ENDLIB cannot
    // follow then, and the library is still completed, with a warning.
    if (ended || !ReadHeader(GdsRecord::EndLib)) {
        const long position = FileOffset();
        // A stream that stops here only warns; one that goes on with some other record also logs
        // how far it got, e.g. offset 512 of 2048 bytes logs 25%.
        if (ended || EndsStream()) {
            Log("Warning: Library End missing at the end of file\n");
        } else {
            Log("%d%% read\n", fileSize > 0 ? int(100.0 * double(position) / double(fileSize)) : 0);
            Log("Warning: Library End missing\n");
        }
    }
    // A stream without a single structure throws, and the library Convert created is discarded.
    if (lib->cells.empty()) Fail("Empty library");
    Report();
    Complete();
}

void GDSIn::Report()
{
    ReportCells();
    Log("  %d texts, %d nodes, %d boxes, %d properties\n", counters.texts, counters.nodes, counters.boxes,
        counters.properties);
    Log("  %d boundary & %d path geometries, %d 45, %d arbitrary angles\n", counters.boundaries, counters.paths,
        counters.diagonal, warnings.Count(kArbitraryAngle));
    if (const int n = warnings.Count(kRoundTip)) Log("  %d round tip paths redefined to square tip\n", n);
    ReportRepairs();
    ReportReferences(counters.srefs, counters.arefs);
}

// --- Structure level

void GDSIn::ReadStructure()
{
    for (int k = 0; k < 12; ++k) Value16("Date defined but end of file");
    Need(ReadHeader(GdsRecord::StrName), "GdsCell name record missing");
    const std::string structureName = ReadString();
    if (structureName == kContextCell) {
        SkipStructure();
        Log("Skipped KLayout context information cell\n");
        Progress();
        return;
    }
    BeginStructure(structureName);
    if (ReadHeader(GdsRecord::StrClass)) SkipData();
    // Ends at the first record that begins no element, normally ENDSTR, or when an element ran
    // into the end of the stream.
    while (ReadElement()) {
    }
    if (counters.problems) {
        Log("%d problem polygons in cell %s\n", counters.problems, cell->name->c_str());
        counters.problems = 0;
    }
    // Without ENDSTR at the end of the stream the cell is still finished, so its shapes are kept
    // and ended stops the loop in ReadGds; any other record in its place throws.
    if (ended || !ReadHeader(GdsRecord::EndStr)) {
        if (!ended && !EndsStream()) Fail("Structure End record missing");
        Log("Warning: Structure End missing at the end of file\n");
        ended = true;
        EndStructure();
        return;
    }
    EndStructure();
    Progress();
}

void GDSIn::SkipStructure()
{
    // Skips record by record until ENDSTR; an ENDLIB first ends the skip with a warning and is
    // left pending for ReadGds.
    while (!ReadHeader(GdsRecord::EndStr)) {
        if (PendingType() == uint8_t(GdsRecord::EndLib)) {
            Log("Warning: Structure End missing\n");
            return;
        }
        ReadHeader(GdsRecord(PendingType()));
        SkipData();
    }
}

void GDSIn::Progress()
{
    if (fileSize <= 0) return;
    LibraryBuilder::Progress(double(FileOffset()) / double(fileSize));
}

// --- Element level

void GDSIn::ReadElementHead()
{
    if (ReadHeader(GdsRecord::ElFlags)) Value16("Element Flag defined but end of file");
    if (ReadHeader(GdsRecord::Plex)) SkipData();
}

bool GDSIn::ReadElement()
{
    // Each reader returns false when its opening record is not the pending one, so the first that
    // matches reads the element's body.
    if (!(ReadBoundary() || ReadPath() || ReadStructureReference() || ReadArrayReference() || ReadText() ||
          ReadNode() || ReadBox()))
        return false;
    ReadProperties();
    // A missing ENDEL at the end of the stream ends the structure with ended set; before any other
    // data it throws.
    if (!ReadHeader(GdsRecord::EndEl)) {
        if (!EndsStream()) Fail("Element End missing");
        Log("Warning: Element End missing at the end of file\n");
        ended = true;
        return false;
    }
    return true;
}

void GDSIn::ReadProperties()
{
    while (ReadHeader(GdsRecord::PropAttr)) {
        Value16("Property attribute defined but end of file");
        Need(ReadHeader(GdsRecord::PropValue), "Property value missing");
        ReadString();
        ++counters.properties;
    }
}

bool GDSIn::Closed(const std::vector<Point>& points)
{
    return points.back().x == points.front().x && points.back().y == points.front().y;
}

void GDSIn::PointLine(const Point& first, int layer, int datatype)
{
    ++counters.problems;
    warnings.Warn(kPointLine, "Warning: point/line polygon at (%d, %d)nm on layer (%d %d) & cell %s, skip\n",
                  Nm(first.x), Nm(first.y), layer, datatype, cell->name->c_str());
}

void GDSIn::LogMagnification(const char* kind, const Trans& trans, const std::string& child)
{
    if (std::fabs(double(trans.mag) - 1.0) <= kMagTolerance) return;
    Log("  %s magnification=%f at (%d, %d)nm on cell %s under cell %s\n", kind, double(trans.mag), Nm(trans.x),
        Nm(trans.y), child.c_str(), cell->name->c_str());
    ++built.magnified;
}

int GDSIn::KeyInRange(int16_t layer, int16_t datatype, const Point& at)
{
    // Layer from 0 to below kLayerLimit, datatype from 0 to 255; anything else, negative values
    // included, gives -1 and the caller drops the element.
    if (layer >= 0 && layer < kLayerLimit && datatype >= 0 && datatype <= 255) return LayerKey(layer, datatype);
    warnings.Warn(kOutOfRange, "Warning: layer (%d %d) out of range at (%d, %d)nm & cell %s, skip\n", int(layer),
                  int(datatype), Nm(at.x), Nm(at.y), cell->name->c_str());
    return -1;
}

// Accepts four vertices forming an axis-parallel rectangle in either winding:
// (0,0),(10,0),(10,5),(0,5) passes alongX and gives {0,0,10,5}. Opposite corners p[0] and p[2]
// sharing an x or y mean zero width or height and are refused.
std::optional<Rect> GDSIn::Rectangle(const std::vector<Point>& p)
{
    if (p.size() != 4 || p[0].x == p[2].x || p[0].y == p[2].y) return std::nullopt;
    const bool alongX = p[0].y == p[1].y && p[1].x == p[2].x && p[2].y == p[3].y && p[3].x == p[0].x;
    const bool alongY = p[0].x == p[1].x && p[1].y == p[2].y && p[2].x == p[3].x && p[3].y == p[0].y;
    if (!alongX && !alongY) return std::nullopt;
    return Rect{std::min(p[0].x, p[2].x), std::min(p[0].y, p[2].y), std::max(p[0].x, p[2].x), std::max(p[0].y, p[2].y)};
}

bool GDSIn::ReadBoundary()
{
    if (!ReadHeader(GdsRecord::Boundary)) return false;
    ReadElementHead();
    Need(ReadHeader(GdsRecord::Layer), "Boundary data Layer missing");
    const int16_t layer = Value16("Layer defined but end of file");
    Need(ReadHeader(GdsRecord::Datatype), "Boundary data Type missing");
    const int16_t datatype = Value16("Data type defined but end of file");
    std::vector<Point> points;
    ReadPoints(points, 1, "Boundary location missing");
    // A lone point is counted as a problem and dropped before its layer is checked.
    if (points.size() == 1) {
        ++counters.problems;
        warnings.Warn(kPointLine, "Warning: illegal single point\n");
        return true;
    }
    // Dropping the repeated closing point leaves distinct vertices, so a closed square of five
    // points gives Rectangle its four; an unclosed ring keeps all its points and is read as
    // closed.
    if (Closed(points)) {
        points.pop_back();
    } else {
        // Other tools read such a ring closed: one bad element must not
        // refuse the whole chip.
        warnings.Warn(kUnclosed, "Warning: Boundary not closed at (%d, %d)nm & cell %s, closed\n", Nm(points.back().x),
                      Nm(points.back().y), cell->name->c_str());
    }
    // The layer is checked after the closing test, so an unclosed ring on a bad layer draws both
    // warnings.
    const int key = KeyInRange(layer, datatype, points.front());
    if (key < 0) return true;
    if (points.size() < 3) {
        PointLine(points.front(), layer, datatype);
        return true;
    }
    // A rectangle is stored as a box counting four vertices, without going through ring.
    if (const auto box = Rectangle(points)) {
        vertices += 4;
        AddBox(*box, key);
        ++counters.boundaries;
        CheckSplit();
        return true;
    }
    ring.AddRing(points);
    ring.polygons = 1;
    ring.Compress(0);
    // A ring that compresses to nothing is cleared, so the next element starts empty, and reported
    // as a point or line.
    if (ring.count == 0) {
        ring.Clear();
        PointLine(points.front(), layer, datatype);
        return true;
    }
    vertices += ring.count;
    AddRing(key);
    ++counters.boundaries;
    CheckSplit();
    return true;
}

void GDSIn::AddRing(int key)
{
    // The first vertex is copied before ring goes to AddShape, so the warning can still name it.
    const Point first{ring.head->x, ring.head->y};
    const AngleClass angle = AddShape(ring, key);
    if (angle == kFreeAngle) {
        const int layer = LayerOf(key), datatype = DatatypeOf(key);
        warnings.Warn(kArbitraryAngle, "  Arbitrary angle at (%d, %d)nm on layer (%d %d) & cell %s\n", Nm(first.x),
                      Nm(first.y), layer, datatype, cell->name->c_str());
    } else if (angle == kDiagonal) {
        ++counters.diagonal;
    }
}

bool GDSIn::ReadPath()
{
    if (!ReadHeader(GdsRecord::Path)) return false;
    ReadElementHead();
    Need(ReadHeader(GdsRecord::Layer), "Path Layer missing");
    const int16_t layer = Value16("Layer defined but end of file");
    Need(ReadHeader(GdsRecord::Datatype), "Path Datatype missing");
    const int16_t datatype = Value16("Data type defined but end of file");
    int16_t pathType = 0;
    int32_t width = 0, begin = 0, end = 0;
    if (ReadHeader(GdsRecord::PathType)) pathType = Value16("Path type defined but end of file");
    if (ReadHeader(GdsRecord::Width)) width = Value32("Path width defined but end of file");
    if (ReadHeader(GdsRecord::BgnExtn)) begin = Value32("Path Begin Extension defined but end of file");
    if (ReadHeader(GdsRecord::EndExtn)) end = Value32("Path End Extension defined but end of file");
    Path wire;
    ReadPoints(wire.points, 2, "Too few points in Path.");
    const Point first = wire.points.front();
    const int key = KeyInRange(layer, datatype, first);
    if (key < 0) return true;
    if (pathType == 1) {
        // Limited like every other per-element warning: a layout of
        // millions of round-ended paths would otherwise fill the disk.
        warnings.Warn(kRoundTip,
                      "Warning: Round tip path type found at (%d, %d)nm on layer (%d %d) & cell %s\n"
                      "  It is not supported and will be redefined to square tip\n",
                      Nm(first.x), Nm(first.y), int(layer), int(datatype), cell->name->c_str());
    }
    // An absolute width (negative in GDSII) is still the width.
    wire.width = width == INT32_MIN ? INT32_MAX : std::abs(width);
    // Type 0 ends flush at its end points, types 3 and 4 take the read extensions, which are
    // ignored otherwise, and every other type, round tip 1 included, gets half-width ends.
    if (pathType == 0) {
        wire.type = Path::kFlush;
    } else if (pathType == 3 || pathType == 4) {
        wire.type = Path::kCustom;
        wire.beginExtension = begin;
        wire.endExtension = end;
    } else {
        wire.type = Path::kHalfWidth;
    }
    // Compression follows only a successful Convert; a ring left with no vertices is dropped as a
    // point or line.
    if (wire.Convert(ring)) ring.Compress(0);
    if (ring.count == 0) {
        ring.Clear();
        PointLine(first, layer, datatype);
        return true;
    }
    // Path outlines count towards the held vertices like boundaries.
    vertices += ring.count;
    AddRing(key);
    ++counters.paths;
    CheckSplit();
    return true;
}

void GDSIn::ReadStrans(Trans& trans)
{
    // Cleared first so that an element without STRANS carries no angle over from an earlier one.
    arbitraryAngle = 0;
    if (!ReadHeader(GdsRecord::Strans)) return;
    // Only bit 15, reflection, is used; the other bits are ignored.
    const uint16_t bits = uint16_t(Value16("Transformation defined but end of file"));
    const bool reflected = (bits & 0x8000) != 0;
    if (ReadHeader(GdsRecord::Mag)) trans.mag = float(Real("Magnification defined but end of file"));
    int angle = 0;
    if (ReadHeader(GdsRecord::Angle)) {
        const double read = Real("Angle defined but end of file");
        // Reduces to a whole degree from 0 to 359, NaN or infinite counting as 0: -90.4 becomes
        // -90 and then 270.
        const double reduced = std::isfinite(read) ? std::round(std::fmod(read, 360.0)) : 0.0;
        angle = ((int(reduced) % 360) + 360) % 360;
        // Only an angle 2 degrees or more past a multiple of 90 is kept for a warning: 91 is not,
        // 92 is.
        if (angle % 90 >= 2) arbitraryAngle = angle;
    }
    // Snaps to the nearest quarter turn, ties going to the lower one: 45 gives 0, 100 gives 1, 225
    // gives 2, 316 gives 0.
    const int quarter = angle <= 45 || angle >= 316 ? 0 : angle <= 135 ? 1 : angle <= 225 ? 2 : 3;
    static constexpr uint8_t kReflected[4] = {kMR180, kMR270, kMR0, kMR90};
    // A reflected placement takes its orientation code from the table by quarter; otherwise the
    // quarter itself is the code.
    trans.orient = reflected ? kReflected[quarter] : uint8_t(quarter);
}

bool GDSIn::ReadStructureReference()
{
    if (!ReadHeader(GdsRecord::Sref)) return false;
    ReadElementHead();
    Need(ReadHeader(GdsRecord::Sname), "Structure Reference cell name missing");
    const std::string cellName = ReadString();
    Trans trans;
    ReadStrans(trans);
    std::vector<Point> points;
    ReadPoints(points, 1, "Structure Reference location missing");
    trans.x = points[0].x;
    trans.y = points[0].y;
    const int child = ReferencedCell(cellName);
    LogMagnification("Sref", trans, cellName);
    if (arbitraryAngle) {
        warnings.Warn(kArbitraryReference,
                      "Warning: Arbitrary angle %d changed to manhattan angle\n  cell %s under cell %s at (%d, %d)nm\n",
                      arbitraryAngle, cellName.c_str(), cell->name->c_str(), Nm(trans.x), Nm(trans.y));
        arbitraryAngle = 0;
    }
    Place(child, trans);
    ++counters.srefs;
    return true;
}

bool GDSIn::ReadArrayReference()
{
    if (!ReadHeader(GdsRecord::Aref)) return false;
    static const char* const kCut = "Array Reference defined but end of file";
    ReadElementHead();
    Need(ReadHeader(GdsRecord::Sname), "Array Reference defined but cell name missing");
    const std::string cellName = ReadString();
    Trans trans;
    ReadStrans(trans);
    arbitraryAngle = 0;  // arrays snap their angle silently
    Need(ReadHeader(GdsRecord::ColRow), kCut);
    int columns = Value16(kCut);
    int rows = Value16(kCut);
    std::vector<Point> p;
    ReadPoints(p, 3, kCut);
    // Each displacement must keep x or y unchanged; a diagonal one throws and ends the whole
    // conversion.
    if ((p[1].x != p[0].x && p[1].y != p[0].y) || (p[2].x != p[0].x && p[2].y != p[0].y))
        Fail("Array Reference has unsupported arbitrary angle displacement");
    trans.x = p[0].x;
    trans.y = p[0].y;
    if (columns <= 0 || rows <= 0) {
        warnings.Warn(kBadArray, "Warning: Array Reference with %d columns and %d rows at (%d, %d)nm & cell %s, skip\n",
                      columns, rows, Nm(trans.x), Nm(trans.y), cell->name->c_str());
        return true;
    }
    const bool odd = (trans.orient & 1) != 0;
    // Differences are taken in 64 bits, since two 32-bit coordinates can lie nearly 2^32 apart.
    int64_t d2x = int64_t(p[1].x) - p[0].x, d2y = int64_t(p[1].y) - p[0].y;
    int64_t d3x = int64_t(p[2].x) - p[0].x, d3y = int64_t(p[2].y) - p[0].y;
    // The stored lattice runs columns along x for even orientation codes and
    // along y for odd ones. A file whose column vector runs the other way
    // describes the same array with columns and rows exchanged.
    const bool columnsOnOtherAxis = odd ? (d2y == 0 && d2x != 0 && d3x == 0) : (d2x == 0 && d2y != 0 && d3y == 0);
    // Example: even orientation, origin (0,0), column point (0,300), row point (500,0): d2x is 0,
    // d2y 300 and d3y 0, so columns and rows swap and the column vector becomes (500,0).
    if (columnsOnOtherAxis) {
        std::swap(columns, rows);
        std::swap(d2x, d3x);
        std::swap(d2y, d3y);
    }
    // For odd codes the x step comes from the row vector and the y step from the column vector: 4
    // rows spanning 1000 in x give an x step of 250.
    const int32_t xStep = odd ? Step(d3x, rows) : Step(d2x, columns);
    const int32_t yStep = odd ? Step(d2y, columns) : Step(d3y, rows);
    const int child = ReferencedCell(cellName);
    LogMagnification("Aref", trans, cellName);
    // When Place returns false the reference is counted with the single references.
    ++(Place(child, trans, columns, rows, xStep, yStep) ? counters.arefs : counters.srefs);
    return true;
}

bool GDSIn::ReadText()
{
    if (!ReadHeader(GdsRecord::Text)) return false;
    ReadElementHead();
    Need(ReadHeader(GdsRecord::Layer), "Text Layer is missing");
    const int16_t layer = Value16("Layer defined but end of file");
    Need(ReadHeader(GdsRecord::TextType), "Text Type is missing");
    const int16_t textType = Value16("Text type defined but end of file");
    if (ReadHeader(GdsRecord::Presentation)) Value16("Presentation defined but end of file");
    if (ReadHeader(GdsRecord::PathType)) Value16("Text path type defined but end of file");
    if (ReadHeader(GdsRecord::Width)) Value32("Path width defined but end of file");
    Trans ignored;
    // A text's orientation and magnification are not kept, and no angle warning follows.
    ReadStrans(ignored);
    arbitraryAngle = 0;
    std::vector<Point> points;
    ReadPoints(points, 1, "Text location missing");
    Need(ReadHeader(GdsRecord::String), "Text string missing");
    std::string s = ReadString();
    if (s.empty()) s = "0";
    // Counted before the layer check, so texts on layers out of range are counted too.
    ++counters.texts;
    const int key = KeyInRange(layer, textType, points[0]);
    if (key < 0) return true;
    cell->AddText(points[0].x, points[0].y, key, lib->TextIndex(s));
    return true;
}

bool GDSIn::ReadNode()
{
    if (!ReadHeader(GdsRecord::Node)) return false;
    ReadElementHead();
    Need(ReadHeader(GdsRecord::Layer), "Node data Layer missing");
    Value16("Layer defined but end of file");
    Need(ReadHeader(GdsRecord::NodeType), "Node data Type missing");
    Value16("Node type defined but end of file");
    std::vector<Point> points;
    ReadPoints(points, 1, "Node location missing");
    ++counters.nodes;
    return true;
}

bool GDSIn::ReadBox()
{
    if (!ReadHeader(GdsRecord::Box)) return false;
    ReadElementHead();
    Need(ReadHeader(GdsRecord::Layer), "Box Layer missing");
    Value16("Layer defined but end of file");
    Need(ReadHeader(GdsRecord::BoxType), "Box Type missing");
    Value16("Box type defined but end of file");
    std::vector<Point> points;
    ReadPoints(points, 1, "Box location missing");
    // A box with more than one point must close or the conversion throws; boxes, like nodes, are
    // counted but not stored.
    if (points.size() > 1 && !Closed(points)) {
        Log("ERROR: Last point does not match with first point at (%d, %d)nm on cell %s\n", Nm(points.back().x),
            Nm(points.back().y), cell->name->c_str());
        Fail("Last point does not match with first point in Boundary data");
    }
    ++counters.boxes;
    return true;
}

// --- Placing into the library

void GDSIn::BeginStructure(const std::string& structureName)
{
    vertices = 0;
    children = 0;
    nextChild = 1;
    // A name already in the library keeps its id; otherwise a new cell is made.
    int id = lib->CellId(structureName);
    if (id < 0) id = lib->CreateCell(structureName.c_str());
    BeginDefinition(id);
}

void GDSIn::CheckSplit()
{
    // Reaching the threshold moves the shapes held so far into a child and restarts the count:
    // with a threshold of one million, 2.5 million vertices split twice and EndStructure moves the
    // rest.
    if (vertices < vertexThreshold) return;
    CreateChild();
    vertices = 0;
    Progress();
}

int GDSIn::NewChild()
{
    const int id = lib->CreateTileChild(*cell, nextChild);
    AddStructure(id);
    ++children;
    return id;
}

void GDSIn::PlaceChild(int id)
{
    Place(id, Trans());
}

void GDSIn::CreateChild()
{
    // Tile size in database units, at least 1: with 10 DBU per nanometre a tile is ten times
    // kTileNanometres units wide.
    const int tile = std::max(1, int(std::lround(kTileNanometres * lib->dbuPerNanometre)));
    if (cell->bbox.Width() > tile || cell->bbox.Height() > tile) {
        SplitCell(tile);
        return;
    }
    MoveIntoChild();
}

void GDSIn::MoveIntoChild()
{
    const int id = NewChild();
    Cell* child = lib->cells[size_t(id)];
    // The parent's texts, shapes and box move into the child; the parent's box is reset so later
    // shapes grow it afresh.
    std::swap(child->texts, cell->texts);
    child->compact.swap(cell->compact);
    child->bbox = cell->bbox;
    cell->bbox = Rect();
    // The child is written before its placement is added to the parent.
    WriteChild(child);
    PlaceChild(id);
}

void GDSIn::SplitCell(int tile)
{
    const TileGrid tiles(cell->bbox, tile, lib->GridUnits());
    MoveShapesIntoCell();
    cell->BuildDB();
    // The callbacks pick the layers the tiles carry, make each tile child, define the layers a
    // tile received and call Rollover, and place each tile in the parent.
    lib->CutIntoTiles(cell, tiles, true,
                      {OrdinaryLayer, [this] { return NewChild(); },
                       [this](Cell* child) {
                           for (const auto& [key, list] : child->compact) DefineLayer(key);
                           Rollover();
                       },
                       [this](int id, Cell*) { PlaceChild(id); }});
    // The tiles carry ordinary layers only: layers above 255 and texts go
    // into one more child so that nothing is lost.
    cell->layers.clear();
    Rect rest;
    // Shapes on ordinary layers are in the tiles now and are deleted here; the boxes of the others
    // are gathered into rest.
    for (auto it = cell->compact.begin(); it != cell->compact.end();) {
        if (OrdinaryLayer(it->first)) {
            it->second.DeleteAll();
            it = cell->compact.erase(it);
            continue;
        }
        for (const CPgonNode* shape = it->second.head; shape; shape = shape->next)
            for (const LocNode* l = shape->locations.head; l; l = l->next) rest.Enclose(Cell::PlacedBox(l));
        ++it;
    }
    rest.Enclose(cell->TextsBbox());
    // One more child is made only when shapes or texts remain, with rest as its box.
    if (!cell->compact.empty() || cell->texts.head) {
        cell->bbox = rest;
        MoveIntoChild();
    }
    cell->RemoveLayers();
    cell->bbox = Rect();
}

void GDSIn::EndStructure()
{
    // Once a structure has split, leftover shapes or texts go into one more child so the parent
    // holds only placements; a structure that never split keeps its shapes.
    if (children && (HoldsShapes() || cell->texts.head)) CreateChild();
    if (children) {
        Log("Created %d cells under %s\n", children, cell->name->c_str());
        children = 0;
    }
    // The parent is written last, after all of its generated children.
    WriteCell();
}
