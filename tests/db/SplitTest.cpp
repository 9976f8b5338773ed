#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "db/Library.h"
#include "gds/GDSIn.h"
#include "gds/GdsBytes.h"
#include "support/LibraryTestSupport.h"
#include "support/TestSupport.h"

namespace {

std::unique_ptr<Library> FromGds(TempDir& dir, const std::string& bytes)
{
    WriteWholeFile(dir.File("in.gds"), bytes);
    std::unique_ptr<Library> lib;
    Logged([&] { lib.reset(GDSIn::Convert(dir.File("in.gds"), dir.File("lib"))); });
    return lib;
}

std::vector<std::string> Names(const Library& lib)
{
    std::vector<std::string> names;
    for (const Cell* c : lib.cells) names.push_back(*c->name);
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// Cells wider than the split size become tiles on a 100 nm grid: geometry
// on every layer (above 255 too) goes into the tiles, cut where it crosses
// a tile border; texts stay; empty tiles make no cell and use no number.
// The library reopens with the same covered area, and a second run finds
// nothing to do.
TEST(Split, LargeCellsBecomeTiles)
{
    Gds in;
    in.Begin().Structure("BIG").Box(1, 0, 0, 250000, 1000).Box(300, 0, 79000, 1000, 80000);
    in.Rec(GdsRecord::Text, 0).I16(GdsRecord::Layer, {2}).I16(GdsRecord::TextType, {0}).Xy({5, 5});
    in.Str(GdsRecord::String, "T").Rec(GdsRecord::EndEl, 0).EndStr();
    in.Structure("SMALL").Box(1, 0, 0, 100500, 10000).EndStr();  // within the 1 um margin
    in.Structure("TRAIL_").Box(1, 0, 0, 1000, 1000).Box(1, 249000, 0, 250000, 1000).EndStr();
    in.Structure("TOP").Sref("BIG", 0, 0).Sref("SMALL", 0, 200000).Sref("TRAIL_", 0, 400000).EndStr().End();
    TempDir dir;
    auto lib = FromGds(dir, in.bytes);
    const std::string before = Covered(*lib, "TOP");
    for (Cell* c : lib->cells) c->RemoveLayers();

    int created = 0;
    Logged([&] { created = lib->SplitNWrite(100000); });
    EXPECT_EQ(created, 5);
    EXPECT_TRUE(lib->flags & Library::kInfoModified);
    Logged([&] {
        lib->WriteInfo();
        lib->WriteNames();
    });

    auto reopened = Reopen(dir.File("lib"));
    EXPECT_EQ(Names(*reopened), (std::vector<std::string>{"BIG", "BIG_ich0", "BIG_ich1", "BIG_ich2", "SMALL", "TOP",
                                                          "TRAIL_", "TRAIL_ich0", "TRAIL_ich1"}));
    // 250 um in 3 columns: ceil(250000 / 3) = 83334, up to the grid 83400.
    const Rect& first = reopened->cells[size_t(reopened->CellId("BIG_ich0"))]->bbox;
    EXPECT_EQ(first.x1, 83400);
    EXPECT_EQ(first.y1, 80000);  // the layer-300 box went into the first tile
    EXPECT_EQ(Covered(*reopened, "TOP"), before);
    Cell* big = reopened->cells[size_t(reopened->CellId("BIG"))];
    big->RemoveLayers();
    reopened->ReadCell(big, false);
    EXPECT_TRUE(big->compact.empty());
    ASSERT_NE(big->texts.head, nullptr);
    EXPECT_EQ(reopened->TextOf(static_cast<const Text*>(big->texts.head->data)->index), "T");
    big->RemoveLayers();

    int again = -1;
    Logged([&] { again = reopened->SplitNWrite(100000); });
    EXPECT_EQ(again, 0);
}

// With units of 1 um the 100 nm grid is below one unit: the grid is one
// unit instead of zero, and cutting still works.
TEST(Split, CoarseUnits)
{
    Gds in;
    in.I16(GdsRecord::Header, {600}).Rec(GdsRecord::BgnLib, 2, std::string(24, '\0'));
    in.Str(GdsRecord::LibName, "L").Real(GdsRecord::Units, {1, 1e-6});
    in.Structure("BIG").Box(1, 0, 0, 250, 80).EndStr().End();
    TempDir dir;
    auto lib = FromGds(dir, in.bytes);
    const std::string before = Covered(*lib, "BIG");
    int created = 0;
    Logged([&] { created = lib->SplitNWrite(100); });
    EXPECT_EQ(created, 3);
    EXPECT_EQ(lib->cells[size_t(lib->CellId("BIG_ich0"))]->bbox.x1, 84);
    EXPECT_EQ(Covered(*lib, "BIG"), before);
}
