/*
 * Keeps the library bookkeeping that needs no data file: directory naming, the cell and text
 * tables, the database unit and the memory budget for loaded cells. Cells and the texts table
 * point to keys of the ordered name maps, and those keys stay in place as the maps grow. MakeRoom,
 * Need and ClearMemory share loadedEstimate, useClock and the cells' modified marks. Unmodified
 * cells are the only ones they release.
 */
#include "db/Library.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "foundation/GeomTypes.h"
#include "foundation/Log.h"

std::string LibraryDirectoryFor(const std::string& layoutFile)
{
    // The directory part and the last extension go and ".db" is added: "/x/chip.v2.gds" gives
    // "chip.v2.db", while ".gds", whose only dot leads, gives ".gds.db".
    const size_t slash = layoutFile.find_last_of('/');
    std::string base = slash == std::string::npos ? layoutFile : layoutFile.substr(slash + 1);
    const size_t dot = base.find_last_of('.');
    if (dot != std::string::npos && dot > 0) base.resize(dot);
    return base + ".db";
}

Library::Library(const std::string& directory, int isCompressed) : path(directory), compressed(isCompressed)
{
    cells.reserve(10000);
    dbuPerNanometre = AccurateDouble(1e-9 / databaseUnit);
}

Library::~Library()
{
    data.Close();
    for (Cell* cell : cells) delete cell;
    cells.clear();
    for (GdsCell* structure : structures) delete structure;
}

int Library::CellId(const std::string& cellName) const
{
    const auto it = cellNames.find(cellName);
    return it == cellNames.end() ? -1 : it->second;
}

int Library::CreateCell(const char* cellName)
{
    // Capacity doubles explicitly, from 16 when none is reserved.
    if (cells.size() == cells.capacity()) cells.reserve(cells.capacity() ? 2 * cells.capacity() : 16);
    const int id = int(cells.size());
    Cell* cell = new Cell;
    cells.push_back(cell);
    // The name points to the map's key, which does not move; an existing name is not replaced, so
    // this cell shares the key of the earlier id.
    cell->name = &cellNames.emplace(cellName, id).first->first;
    return id;
}

int Library::CreateUnnamedCell()
{
    if (cells.size() == cells.capacity()) cells.reserve(cells.capacity() ? 2 * cells.capacity() : 16);
    cells.push_back(new Cell);
    return int(cells.size()) - 1;
}

void Library::NameCell(int id, const std::string& cellName)
{
    cells[size_t(id)]->name = &cellNames.emplace(cellName, id).first->first;
}

int Library::TextIndex(const std::string& text)
{
    // A new string gets the table's size as index and the table stores a pointer to the map's key;
    // only a new string marks the texts modified.
    const auto [it, added] = textStrings.emplace(text, int(texts.size()));
    if (added) {
        texts.push_back(&it->first);
        flags |= kTextsModified;
    }
    return it->second;
}

const std::string& Library::TextOf(int index) const
{
    static const std::string none;
    return index >= 0 && size_t(index) < texts.size() ? *texts[size_t(index)] : none;
}

bool Library::ChangeUnit(double u)
{
    // u is in nanometres: 0.5 gives 2 units per nanometre and a unit of 5e-10 m. Every derived
    // value is checked before any is stored, so a u whose reciprocal overflows changes nothing.
    if (!std::isfinite(u) || u <= 0) return false;
    const double perNanometre = AccurateDouble(1 / u);
    if (!std::isfinite(perNanometre) || perNanometre <= 0) return false;
    const double unit = 1e-9 / perNanometre;
    if (!std::isfinite(unit) || unit <= 0) return false;
    dbuPerNanometre = perNanometre;
    databaseUnit = unit;
    flags |= kInfoModified;
    return true;
}

size_t Library::DefaultMemoryBudget()
{
    constexpr size_t kMost = size_t(2) << 30;
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    // sysconf reports failure as -1, and then the 2 GB ceiling holds; 16 GB of memory gives min(2
    // GB, 4 GB) = 2 GB, while 4 GB gives 1 GB.
    if (pages <= 0 || pageSize <= 0) return kMost;
    return std::min(kMost, size_t(pages) * size_t(pageSize) / 4);
}

size_t Library::Footprint(const Cell* cell, bool indexed)
{
    // Loaded cells of the generated hierarchies take 9-10 times their
    // record's bytes, 20-22 times once indexed.
    const size_t record = cell->endOffset > cell->dataOffset ? size_t(cell->endOffset - cell->dataOffset) : 0;
    // A 1 MB record counts 22 MB indexed and 10 MB not; a record with no extent counts only the
    // Cell object.
    return record * (indexed ? 22 : 10) + sizeof(Cell);
}

int Library::MakeRoom(const Cell* next, const std::vector<const Cell*>& keep)
{
    if (memoryBudget == 0) return 0;
    // next is counted as indexed, the larger figure, however it will be read.
    const size_t need = Footprint(next, true);
    if (loadedEstimate + need <= memoryBudget) return 0;
    // The running sum only grows between scans (cells unloaded elsewhere
    // are not subtracted): count again before releasing anything.
    std::vector<Cell*> candidates;
    loadedEstimate = 0;
    for (size_t id = 0; id < cells.size(); ++id) {
        Cell* cell = cells[id];
        if (!cell || !Loaded(cell)) continue;
        loadedEstimate += Footprint(cell, cell->Indexed());
        if (cell == next || (cell->flags & Cell::kModified) || openCells.count(int(id)) ||
            std::find(keep.begin(), keep.end(), cell) != keep.end())
            continue;
        candidates.push_back(cell);
    }
    if (loadedEstimate + need <= memoryBudget) return 0;
    std::sort(candidates.begin(), candidates.end(),
              [](const Cell* a, const Cell* b) { return a->lastUse < b->lastUse; });
    // Releasing down to three quarters leaves room for further reads before the next scan: budget
    // 1000 MB, loaded 980 MB and need 50 MB release the oldest cells until loaded plus 50 is at
    // most 750 MB, or until the candidates run out.
    const size_t target = memoryBudget / 4 * 3;
    int released = 0;
    for (Cell* cell : candidates) {
        if (loadedEstimate + need <= target) break;
        // min keeps the unsigned sum from wrapping below zero.
        loadedEstimate -= std::min(loadedEstimate, Footprint(cell, cell->Indexed()));
        cell->RemoveLayers();
        ++released;
    }
    if (released > 0 && !budgetReached) {
        budgetReached = true;
        Log("Memory budget of %zu MB reached: least recently used cells are released and read again when needed\n",
            memoryBudget >> 20);
    }
    return released;
}

void Library::Need(Cell* cell, const std::vector<const Cell*>& keep)
{
    // A loaded cell only gets a new use stamp; otherwise room is made with this cell and keep
    // protected, and the cell is read without index.
    if (Loaded(cell)) {
        Touch(cell);
        return;
    }
    MakeRoom(cell, keep);
    ReadCell(cell, false);
}

int Library::ClearMemory(const std::set<int>& keep)
{
    int unloaded = 0;
    for (size_t id = 0; id < cells.size(); ++id) {
        Cell* cell = cells[id];
        // Cells without a valid box stay, as do modified and kept ones; loadedEstimate is not
        // lowered here, and the next MakeRoom scan counts it afresh.
        if (!cell || keep.count(int(id)) || !cell->bbox.IsValid() || !Loaded(cell) || (cell->flags & Cell::kModified))
            continue;
        cell->RemoveLayers();
        ++unloaded;
    }
    return unloaded;
}
