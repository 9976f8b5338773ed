#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "db/Library.h"

// Comparison of two layouts: per layer, the symmetric difference of the
// flattened regions of two cells (non-zero winding), computed tile by tile
// with bounded memory and merged again across tile borders, so that the
// polygons and areas do not depend on the tiling.
namespace Compare {

struct Options {
    // Empty: every top cell of A against B's cell of the same name.
    std::string cellA, cellB;
    std::set<int> layers;      // layer keys; empty: every layer of either side
    std::optional<Rect> area;  // in A's database units
    int64_t tile = 0;          // tile side in A's database units; 0: chosen from the data
    // Cells equal on both sides and placed alike are not flattened. Off,
    // everything is: what the cancellation must agree with.
    bool shareEqualCells = true;
    // Tiles compared at once, each worker with its own reading of both
    // libraries (only for libraries without unsaved changes).
    int threads = 1;
    // Vertices of the polygons cut at tile borders joined at a time, in
    // strips from left to right: what the joining holds in memory.
    size_t joinVertices = size_t(1) << 18;
    // Cells of A that stay loaded (a window's opened cells); the others are
    // released again once compared.
    std::set<int> keepA;
    std::function<void(double)> onProgress;
    // Receives the differences, layer by layer in parts, as they are
    // final (to read; emptied after): then the result keeps only their
    // counts. Unset, the result holds them.
    std::function<void(int key, PointList& rings)> onDifference;
};

struct LayerDifference {
    int key = 0;
    int polygons = 0;
    long long area = 0;  // square database units of the comparison grid
    PointList rings;     // the difference polygons (unless handed on)
};

struct Result {
    Result() = default;
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    Result(Result&&) = default;
    ~Result();

    double unit = 0;  // metres per database unit of the comparison grid
    // Every layer present on either side, ascending keys.
    std::vector<LayerDifference> layers;
    // Top cells without a partner of the same name on the other side.
    std::vector<std::string> onlyInA, onlyInB;
    // Cells under the compared top cells, and those with an equal on the
    // other side (in A).
    int cells = 0, equalCells = 0;
    int tiles = 0;         // tiles compared
    int64_t tileSide = 0;  // of the last pair's tiles, comparison grid units
    int workers = 1;       // threads that compared them, at most

    bool Differs() const;
};

// A layout file (GDSII, .gz, OASIS) converted into a library directory; the
// format told by content, not name: OASIS files come with many extensions.
std::unique_ptr<Library> ConvertLayout(const std::string& file, const std::string& directory,
                                       const std::function<void(double)>& onProgress = {});

// One side of a comparison: a library directory opened, or a layout file
// converted into a temporary directory that goes with the operand.
// Errors: those of opening or converting; XOR "Cannot create a temporary
// directory".
class Operand {
public:
    explicit Operand(const std::string& path, const std::function<void(double)>& onProgress = {});
    ~Operand();
    Operand(const Operand&) = delete;
    Operand& operator=(const Operand&) = delete;

    Library& Lib() { return *library; }

private:
    std::string temporary;
    std::unique_ptr<Library> library;
};

// The integer factors that bring both sides onto one grid, the finer one:
// (1, k) when B's unit is k times A's, (k, 1) when A's is k times B's.
// Error (XOR): "Database units %g and %g m have no common grid".
std::pair<int, int> CommonGrid(double unitA, double unitB);

// Both libraries are only read.
// Errors (XOR): "Cell not found NAME"; "No top cell of A has a partner of
// the same name in B" (name them with --cell and --cell-b).
Result Libraries(Library& a, Library& b, const Options& options);

// Compares as Libraries does and writes the differences as they are found
// into one cell "XOR" of a GDSII or OASIS file (OASIS when the name ends in
// ".oas"): a temporary beside it, renamed once complete, removed after a
// failure. The result holds only the counts (options.onDifference is
// replaced). Errors: XOR "Cannot open file %s!", "Cannot write file %s";
// those of Libraries and of the writers.
Result Written(Library& a, Library& b, Options options, const std::string& file);

}  // namespace Compare
