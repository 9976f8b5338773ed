#include "db/Library.h"

#include <cmath>

#include "foundation/GeomTypes.h"

std::string LibraryDirectoryFor(const std::string& layoutFile)
{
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
    if (cells.size() == cells.capacity()) cells.reserve(cells.capacity() ? 2 * cells.capacity() : 16);
    const int id = int(cells.size());
    Cell* cell = new Cell;
    cells.push_back(cell);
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

int Library::ClearMemory(const std::set<int>& keep)
{
    int unloaded = 0;
    for (size_t id = 0; id < cells.size(); ++id) {
        Cell* cell = cells[id];
        if (!cell || keep.count(int(id)) || !cell->bbox.IsValid() || !Loaded(cell) || (cell->flags & Cell::kModified))
            continue;
        cell->RemoveLayers();
        ++unloaded;
    }
    return unloaded;
}
