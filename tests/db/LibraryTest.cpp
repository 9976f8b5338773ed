#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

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
