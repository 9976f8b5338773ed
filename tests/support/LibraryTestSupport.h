#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "db/Library.h"
#include "db/LibraryText.h"
#include "support/TestSupport.h"

// The library written to the directory, reopened as a user would.
inline std::unique_ptr<Library> Reopen(const std::string& path)
{
    std::unique_ptr<Library> lib;
    Logged([&] { lib = Library::Open(path); });
    return lib;
}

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

// Every polygon under the named cell as one line per ring, per layer key.
inline std::string Flat(Library& lib, const std::string& cell)
{
    LayerList out;
    lib.Flatten(lib.cells[size_t(lib.CellId(cell))], Rect{-1000000, -1000000, 1000000, 1000000}, Trans(), {}, out, 1);
    std::string text;
    for (auto& [key, rings] : out) text += std::to_string(key) + ":\n" + rings.Text();
    out.ClearAll();
    return text;
}

// Per layer of the flattened cell, the union of its polygons as canonical
// text: equal when the same area is covered, however it is cut.
inline std::string Covered(Library& lib, const std::string& cell)
{
    LayerList flat;
    lib.Flatten(lib.cells[size_t(lib.CellId(cell))], Rect{-10000000, -10000000, 10000000, 10000000}, Trans(), {}, flat,
                1);
    std::string text;
    for (auto& [key, rings] : flat) {
        PointList merged;
        rings.Boolean(&merged, 0, 0);
        text += std::to_string(key) + ":\n" + merged.Text();
        merged.Clear();
    }
    flat.ClearAll();
    return text;
}

// The placements the named cell's record holds, read back from its data
// file; single placements with the array fields of one element.
inline std::vector<ARef> Placements(Library& lib, const std::string& name)
{
    Cell* cell = lib.cells[size_t(lib.CellId(name))];
    lib.ReadCellH(cell);
    std::vector<ARef> out;
    const auto it = cell->layers.find(kInstanceLayerKey);
    if (it == cell->layers.end()) return out;
    for (DSTNode* n = it->second.tree.Begin(); n; n = n->Next()) {
        if (!n->IsData() || !n->payload) continue;
        out.push_back(ARef::Of(*static_cast<const SRef*>(n->payload)));
    }
    return out;
}

// The library's canonical dump, as "tarvex-batch dump" prints it.
inline std::string DumpText(Library& lib)
{
    char* buffer = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&buffer, &size);
    LibraryText::Dump(lib, out);
    std::fclose(out);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

#ifdef TARVEX_TEST_DATA
// Compares text with the expected file under tests/data; on a mismatch the
// text is written beside it as NAME.actual, to diff or to take over.
inline void ExpectTextFile(const std::string& name, const std::string& text)
{
    const std::string expected = std::string(TARVEX_TEST_DATA) + "/" + name;
    if (ReadWholeFile(expected) == text) return;
    WriteWholeFile(expected + ".actual", text);
    ADD_FAILURE() << name << " differs: the text is in " << expected << ".actual";
}
#endif
