#pragma once

#include "db/Library.h"

// Places an instance in the parent's instance layer with its box, growing
// the parent's box.
inline void Place(Library& lib, int parent, SRef* instance)
{
    Cell* cell = lib.cells[size_t(parent)];
    const Rect box = instance->GetBbox(lib.cells[size_t(instance->ChildId())]->bbox);
    cell->bbox.Enclose(box.x0, box.y0);
    cell->bbox.Enclose(box.x1, box.y1);
    const BoxData item{box.x0, box.y0, box.x1, box.y1, instance};
    cell->InstanceLayer().tree.Insert(&item);
}
