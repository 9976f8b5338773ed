#pragma once

#include <string>

#include "db/Library.h"
#include "geometry/PointList.h"

// The work of the editing commands, without the toolkit: the canvas keeps
// the dialogs, status texts and redraws and calls these. Each sets the
// library's change marks as the change demands, so that Save DB and the
// question on closing see every edit.
namespace Edit {

// --- The edit polygon (the ring the mouse selected or built), in place;
// nothing happens to an empty one.

// Moves every vertex by (+100, -100).
void Paste(PointList& ring);
// Mirrors about the middle of the box, the sum of its sides rounded down to
// even: x := ((xmin + xmax) & ~1) - x, or the same for y.
void Mirror(PointList& ring, bool alongX);
// Turns by 90 degrees about the first vertex.
void Rotate(PointList& ring);
void Snap(PointList& ring, int grid);
// Grows (or shrinks, amount below 0) by amount database units with square
// corners; the result, holes joined to their outlines, replaces the ring.
void Size(PointList& ring, int amount);

// --- Elements

// A selected element: the cell that holds it, its node in that cell's
// spatial layer of the key, and the placement into the opened cell.
struct Selection {
    Cell* holder = nullptr;
    DSTNode* node = nullptr;
    int key = 0;
    Trans trans;
};

enum class InsertResult { kDone, kEmpty, kNotConnected };

// Writes the edit polygon (opened-cell coordinates) into the database under
// the key: into the opened cell, or, for a selection, back into the cell
// holding the selected element, which it replaces (a selected text moves to
// the polygon's left top). The ring is consumed.
InsertResult Insert(Library& lib, Cell& opened, const Selection* selected, PointList& edit, int key);
// Takes the selected element out of its cell.
void Delete(Library& lib, const Selection& selected);

// --- Cells

// A new empty cell, marked modified; its id, or -1 when the name exists.
int CreateCell(Library& lib, const std::string& name);
// The cell's box grows by its own width left and right and its own height
// below and above.
void IncrementCell(Library& lib, Cell& cell);

// --- Layers of a cell. Each loads the cell completely first: another
// window may have released it. On an Error nothing taken out is lost: the
// layer gets its polygons back as they were, and the Error goes on.

enum class LayerResult { kDone, kNoLayer, kNoRectangle };

// Unites the layer's polygons (only those reaching into the area, when an
// area is given and the layer is indexed) and joins their holes.
LayerResult Merge(Library& lib, Cell& cell, int key, const Rect* area);
// Subtracts the rectangle (a ring of 4 axis-parallel edges) from the
// layer; one covering the cell, or the whole layer, removes the layer.
LayerResult Subtract(Library& lib, Cell& cell, int key, const PointList& rectangle);

// Reads a cell that holds nothing in memory, indexed.
void Load(Library& lib, Cell& cell);

// --- Texts

// Whether the string can be stored: the texts file holds one per line.
bool ValidText(const std::string& text);

// --- Recalculation and saving

// Boxes of modified cells from their own shapes and texts, then the
// hierarchy and every box above them again; cells loaded here only for
// their instances are released again.
void Recalculate(Library& lib);
// Writes back what the change marks name: cell records, "texts", "names",
// then "info" (which points into the data), then "parents". A failure
// throws the writer's Error and leaves the marks of what was not written,
// so that saving again completes it.
void Save(Library& lib);

}  // namespace Edit
