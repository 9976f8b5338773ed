#pragma once

#include <cstdint>

#include "canvas/ViewState.h"
#include "foundation/GeomTypes.h"
#include "geometry/PointList.h"

// The rules by which mouse clicks enter and change the edit polygon, apart
// from the toolkit: snapping to the grid, the angle of a new edge, picking
// a vertex or an edge near the pointer, splitting and moving edges.
namespace EditPoints {

// Angle types of a new edge.
enum Angle { kHorizontal = 0, kVertical = 1, kDiagonal = 2, kAnyAngle = 3 };

// A point on a grid of at least 2 (PointList::Snap for each coordinate).
Point Snap(Point p, int grid);
// The point as an edge from the reference may end under the angle type.
// 45 degrees: horizontal or vertical unless the smaller leg is more than
// half the larger, then diagonal with the horizontal leg kept.
Point Constrain(Point p, Point reference, int angle);

// Picking within 3 pixels of the pointer (virtual pixels): the first
// vertex, or the first edge (its first vertex), of the ring; null when none.
PointNode* PickVertex(PointList& ring, const ViewState& view, int64_t px, int64_t py);
PointNode* PickEdge(PointList& ring, const ViewState& view, int64_t px, int64_t py);

// Splits the edge from `from` at p projected onto it: two vertices there
// after `from`, so that one can be dragged into a new corner. False, and
// nothing changes, when the projection is an end of the edge.
bool SplitEdge(PointList& ring, PointNode* from, Point p, Point& at);
// Moves the edge from `from` so that it passes p: an axis-parallel edge to
// p's x or y, an oblique one parallel by p's whole distance, its ends then
// where it meets the neighbouring edges (snapped on a grid of at least 2).
void MoveEdge(PointNode* from, Point p, int grid);

}  // namespace EditPoints
