#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "db/Cell.h"
#include "db/Instance.h"
#include "foundation/BIO.h"

class ShapeTable;

// The structure record of one cell while a stream file is converted: the
// placements read from its references (and added by splitting). Once the
// cell is written only what completing the library needs stays: the count
// of placements per child, and of the single placements of one child,
// orientation and magnification the two at the extreme positions.
struct GdsCell {
    int32_t id = 0;
    std::vector<ARef> placements;             // single placements carry no array mark
    std::vector<std::pair<int, int>> counts;  // child id, placements (arrays count columns x rows)
};

// One layer definition. Only the keys are stored in the library directory;
// colours, styles and names come from configuration and layer map files.
struct LayerDef {
    static constexpr uint32_t kHidden = 0x80000000u;  // in colour

    bool Visible() const { return !(colour & kHidden); }

    uint32_t key = 0;
    // Display attributes, not part of the ordering: changed in place in the set.
    mutable uint32_t colour = 0;  // red | green << 8 | blue << 16; bit 31 hidden
    mutable uint32_t style = 0;   // the brush style; 0 solid
    mutable std::string layerName;
    mutable std::string datatypeName;
};

struct LayerLess {
    bool operator()(const LayerDef& a, const LayerDef& b) const { return a.key < b.key; }
};

// The hierarchy record of one cell.
struct HCell {
    std::set<int> children;
    std::map<int, int> parents;  // parent id -> placements of this cell there (arrays count columns x rows)
    Rect marked;                 // the part of the cell an area needs
    int16_t level = 0;           // 0 for roots
};

// Per-cell record of the drawing pipeline: the cell's box at the current
// zoom placed with the identity transformation (virtual pixels) and its
// picture there. The drawing side owns and releases the picture; the core
// does not know its type.
struct MapRecord {
    int32_t left = 0, top = 0, width = 0, height = 0;
    void* image = nullptr;
};

// What a cell record holds, one item at a time, for writers that stream
// cells without loading them.
struct CellVisitor {
    // A stored shape (owned by the caller of the visitor) and its locations.
    std::function<void(int key, const DBPolygon& shape, const std::vector<Point>& locations)> shape;
    std::function<void(const Text& text)> text;
    // Instances of empty cells too.
    std::function<void(const SRef& instance)> instance;
};

// Tiles of at most size units over a box, their sides the smallest
// multiples of grid that cover it in that many columns and rows.
struct TileGrid {
    TileGrid(const Rect& covered, int64_t size, int64_t grid);
    // Tile (column, row), columns along x from the box's lower left corner.
    Rect Tile(int64_t column, int64_t row) const;

    Rect box;
    int64_t columns, rows, width, height;
};

// The library directory a layout file converts into by default: its file
// name with the last extension replaced by "db", in the working directory.
std::string LibraryDirectoryFor(const std::string& layoutFile);

// The files of a library that the directory holds, by name ("info",
// "info.gz", "names", "texts", "parents", "db%d", "db%d.gz"), sorted; other
// files are not the library's.
std::vector<std::string> LibraryFilesIn(const std::string& directory);
// Deletes exactly those files; the directory and anything else in it stay.
// Error (LIBOUT): "Cannot remove file %s".
void RemoveLibraryFiles(const std::string& directory);

// One opened layout database: its cells (loaded on demand from the library
// directory), names, texts, layers and hierarchy.
class Library {
public:
    // Flag bits.
    static constexpr uint32_t kTextsModified = 0x01000000;
    static constexpr uint32_t kParentsModified = 0x02000000;
    static constexpr uint32_t kBboxNeedsRecalculation = 0x04000000;
    static constexpr uint32_t kCellDataModified = 0x08000000;
    static constexpr uint32_t kNamesPresent = 0x10000000;
    static constexpr uint32_t kNamesModified = 0x20000000;
    static constexpr uint32_t kInfoPresent = 0x40000000;
    static constexpr uint32_t kInfoModified = 0x80000000;
    // Changes that exist only in memory until Save DB writes them.
    static constexpr uint32_t kUnsavedMarks = kInfoModified | kNamesModified | kCellDataModified |
                                              kBboxNeedsRecalculation | kParentsModified | kTextsModified;

    std::string name;
    std::string path;
    int32_t compressed = 0;
    // Whether saving copies a changed cell's untouched layers as bytes
    // (off: every layer is encoded again, as tests compare).
    bool copyStoredLayers = true;
    BIO data;
    int32_t openDataFile = 0;
    uint32_t flags = 0;
    uint16_t gdsVersion = 0;
    int16_t lastDataFile = 0;
    double userUnit = 0.001;
    double databaseUnit = 1e-9;
    double dbuPerNanometre = 1.0;
    int32_t magnifiedCount = 0;
    std::vector<Cell*> cells;
    std::map<std::string, int> cellNames;
    std::map<std::string, int> textStrings;
    std::vector<const std::string*> texts;
    std::vector<int> roots;
    std::vector<HCell> hierarchy;
    int32_t maximumLevel = 0;
    std::list<int> topologicalOrder;
    std::set<LayerDef, LayerLess> layerDefs;
    int32_t referenceCount = 1;
    std::vector<MapRecord> mapRecords;
    std::vector<GdsCell*> structures;
    std::vector<int> structureIndex;

    explicit Library(const std::string& directory = std::string(), int isCompressed = 0);
    ~Library();

    // A library directory opened as a window, the batch tool or a script
    // opens it: its summary, cell names and texts read, cells not yet.
    // Errors as those of ReadInfo, ReadNames and ReadTexts.
    static std::unique_ptr<Library> Open(const std::string& directory);
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // The id of the cell with that name, -1 when none.
    int CellId(const std::string& cellName) const;
    // Appends a new empty cell; a name already present keeps its old id.
    int CreateCell(const char* cellName);
    // A cell whose name is not known yet (stream formats that refer to cells
    // by number); it must be named before the names file is written.
    int CreateUnnamedCell();
    // Names an unnamed cell; the caller makes sure no other cell has the name.
    void NameCell(int id, const std::string& cellName);
    // The index of a text string, entered when new (marks the texts modified).
    int TextIndex(const std::string& text);
    // The text of an index; "" outside the table.
    const std::string& TextOf(int index) const;

    // --- Area operations
    // Every polygon under the area (in the cell's coordinates) on all levels,
    // clipped and transformed by trans, appended per layer key to out; an
    // empty key set means every layer. Texts are not collected. clean as
    // Layer::ConvertLayer's; levels: how many levels of children are
    // descended (0: the cell's own shapes).
    // Error (DB): "Recursive reference to cell %s" on a cycle.
    void Flatten(Cell* cell, const Rect& area, const Trans& trans, const std::set<int>& keys, LayerList& out, int clean,
                 size_t levels = SIZE_MAX);
    // The same handed to take a cell placement's layer at a time (what take
    // leaves in the list is freed), so only that much is held at once.
    void Flatten(Cell* cell, const Rect& area, const Trans& trans, const std::set<int>& keys,
                 const std::function<void(int key, PointList& rings)>& take, int clean, size_t levels = SIZE_MAX);
    // Marks (flag 0x0001) the cell and every cell below it that the area
    // reaches, recording in each the part the area needs.
    void MarkCells(int id, const Rect& area);

    // --- Hierarchy
    // A cell name not yet in use: base, "_", suffix and a number from n on;
    // returns the number used.
    int AddCellNameSuffix(const char* base, const std::string& suffix, int n, std::string& result) const;
    // Rebuilds the hierarchy records from the instance layers in memory.
    void CreateHCells();
    void CreateParentChild(int id);
    // Parents before children; cells on a cycle stay out.
    void TopologicalSort(int);
    void SetRoots();
    // A loaded cell's box from its contents; the stored box is not changed.
    Rect CalculateBbox(const Cell* cell) const;
    // Grows the boxes of all cells, children first; 1 when any grew.
    int RecalculateBbox();

    // 100 nm in database units, at least one unit where units are coarser.
    int64_t GridUnits() const;

    // --- Units and memory
    // A new database unit of u nanometres. Only a finite u > 0 that leaves a
    // finite, non-zero scale is taken (the info is then marked modified);
    // false changes nothing.
    bool ChangeUnit(double u);
    // Unloads every loaded, unmodified cell with a box, except the kept ones
    // (the cells windows have open): their next use reads them again.
    // Returns how many were unloaded.
    int ClearMemory(const std::set<int>& keep);

    // --- Memory budget for loaded cells
    // What the loaded cells may occupy, in bytes as Footprint counts them;
    // 0: no limit. Front ends set it (DefaultMemoryBudget unless configured).
    size_t memoryBudget = 0;
    // Cells open in a window: the budget keeps them, as it keeps modified ones.
    std::set<int> openCells;
    // A quarter of physical memory, at most 2 GB.
    static size_t DefaultMemoryBudget();
    // Memory a loaded cell is taken to occupy: its record's bytes times what
    // decoding (and indexing) makes of them, measured on generated chips.
    static size_t Footprint(const Cell* cell, bool indexed);
    // Marks a loaded cell as just used.
    void Touch(Cell* cell) { cell->lastUse = ++useClock; }
    // Makes room under the budget before next is read: when it would not
    // fit, the least recently used loaded cells are released, down to three
    // quarters of the budget; modified and open cells, next and the cells in
    // keep stay. Releasing frees search nodes, which moves others: call it
    // only where no search node of any loaded cell is held. Logs one line
    // the first time it releases. Returns how many cells it released.
    int MakeRoom(const Cell* next, const std::vector<const Cell*>& keep = {});
    // A cell's use at such a point: read (without index) after making room
    // when it is not loaded, marked as used either way.
    void Need(Cell* cell, const std::vector<const Cell*>& keep = {});

    // --- Optimize DB
    // Cuts every cell whose own geometry spans more than a in x or y into
    // tiles of at most about a, each tile a new child cell written at once,
    // and rewrites the cell; returns the number of new cells (info and names
    // are then marked modified; the caller writes them). onProgress hears
    // the fraction of cells visited.
    int SplitNWrite(int a, const std::function<void(double)>& onProgress = {});
    // The Optimize DB command's work: SplitNWrite with 100 um tiles, the
    // hierarchy depth one deeper when cells were cut (it may then exceed the
    // deepest level by one), then the info and names files written when
    // marked. Returns the new cells.
    int Optimize(const std::function<void(double)>& onProgress = {});
    // Cuts one loaded cell; with write each new cell is written and released
    // at once. Geometry on every layer goes into the tiles, texts stay.
    // Returns the number of new cells.
    int SplitCell2(Cell* cell, int a, bool write);
    // What a cutter does around the tile loop both share.
    struct TileHooks {
        // Whether the geometry of the layer is cut into the tiles.
        std::function<bool(int key)> cuts;
        // A new child cell for a tile, by CreateTileChild; its id.
        std::function<int()> newChild;
        // Before a child holding its pieces is written (when writing).
        std::function<void(Cell* child)> beforeWrite;
        // Places the child, written and released when writing, in the cell.
        std::function<void(int id, Cell* child)> place;
    };
    // The tile loop: every tile of the grid that holds some of the cell's
    // indexed geometry becomes a child with the pieces, written and released
    // at once with write. Returns the number of tiles made.
    int CutIntoTiles(Cell* cell, const TileGrid& tiles, bool write, const TileHooks& hooks);
    // A new cell named after the parent "NAME_ichN", N the first number from
    // next on that is free (next moves past it), flagged without instances.
    int CreateTileChild(const Cell& parent, int& next);
    // Closes the current data file stream when it is open.
    // Error (LIBOUT): "Cannot write file <path of the data file>" when data
    // did not reach it.
    void CloseDataFile();

    // --- Cell records in the data files
    // A data file grows to at most this offset before the next one starts.
    static constexpr int64_t kDataFileLimit = 999999999;
    int64_t dataFileLimit = kDataFileLimit;

    void OpenCell(Cell* cell);
    // Loads an unloaded cell; index also builds the spatial layers.
    void ReadCell(Cell* cell, bool index);
    DBPolygon* ReadPolygon();
    void ReadInstances(Cell* cell);
    // One instance record; null for an instance of an empty cell unless
    // keepEmpty is set (writers still name such cells).
    SRef* ReadInstance(int& cellId, Point& position, bool keepEmpty = false);
    // Opens the cell's record at its first instance; false when it has none.
    bool SeekInstances(Cell* cell);
    // Loads only the instances of a cell.
    void ReadCellH(Cell* cell);
    // The instances of a cell's record (of cells with a box), as arrays,
    // appended to out; the cell stays as it is.
    void ReadPlacements(Cell* cell, std::vector<ARef>& out);
    // What an area extraction writes of a loaded cell (area in the cell's
    // coordinates, layers empty for all): a cell inside the area whole;
    // otherwise the shapes and texts overlapping the area, each shape whole
    // at its one location unless nothing of it lies inside; the instances
    // overlapping the area, arrays reduced to the elements that overlap it.
    // Instances of empty cells are left out.
    void VisitLoaded(Cell* cell, const Rect& area, const std::set<int>& layers, const CellVisitor& visitor);
    // Reads the record of a cell opened by OpenCell item by item into the
    // visitor. Errors (LIBIN): "Insufficient Cell Data", "Wrong format".
    void StreamCell(Cell* cell, const CellVisitor& visitor);
    // The layers and texts of a cell's record in the open data file, which
    // becomes the cell's; the record's end is set by WriteCellInsts. A layer
    // no edit touched is copied from its stored bytes (unless
    // copyStoredLayers is off) and is then as a fresh encoding writes it.
    // Errors (LIBIN): "Cannot read file ..." when stored bytes cannot be read.
    void WriteCellLayers(Cell* cell);
    // The record of a cell being converted: the table's shapes (emptying it),
    // then the cell's texts. Returns the locations repeated within a shape,
    // written once.
    int WriteCellLayers(Cell* cell, ShapeTable& shapes);
    void WriteCellTexts(Cell* cell);
    void WriteCellInsts(Cell* cell);
    // The instance block of a cell being converted, in the order given.
    void WriteCellInsts(Cell* cell, const std::vector<ARef>& placements);
    void WriteInstance(const SRef* instance, const SRef*& previous);
    void RewriteCellPrepare(Cell* cell);
    // Appends every modified cell; offsets move only once the records are flushed.
    void RewriteCells();
    static bool Loaded(const Cell* cell);
    std::string DataFileName(int number) const;

    // The summary files of the library directory. Writers replace a file only
    // once its new content is complete; errors are module LIBOUT for writing,
    // LIBIN for reading.
    void WriteInfo();
    void ReadInfo();
    void WriteNames();
    void ReadNames();
    void WriteTexts();
    void ReadTexts();
    void WriteParents();

    size_t loadedEstimate = 0;  // of the loaded cells' footprints; exact after each MakeRoom scan
    uint64_t useClock = 0;
    bool budgetReached = false;
};
