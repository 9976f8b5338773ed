/*
 * Builds and orders the cell hierarchy from the instance layers of loaded cells and grows cell
 * boxes along it. CreateHCells fills each cell's parent and child records. TopologicalSort lists
 * the cells parents first, with their depth, and SetRoots takes the level-0 head of that list.
 * RecalculateBbox walks the list backwards, so each child's box is final before its parents
 * enclose it. Because SetRoots and RecalculateBbox see only what the last sort produced, the sort
 * has to run again after the records change.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "db/Library.h"
#include "foundation/Util.h"

// digits is the length before the number, where IncrementSuffix works on the name, and n advances
// once per step so the return follows the name; base "TOP", suffix "ich", n 1 gives "TOP_ich1",
// and a base ending in "_" gets no second one.
int Library::AddCellNameSuffix(const char* base, const std::string& suffix, int n, std::string& result) const
{
    result = base;
    if (result.empty() || result.back() != '_') result += '_';
    result += suffix;
    const int digits = int(result.size());
    result += std::to_string(n);
    while (cellNames.count(result)) {
        IncrementSuffix(result, digits);
        ++n;
    }
    return n;
}

// Counts each child's placements in the parent's entry: an array adds columns × rows, so a 3 × 4
// array plus one single placement of the same child give parents[id] = 13, while the parent's
// children set gets the child once; ids beyond the records are skipped, so hierarchy must be sized
// first.
void Library::CreateParentChild(int id)
{
    const Cell* cell = cells[size_t(id)];
    if (!cell || (cell->flags & Cell::kNoInstances)) return;
    const auto it = cell->layers.find(kInstanceLayerKey);
    if (it == cell->layers.end()) return;
    for (DSTNode* n = const_cast<DSTree&>(it->second.tree).Begin(); n; n = n->Next()) {
        if (!n->IsData() || !n->payload) continue;
        const SRef* instance = static_cast<const SRef*>(n->payload);
        const int child = instance->ChildId();
        if (size_t(child) >= hierarchy.size()) continue;
        int placements = 1;
        if (instance->IsArray()) {
            const auto* array = static_cast<const ARef*>(instance);
            placements = int(array->columns) * int(array->rows);
        }
        auto [entry, added] = hierarchy[size_t(child)].parents.emplace(id, placements);
        if (added) {
            hierarchy[size_t(id)].children.insert(child);
        } else {
            entry->second += placements;
        }
    }
}

void Library::CreateHCells()
{
    // Only children and parents are cleared, level and marked keep their values, and resizing
    // afterwards adds empty records for newly created cells.
    for (HCell& h : hierarchy) {
        h.children.clear();
        h.parents.clear();
    }
    hierarchy.resize(cells.size());
    for (size_t id = 0; id < cells.size(); ++id) CreateParentChild(int(id));
}

void Library::TopologicalSort(int)
{
    topologicalOrder.clear();
    maximumLevel = 0;
    std::vector<size_t> inDegree(cells.size(), 0);
    // A cell's count is its number of distinct parents and parentless cells start the list; null
    // cells keep count 0, so the walk below never pushes them.
    for (size_t id = 0; id < cells.size() && id < hierarchy.size(); ++id) {
        if (!cells[id]) continue;
        inDegree[id] = hierarchy[id].parents.size();
        if (inDegree[id] == 0) topologicalOrder.push_back(int(id));
    }
    // The list grows while it is walked, which std::list iterators survive; a child enters when
    // its last parent is processed and gets that parent's level plus one: with A over B and C and
    // B over C, C enters after B at level 2 when A is at 0, and cells on a cycle never reach zero,
    // nor anything under them.
    for (auto it = topologicalOrder.begin(); it != topologicalOrder.end(); ++it) {
        const int u = *it;
        for (int v : hierarchy[size_t(u)].children) {
            if (size_t(v) >= inDegree.size() || inDegree[size_t(v)] == 0) continue;
            if (--inDegree[size_t(v)] == 0) {
                topologicalOrder.push_back(v);
                hierarchy[size_t(v)].level = int16_t(hierarchy[size_t(u)].level + 1);
                maximumLevel = std::max<int32_t>(maximumLevel, hierarchy[size_t(v)].level);
            }
        }
    }
}

void Library::SetRoots()
{
    roots.clear();
    for (int id : topologicalOrder) {
        // Parentless cells were pushed first, so the first entry with a non-zero level ends the
        // roots.
        if (hierarchy[size_t(id)].level != 0) break;
        roots.push_back(id);
    }
}

Rect Library::CalculateBbox(const Cell* cell) const
{
    // Instance nodes contribute their stored boxes, not boxes worked out from the children, so the
    // result is only as current as those nodes, which RecalculateBbox keeps up to date.
    Rect box = cell->CalculateDirectBbox(nullptr);
    if (const auto it = cell->layers.find(kInstanceLayerKey); it != cell->layers.end()) {
        for (DSTNode* n = const_cast<DSTree&>(it->second.tree).Begin(); n; n = n->Next()) {
            if (!n->IsData()) continue;
            box.Enclose(n->x1, n->y1);
            box.Enclose(n->x2, n->y2);
        }
    }
    return box;
}

int Library::RecalculateBbox()
{
    int grew = 0;
    // Reverse order visits children before parents, so each instance box is worked out from a
    // child box already grown in this pass; cells left out of the order are not visited.
    for (auto it = topologicalOrder.rbegin(); it != topologicalOrder.rend(); ++it) {
        Cell* cell = cells[size_t(*it)];
        if (!cell) continue;
        const auto found = cell->layers.find(kInstanceLayerKey);
        if (found == cell->layers.end() || found->second.tree.count == 0) continue;
        DSTree& tree = found->second.tree;
        Rect instances;
        std::vector<std::pair<SRef*, Rect>> moved;
        for (DSTNode* n = tree.Begin(); n;) {
            if (!n->IsData() || !n->payload) {
                n = n->Next();
                continue;
            }
            SRef* instance = static_cast<SRef*>(n->payload);
            const Cell* child =
                size_t(instance->ChildId()) < cells.size() ? cells[size_t(instance->ChildId())] : nullptr;
            // Instances of missing cells or of cells without a valid box keep their node unchanged
            // and add nothing to the enclosed area.
            if (!child || !child->bbox.IsValid()) {
                n = n->Next();
                continue;
            }
            const Rect box = instance->GetBbox(child->bbox);
            instances.Enclose(box.x0, box.y0);
            instances.Enclose(box.x1, box.y1);
            // A node whose box no longer matches is taken out and put back only after the walk, so
            // the tree does not change under the iteration; Delete hands back the following node.
            if (box != Rect{n->x1, n->y1, n->x2, n->y2}) {
                moved.push_back({instance, box});
                n = tree.Delete(n);
            } else {
                n = n->Next();
            }
        }
        for (const auto& [instance, box] : moved) {
            const BoxData item{box.x0, box.y0, box.x1, box.y1, instance};
            tree.Insert(&item);
        }
        // The extent is rebuilt from the instances alone, replacing any earlier value.
        tree.extent = instances;
        // Instances of deleted or empty cells alone leave nothing to enclose.
        if (!instances.IsValid()) continue;
        const Rect before = cell->bbox;
        // The cell's box only grows: a child that shrank leaves its parent's box as it was.
        cell->bbox.Enclose(instances.x0, instances.y0);
        cell->bbox.Enclose(instances.x1, instances.y1);
        if (cell->bbox != before) grew = 1;
    }
    return grew;
}
