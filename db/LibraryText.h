#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "db/Library.h"

// The library as text: what "tarvex-batch dump" and "stats" print, kept
// beside the database so that tests of every reader can compare a converted
// library with expected text.
namespace LibraryText {

// "L/D" of a layer key.
std::string LayerName(int key);
// The cell's name, "#id" for a cell without one or an id out of range.
std::string CellName(const Library& lib, int id);

// Everything stored, canonically: header, hierarchy levels, then per cell
// its box, shapes per layer with their locations, texts and placements
// (sorted). Reads every cell; each is released again.
void Dump(Library& lib, FILE* out);
// The cells' flattened union per layer (non-zero winding): polygon count,
// area in DBU² and box; then the texts of every level, each placement
// counted.
void Stats(Library& lib, const std::vector<int>& ids, FILE* out);
// Texts of the cell flattened through all levels, each placement counted.
long long FlatTexts(Library& lib, int id);

}  // namespace LibraryText
