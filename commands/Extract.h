#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "db/Library.h"

// Extraction: what a library window shows, written to a new file as GDSII,
// OASIS or polygon text. The dialog and the long-operation frame belong to
// the window; these do the work. Errors of the writers pass on (the partly
// written file stays).
namespace Extract {

enum Type { kOasis = 0, kGds = 1, kText = 2 };

// The name with the type's extension ("oas", "gds", "poly") when it has none.
std::string WithExtension(const std::string& file, Type type);
// GDSII output is compressed exactly when the name ends in "gz".
bool Compressed(const std::string& file);
// The type a file name asks for: .gds or .gds.gz GDSII, .oas OASIS, .poly
// polygon text; none for any other name.
std::optional<Type> TypeOfFile(const std::string& file);

// The cell and the cells below it that the area (the cell's coordinates)
// reaches, each restricted to the part the area needs; only the layers of
// the set (all when it is empty). GDS or OASIS. The cells' marks are
// cleared again, also after a failure.
void Hierarchy(Library& lib, int cell, const Rect& area, const std::set<int>& layers, const std::string& file,
               Type type);
// Every polygon of every level under the cell inside the area, clipped to
// it, in one cell named like it (per layer in ascending key order; each
// layer's count is logged). TEXT writes no file when there is no polygon;
// GDS and OASIS always write a complete file.
void Flat(Library& lib, int cell, const Rect& area, const std::set<int>& layers, const std::string& file, Type type);
class LayerWriter;
// Polygons as one cell of that name, in the library's units and header,
// written as they are handed over (any layer, any number of times).
class RegionWriter {
public:
    RegionWriter(Library& units, const std::string& cellName, const std::string& file, Type type);
    ~RegionWriter();
    RegionWriter(const RegionWriter&) = delete;
    RegionWriter& operator=(const RegionWriter&) = delete;

    void Write(int key, PointList& rings);
    // Completes the file. Errors (GDSOUT, OASISOUT): the file could not be
    // written whole.
    void Finish();

private:
    std::unique_ptr<LayerWriter> writer;
};
// The whole library, streamed from its data files; progress is told the
// fraction written.
void Whole(Library& lib, const std::set<int>& layers, const std::string& file, Type type,
           const std::function<void(double)>& progress = {});

}  // namespace Extract
