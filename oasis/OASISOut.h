#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "db/Library.h"
#include "foundation/BIO.h"
#include "oasis/OasisRecord.h"
#include "oasis/Trapezoid.h"

// Writes OASIS files from a library: the whole library streamed from its
// data files, or the loaded cells of an area extraction. Every field equal
// to its modal variable is left out (the modal variables reset per cell as
// the reader resets them), cells and text strings go by reference number,
// shapes with several locations carry a repetition, arrays stay one
// placement, and each stored shape takes the most compact element.
// Errors: module OASISOUT for the output, LIBIN for damaged cell data.
class OASISOut : public BIO {
public:
    // Opens the file for writing; "Cannot open file %s!".
    OASISOut(const std::string& path, Library* library);

    // The whole library (START to END). The file still has to be closed.
    void Save();
    void WriteStart();
    void WriteEnd();
    // CELLNAME records for the cells (numbered 0, 1, ... in the order
    // given) and one TEXTSTRING record per distinct string.
    void WriteNames(const std::vector<int>& cells);
    // CELL record of a numbered cell, the modal variables reset.
    void WriteCellHead(int id);
    // One cell from its data file, opened with Library::OpenCell.
    void WriteCell(Cell* cell);
    // One loaded cell restricted to the area (the cell's coordinates); the
    // layer map is not used.
    void WriteLoaded(Cell* cell, const Rect& area, const std::set<int>& layers, const std::map<int, int>* layerMap);
    // Placements of cells that have no number got one on the way: their
    // CELLNAME and an empty CELL, before END; so does the empty string when
    // a text needed it.
    void WriteLateCells();

    void WriteSRef(const SRef& placement);
    void WriteARef(const ARef& placement);
    // A stored shape at its locations (repetitions for the further ones,
    // unless single).
    void WriteDBPolygon(const DBPolygon& shape, int layer, int datatype, const std::vector<Point>& locations,
                        bool single);
    void WriteText(int textlayer, int texttype, int x, int y, int textIndex);

    // Primitives of the standard.
    void WriteUInt(uint64_t v);
    void WriteRecord(OasisRecord id) { WriteUInt(uint64_t(id)); }
    void WriteInt(int64_t v);
    void WriteString(const std::string& s);
    void WriteReal(double v);
    void Write1Delta(int64_t v);
    void Write2Delta(Point d);
    void Write3Delta(Point d);
    void WriteGDelta(int64_t dx, int64_t dy);
    // Type 10: every location after the first as a g-delta from the one
    // before.
    void WriteRepetition(const std::vector<Point>& locations);

    // Only shapes and texts with these keys, when not empty.
    std::set<int> layerFilter;
    // Hears the fraction of the cells written.
    std::function<void(double)> onProgress;

    // Where one element goes: its first position, then either a lattice
    // (nx along x by ny along y, positive spacings) or a list of every
    // position, the first included.
    struct Placing {
        explicit Placing(Point at) : first(at) {}
        Point first;
        int64_t nx = 1, ny = 1, sx = 0, sy = 0;
        std::vector<Point> list;
        bool Repeated() const { return nx * ny > 1 || list.size() > 1; }
    };
    // The locations of a shape as few elements as possible: rows and
    // columns of three or more at one spacing, equal rows at one spacing as
    // matrices, the rest as one list.
    static std::vector<Placing> Partition(const std::vector<Point>& locations);

private:
    struct Modal {
        int64_t layer = -1, datatype = -1, textlayer = -1, texttype = -1, ctrapezoidType = -1;
        int64_t geometryX = 0, geometryY = 0, geometryW = 0, geometryH = 0;
        int64_t placementX = 0, placementY = 0, textX = 0, textY = 0;
        bool wDefined = false, hDefined = false;
    };
    // Writes what a cell record holds; filtered applies the layer filter.
    CellVisitor Visitor(bool filtered);
    bool Passes(int key) const { return layerFilter.empty() || layerFilter.count(key) != 0; }
    void Put(char c) { bytes += c; }
    void Flush();
    // The info byte's L, D, X, Y bits of a geometry record; the values
    // follow through WriteGeometryHead and WriteGeometryTail, which update
    // the modal variables.
    uint8_t GeometryBits(int layer, int datatype, int64_t x, int64_t y);
    void WriteGeometryHead(uint8_t info, int layer, int datatype);
    void WriteGeometryTail(uint8_t info, int64_t x, int64_t y, const Placing& at);
    int CellNumber(int id);
    void WriteRectangle(int layer, int datatype, const Rect& box, const Placing& at);
    // The compressed trapezoid type of a shape's vertices relative to its
    // box corner, -1 for none.
    static int CTrapezoidType(const Rect& box, const std::vector<Point>& relative);
    // Whether the vertices form a trapezoid, and which.
    static bool TrapezoidOf(const Rect& box, const std::vector<Point>& relative, Trapezoid& t);
    void WriteCTrapezoid(int layer, int datatype, int type, const Rect& box, const Placing& at);
    void WriteTrapezoid(int layer, int datatype, const Trapezoid& t, const Rect& box, const Placing& at);
    void WritePolygon(int layer, int datatype, const DBPolygon& shape, const Placing& at);
    void WritePlacement(const SRef& placement, const ARef* array);

    Library* lib;
    Modal modal;
    std::vector<int> numbers;  // cell id -> reference number, -1 none
    int nextNumber = 0;
    std::vector<int> lateCells;    // numbered only because something places them
    std::vector<int> textNumbers;  // text index -> the number of its string
    int emptyText = -1;            // the number of "", for indexes outside the table
    bool lateEmptyText = false;    // "" is written at the end
    std::string bytes;             // output gathered before it goes to the file
};
