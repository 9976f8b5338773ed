#pragma once

#include <list>
#include <string>

#include "db/Library.h"
#include "db/Traversal.h"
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

// What a double-click finds: the traversal, set over the opened cell with
// the pick area, is begun (begin) or continued to the next text, or the
// next polygon of which something lies in its cell's window. The element
// as a ring in opened-cell coordinates (a text as its one-unit dot); false,
// the ring empty, when the walk is over.
bool FindElement(Traversal& traversal, bool begin, PointList& ring, int& key, bool& text);
// The selection the traversal stands on; its holder is null when none.
Selection Selected(const Traversal& traversal);

// --- Shapes from drawn lines; each replaces the lines with the ring

// A path along the open polyline, width 2 x halfWidth, ends extended by
// the half width or flush; false, nothing changed, without two distinct
// points.
bool MakePath(PointList& lines, int halfWidth, bool extend);
// A circle around the first of the two points through the second, of that
// many points (rounded as circles are), from the start to the end index
// (taken modulo the count); a ring down to the inner radius when that is
// not 0. Error (DB) "Number of points exceeded limit" for a count that
// rounds above the vertex limit, before anything is built.
void MakeCircle(PointList& line, int points, int innerRadius, int start, int end);

// --- Texts

// Whether the string can be stored: the texts file holds one per line.
bool ValidText(const std::string& text);
// Appends the text to the cell (indexed when the cell is); false for a
// string that cannot be stored.
bool InsertText(Library& lib, Cell& cell, int key, Point at, const std::string& text);
// The string of a selected text, and its replacement; false for a string
// that cannot be stored.
const std::string& TextOf(const Library& lib, const Selection& selected);
bool ReplaceText(Library& lib, const Selection& selected, const std::string& text);

// --- Instances. A placement entry of the traversal's stack names an
// instance: its cell holds it, its node is the instance's item there.

enum class PlaceResult { kDone, kEmptyCell, kRecursive };
// Places a copy of the placement (SRef or ARef) in the parent. A cell
// without a box is refused, and so is a cell that holds the parent
// somewhere below it: the hierarchy would have no end.
PlaceResult InsertInstance(Library& lib, Cell& parent, const SRef& placement);
// Takes the entry's instance out of its cell. Nodes move on every
// deletion: after any of these the stack's nodes are stale, and the caller
// ends the selection.
void DeleteInstance(Library& lib, std::list<TraverseNode>& stack, std::list<TraverseNode>::iterator entry);
// Makes the entry's instance place another cell (PlaceResult as above),
// or change its placement: a single placement may become an array; an
// array keeps its elements when given a single placement. The stack's
// instance boxes above the entry are brought up to date.
PlaceResult ReplaceInstance(Library& lib, std::list<TraverseNode>& stack, std::list<TraverseNode>::iterator entry,
                            int cellId);
void ModifyInstance(Library& lib, std::list<TraverseNode>& stack, std::list<TraverseNode>::iterator entry,
                    const SRef& placement);
// From the level above the entry (or the entry's own level) up to the
// opened cell: every instance item boxed from its child's box again,
// parents grown to hold them.
void UpdatePathBbox(Library& lib, std::list<TraverseNode>& stack, std::list<TraverseNode>::iterator from);

// --- Cells

// A new empty cell, marked modified; its id, or -1 when the name exists.
int CreateCell(Library& lib, const std::string& name);
// Removes the cell: its name, its contents and its slot, which stays
// empty; instances of it elsewhere are left out from then on.
void DeleteCell(Library& lib, int id);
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

// The rings, consumed, merged into the layer of the cell (loaded first),
// which is indexed and marked for saving; its box grows to hold them.
void AddRings(Library& lib, Cell& cell, int key, PointList& rings);

// Reads a cell that holds nothing in memory, indexed.
void Load(Library& lib, Cell& cell);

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
