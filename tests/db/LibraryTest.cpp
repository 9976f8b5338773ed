#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "db/Library.h"
#include "gds/GDSIn.h"
#include "gds/GdsBytes.h"
#include "support/LibraryTestSupport.h"
#include "support/TestSupport.h"

// Only a finite unit above zero that gives a usable scale changes the
// library; anything else leaves every field as it was.
TEST(Library, ChangeUnit)
{
    Library lib;
    EXPECT_TRUE(lib.ChangeUnit(2.0));
    EXPECT_EQ(lib.dbuPerNanometre, 0.5);
    EXPECT_DOUBLE_EQ(lib.databaseUnit, 2e-9);
    EXPECT_TRUE(lib.flags & Library::kInfoModified);

    lib.flags = 0;
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    for (double bad : {0.0, -1.0, nan, inf, -inf, 1e-320}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(lib.ChangeUnit(bad));
        EXPECT_EQ(lib.dbuPerNanometre, 0.5);
        EXPECT_DOUBLE_EQ(lib.databaseUnit, 2e-9);
        EXPECT_EQ(lib.flags, 0u);
    }
}

// Clearing memory unloads the loaded, unmodified cells that no window has
// open; they read back as before on their next use.
TEST(Library, ClearMemoryKeepsOpenAndModifiedCells)
{
    Gds in;
    in.Begin();
    for (const char* name : {"A", "B", "C", "D"}) in.Structure(name).Box(1, 0, 0, 10, 10).EndStr();
    in.Structure("TOP").Sref("A", 0, 0).Sref("B", 0, 0).Sref("C", 0, 0).Sref("D", 0, 0).EndStr().End();
    TempDir dir;
    WriteWholeFile(dir.File("in.gds"), in.bytes);
    Logged([&] { delete GDSIn::Convert(dir.File("in.gds"), dir.File("lib")); });
    auto lib = Reopen(dir.File("lib"));
    for (Cell* c : lib->cells) lib->ReadCell(c, true);
    auto cell = [&](const char* name) { return lib->cells[size_t(lib->CellId(name))]; };
    cell("B")->flags |= Cell::kModified;
    const std::string before = Flat(*lib, "TOP");

    EXPECT_EQ(lib->ClearMemory({lib->CellId("TOP"), lib->CellId("C")}), 2);
    EXPECT_TRUE(Library::Loaded(cell("TOP")));
    EXPECT_FALSE(Library::Loaded(cell("A")));
    EXPECT_TRUE(Library::Loaded(cell("B"))) << "modified: only in memory";
    EXPECT_TRUE(Library::Loaded(cell("C"))) << "open in another window";
    EXPECT_FALSE(Library::Loaded(cell("D")));
    EXPECT_EQ(Flat(*lib, "TOP"), before);
}

// Past the budget, a load releases the least recently used cells, never a
// modified one, one open in a window, one the caller keeps or the one
// about to be read; the first release is logged, once; what is flattened
// under a budget equals the unlimited result.
TEST(Library, MemoryBudgetReleasesLeastRecentlyUsed)
{
    Gds in;
    in.Begin();
    const std::vector<std::string> names{"A", "B", "C", "D", "E", "F"};
    for (size_t k = 0; k < names.size(); ++k) {
        in.Structure(names[k].c_str());
        for (int i = 0; i < 40; ++i) in.Box(int(k) + 1, i * 20, 0, i * 20 + 10 + int(k), 10 + i);
        in.EndStr();
    }
    in.Structure("TOP");
    for (size_t k = 0; k < names.size(); ++k) in.Sref(names[k].c_str(), 0, int(k) * 100);
    in.EndStr().End();
    TempDir dir;
    WriteWholeFile(dir.File("in.gds"), in.bytes);
    Logged([&] { delete GDSIn::Convert(dir.File("in.gds"), dir.File("lib")); });
    auto lib = Reopen(dir.File("lib"));
    const std::string unlimited = Flat(*lib, "TOP");  // every cell now loaded
    auto cell = [&](const std::string& name) { return lib->cells[size_t(lib->CellId(name))]; };
    auto loaded = [&] {
        std::string which;
        for (const std::string& name : names) which += Library::Loaded(cell(name)) ? name : "";
        return which;
    };

    // Room for about four of the six: the oldest go, A (used last) stays.
    lib->Touch(cell("A"));
    lib->memoryBudget = 4 * Library::Footprint(cell("A"), false);
    std::string log = Logged([&] { EXPECT_GE(lib->MakeRoom(cell("TOP")), 3); });
    EXPECT_NE(loaded().find('A'), std::string::npos) << loaded();
    EXPECT_LE(loaded().size(), 3u) << loaded();
    EXPECT_NE(log.find("Memory budget of 0 MB reached"), std::string::npos) << log;

    // Room for none: only the modified, open and kept ones stay.
    for (const std::string& name : names)
        if (!Library::Loaded(cell(name))) lib->ReadCell(cell(name), false);
    cell("B")->flags |= Cell::kModified;
    lib->openCells = {lib->CellId("C")};
    lib->memoryBudget = 1;
    log = Logged([&] { EXPECT_EQ(lib->MakeRoom(cell("TOP"), {cell("D")}), 3); });
    EXPECT_EQ(loaded(), "BCD");
    EXPECT_TRUE(Library::Loaded(cell("TOP"))) << "the cell about to be read stays";
    EXPECT_EQ(log.find("Memory budget"), std::string::npos) << "logged once: " << log;

    // Flattening under the budget reads cells again as it needs them: the
    // same polygons, and the second release says nothing.
    std::string again;
    Logged([&] { again = Flat(*lib, "TOP"); });
    EXPECT_EQ(again, unlimited);
    EXPECT_TRUE(Library::Loaded(cell("B")) && Library::Loaded(cell("C")));
    lib->memoryBudget = 0;
    EXPECT_EQ(lib->MakeRoom(cell("A")), 0) << "no budget: nothing released";
}
