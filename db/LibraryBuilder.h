#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "db/Library.h"
#include "db/ShapeTable.h"
#include "foundation/Log.h"
#include "geometry/PointList.h"

// What a stream reader needs to turn structures into library cells: the
// structure records, the current cell's shapes, the writing of finished
// cells to the data files and the completion of the library. Readers derive
// from it and add their grammar.
class LibraryBuilder {
public:
    struct Counts {
        int created = 0;  // structure records made
        int redefined = 0;
        int duplicates = 0;         // placements removed as equal
        int duplicatePolygons = 0;  // identical polygons at one place, stored once
        int magnified = 0;
    };

    // The kinds of problem a reader warns about, each detailed up to the
    // limit and counted for the report.
    enum Problem : int {
        kPointLine,
        kOutOfRange,
        kUnclosed,
        kArbitraryAngle,
        kRoundTip,
        kArbitraryReference,
        kBadArray,
        kTooLarge,  // shapes spanning more than 32-bit offsets hold, skipped
    };

    // A new library in a new directory, or in an existing one that holds no
    // library file, its first data file open for writing. A directory with a
    // library is refused: the user may keep it.
    static std::unique_ptr<Library> NewLibrary(const std::string& directory, int compressed, const char* module);

    // Throws "Invalid database unit %g meter" unless the unit (metres per
    // database unit) is finite and above zero, and so are the database
    // units per nanometre derived from it: coordinates convert with both.
    static void CheckDatabaseUnit(double metres, const char* module);

    // Hears the fraction of the file read, after each cell.
    std::function<void(double)> onProgress;

    // Layer numbers from here reach the instance marker of the data files.
    static constexpr int kLayerLimit = 16384;

protected:
    // module names the reader in the errors raised here.
    explicit LibraryBuilder(const char* errorModule) : module(errorModule) {}

    // Tells the listener; logs "%d%% read" after each further tenth.
    void Progress(double fraction);
    // The report's defined layers and cell totals.
    void ReportCells();
    // The report lines of what reading repaired; zero counts say nothing.
    void ReportRepairs();
    // The report's placement line and, when some problem kind came more
    // often than was detailed, the line that says so.
    void ReportReferences(int singles, int arrays);
    // The structure KLayout writes for its library and PCell context; it is
    // no part of the layout and is skipped whole.
    static constexpr const char* kContextCell = "$$$CONTEXT_INFO$$$";

    // A position in nanometres for messages (saturated to 32 bits).
    int Nm(int32_t v) const;

    // The structure record of a cell: its position in the table, or -1.
    int StructureOf(int id) const;
    void AddStructure(int id);
    // The cell's definition starts: it becomes the current cell with a
    // structure record of its own; a second definition replaces the first.
    void BeginDefinition(int id);
    // The cell a reference names, created empty when unknown.
    int ReferencedCell(const std::string& name);

    // Stores the ring in the current cell under the key (a repeated shape
    // only adds a location to its first copy) and empties it; returns its
    // angle class. placed, when given, receives where the ring was placed.
    // A shape too large to store is skipped with a warning (placed key -1).
    AngleClass AddShape(PointList& ring, int key, ShapeTable::Placed* placed = nullptr);
    // The same for a rectangle of positive width and height.
    void AddBox(const Rect& box, int key, ShapeTable::Placed* placed = nullptr);
    // The current cell's name, or "#" and its number while it has none.
    std::string CellLabel() const;
    // Another copy of a shape stored before: at location (x, y), covering box.
    void AddCopy(const ShapeTable::Placed& placed, int32_t x, int32_t y, const Rect& box);
    // Appends a placement of the child to the current structure: a single
    // one for 1 x 1, else an array. Returns whether it is an array.
    bool Place(int child, const Trans& t, int columns = 1, int rows = 1, int32_t xStep = 0, int32_t yStep = 0);
    // Whether the current cell holds shapes not written yet.
    bool HoldsShapes() const { return !shapes.Empty() || !cell->compact.empty(); }
    // The shapes stored so far become the current cell's compact lists, for
    // a reader that works on the cell itself.
    void MoveShapesIntoCell() { shapes.MoveInto(*cell); }
    void DefineLayer(int key);
    // Writes the current cell's record: the shapes stored, its texts and its
    // structure's placements, and empties it.
    void WriteCell();
    // Writes the shapes stored so far, and what the child's compact lists
    // and texts hold, as the record of a child without instances.
    void WriteChild(Cell* child);
    // Starts the next data file when the current one is full.
    void Rollover();

    void CreateHCellsGds();
    void CalculateBboxGds();
    // Hierarchy, boxes, the depth and root lines, the directory files.
    // Error "Recursive reference to cell %s" when a cycle is left.
    void Complete();

    Library* lib = nullptr;
    Cell* cell = nullptr;
    GdsCell* structure = nullptr;
    Counts built;
    WarningLimiter warnings;

private:
    void TooLarge(const Rect& box, int key);

    // Writes the layers and texts of target: the shapes stored, with
    // anything in its compact lists, and its texts; empties it.
    void WriteLayers(Cell* target);
    // The current structure's placements, sorted, without duplicates, as
    // the current cell's instance block; sets the cell's end offset.
    void WriteInstances();
    // Reduces the written structure's placements to what completing the
    // library needs.
    static void Summarize(GdsCell& s);

    ShapeTable shapes;                                // the current cell's
    std::unordered_map<std::string, int> referenced;  // names of placed cells
    const char* module;
    double reported = 0;
};
