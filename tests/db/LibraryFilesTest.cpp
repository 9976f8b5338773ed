/*
 * Checks that the library's summary files (binary info, names, texts and parents, and info.gz when
 * compressed) are written and read back correctly. Fill builds a fixed three-cell library with one
 * deleted cell, and GoldenInfo spells out the exact info bytes expected from it. Further tests
 * truncate or corrupt those bytes and expect each read to fail with a named error. Writes go
 * through a temporary file, so a failed write leaves the old file in place. The last test lists
 * and removes library files by name only.
 */
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

#include "db/Library.h"
#include "foundation/Error.h"
#include "support/TestSupport.h"

namespace {

// Little-endian bytes, as the info file holds them.
struct Bytes {
    std::string s;
    // Put copies the first n bytes of the value's memory, so U16 of an unsigned keeps its low two
    // bytes on a little-endian host.
    Bytes& U16(unsigned v) { return Put(&v, 2); }
    Bytes& U32(uint32_t v) { return Put(&v, 4); }
    Bytes& F64(double v) { return Put(&v, 8); }
    // Stands in for a whole cell record: 4 box words, a 2-byte file number and 3 offset words, 30
    // bytes.
    Bytes& Zero(int n)
    {
        s.append(size_t(n), '\0');
        return *this;
    }
    Bytes& Put(const void* p, int n)
    {
        s.append(static_cast<const char*>(p), size_t(n));
        return *this;
    }
};

// Three cells: 0 the root placing 2, 1 deleted, 2 a leaf.
void Fill(Library& lib)
{
    lib.gdsVersion = 600;
    lib.lastDataFile = 1;
    lib.maximumLevel = 1;
    lib.roots = {0};
    // Key 5 * 256 + 200 is 1480; only keys stored in the info file come back from it.
    for (uint32_t key : {uint32_t(5 * 256 + 200), 256u, uint32_t(0x20000)}) {
        LayerDef def;
        def.key = key;
        lib.layerDefs.insert(def);
    }
    lib.CreateCell("TOP");
    lib.CreateCell("GONE");
    lib.CreateCell("LEAF");
    Cell* top = lib.cells[0];
    top->bbox = Rect{0, 0, 100, 50};
    top->dataFile = 1;
    top->dataOffset = 0;
    top->instanceOffset = 40;
    top->endOffset = 60;
    // Leaves a null slot, which WriteInfo writes as a zeroed record and reports as an empty cell.
    delete lib.cells[1];
    lib.cells[1] = nullptr;
    Cell* leaf = lib.cells[2];
    leaf->bbox = Rect{1, 2, 3, 4};
    leaf->dataFile = 1;
    leaf->dataOffset = 60;
    leaf->endOffset = 80;
    // Gives the leaf one parent, cell 0, for the parents file.
    lib.hierarchy.resize(3);
    lib.hierarchy[2].parents[0] = 4;
}

std::string GoldenInfo()
{
    Bytes b;
    // The first 16 bytes (U16, F64, U16, U32) form the header; the root count and root id take the
    // next 8.
    b.U16(600).F64(1e-9).U16(1).U32(1).U32(1).U32(0);  // header, one root: cell 0
    b.U32(2).U32(256).U32(5 * 256 + 200);              // the stored keys; 0x20000 is a polygon-file layer
    b.U32(3);
    b.U32(0).U32(0).U32(100).U32(50).U16(1).U32(0).U32(40).U32(60);
    b.Zero(30);  // the deleted cell
    // The leaf's all-ones instance offset goes with it reading back flagged kNoInstances.
    b.U32(1).U32(2).U32(3).U32(4).U16(1).U32(60).U32(0xffffffffu).U32(80);
    return b.s;
}

}  // namespace

TEST(LibraryFiles, InfoBytesAndReadingBack)
{
    TempDir dir;
    Library lib(dir.Path());
    Fill(lib);
    // The single deleted cell triggers the empty-cell warning.
    EXPECT_EQ(Logged([&] { lib.WriteInfo(); }), "Warning: 1 empty cells exist\n");
    EXPECT_EQ(ReadWholeFile(dir.File("info")), GoldenInfo());
    EXPECT_TRUE(lib.flags & Library::kInfoPresent);
    // The temporary file is gone once the write succeeds.
    EXPECT_FALSE(std::filesystem::exists(dir.File("info.tmp")));

    Library back(dir.Path());
    EXPECT_EQ(Logged([&] { back.ReadInfo(); }), "DB unit=1.000000e-09 meter, ncell=3\n");
    ASSERT_EQ(back.cells.size(), 3u);
    EXPECT_EQ(back.gdsVersion, 600);
    EXPECT_EQ(back.roots, std::vector<int>{0});
    // Only the two stored keys return; 0x20000 is not among them.
    EXPECT_EQ(back.layerDefs.size(), 2u);
    // The set's last element is the largest key, 1480.
    EXPECT_EQ(back.layerDefs.rbegin()->key, 5u * 256 + 200);
    EXPECT_EQ(back.cells[0]->flags & Cell::kNoInstances, 0);
    EXPECT_EQ(back.cells[2]->flags & Cell::kNoInstances, Cell::kNoInstances) << "a leaf";
    EXPECT_FALSE(back.cells[1]->bbox.IsValid());
    EXPECT_EQ(back.cells[2]->endOffset, 80);
    // A unit of 1e-9 meter gives one database unit per nanometre.
    EXPECT_EQ(back.dbuPerNanometre, 1.0);
}

TEST(LibraryFiles, NamesTextsAndParents)
{
    TempDir dir;
    Library lib(dir.Path());
    Fill(lib);
    lib.name = "chip";
    // A 5000-character name checks that long lines are written and read whole.
    const std::string longName(5000, 'n');
    lib.cellNames.erase("LEAF");
    lib.cells[2]->name = &lib.cellNames.emplace(longName, 2).first->first;
    lib.TextIndex("VDD");
    lib.TextIndex("two\nlines");
    lib.WriteNames();
    lib.WriteTexts();
    lib.WriteParents();
    // Library name first, then one line per cell, with the deleted cell written as "empty".
    EXPECT_EQ(ReadWholeFile(dir.File("names")), "chip\nTOP\nempty\n" + longName + "\n");
    // Text count first; a newline inside a text is written as a space.
    EXPECT_EQ(ReadWholeFile(dir.File("texts")), "2\nVDD\ntwo lines\n");
    // Each cell with parents is followed by its parent count, then its parents' names on indented
    // lines.
    EXPECT_EQ(ReadWholeFile(dir.File("parents")), longName + " 1\n  TOP\n");
    // Writing the texts clears the modified flag.
    EXPECT_FALSE(lib.flags & Library::kTextsModified);

    lib.WriteInfo();
    Library back(dir.Path());
    back.ReadInfo();
    back.ReadNames();
    back.ReadTexts();
    EXPECT_EQ(back.name, "chip");
    EXPECT_EQ(back.CellId(longName), 2) << "a long name reads back";
    EXPECT_EQ(*back.cells[0]->name, "TOP");
    EXPECT_EQ(back.TextOf(1), "two lines");

    std::filesystem::remove(dir.File("texts"));
    Library noTexts(dir.Path());
    noTexts.ReadInfo();
    noTexts.ReadNames();
    noTexts.ReadTexts();
    // A missing texts file is no error and leaves the texts empty.
    EXPECT_TRUE(noTexts.texts.empty());
}

TEST(LibraryFiles, CompressedInfoOpensByItsGzipName)
{
    TempDir dir;
    // The second argument makes this library write compressed files.
    Library lib(dir.Path(), 1);
    Fill(lib);
    Logged([&] { lib.WriteInfo(); });
    ASSERT_TRUE(std::filesystem::exists(dir.File("info.gz")));
    gzFile f = gzopen(dir.File("info.gz").c_str(), "rb");
    char buf[4096];
    const int n = gzread(f, buf, sizeof buf);
    gzclose(f);
    // Decompressed, the file holds exactly the golden bytes.
    EXPECT_EQ(std::string(buf, size_t(n)), GoldenInfo());
    Library back(dir.Path());  // not marked compressed: finds info.gz after info is missing
    Logged([&] { back.ReadInfo(); });
    EXPECT_TRUE(back.compressed);
    EXPECT_EQ(back.cells.size(), 3u);
}

TEST(LibraryFiles, DamagedInfoEndsInTheNamedError)
{
    const std::string golden = GoldenInfo();
    TempDir dir;
    // Tries every proper prefix of the golden bytes, including the empty one.
    for (size_t cut = 0; cut < golden.size(); ++cut) {
        WriteWholeFile(dir.File("info"), golden.substr(0, cut));
        // Thresholds follow the layout: 16 header bytes, 8 more through the root (24), then 4 + 2
        // * 4 for the keys (36); anything shorter in the cell records fails on cell info.
        const char* expected = cut < 16   ? "Insufficient info"
                               : cut < 24 ? "Insufficient root info"
                               : cut < 36 ? "Insufficient layer info"
                                          : "Insufficient cell info";
        SCOPED_TRACE(cut);
        Library lib(dir.Path());
        Logged([&] { ExpectError([&] { lib.ReadInfo(); }, expected, "LIBIN"); });
    }
    // The cases are a zero unit, a NaN unit, a root count of 0, a root id of 7 in a one-cell
    // library, and a cell count of 0xffffffff with no records following.
    const struct {
        std::string bytes;
        const char* message;
    } hostile[] = {
        {Bytes().U16(0).F64(0.0).U16(1).U32(0).s, "Insufficient info"},
        {Bytes().U16(0).F64(std::nan("")).U16(1).U32(0).s, "Insufficient info"},
        {Bytes().U16(0).F64(1e-9).U16(1).U32(0).U32(0).s, "Insufficient root info"},
        {Bytes().U16(0).F64(1e-9).U16(1).U32(0).U32(1).U32(7).U32(0).U32(1).Zero(30).s, "Cell id invalid"},
        {Bytes().U16(0).F64(1e-9).U16(1).U32(0).U32(1).U32(0).U32(0).U32(0xffffffffu).s, "Insufficient cell info"},
    };
    for (const auto& h : hostile) {
        SCOPED_TRACE(h.message);
        WriteWholeFile(dir.File("info"), h.bytes);
        Library lib(dir.Path());
        Logged([&] { ExpectError([&] { lib.ReadInfo(); }, h.message, "LIBIN"); });
    }
    std::filesystem::remove(dir.File("info"));
    // Has no info file at all to open.
    Library none(dir.Path());
    // Messages name the library's files by their whole path.
    ExpectError([&] { none.ReadInfo(); }, ("Cannot open file " + dir.File("info")).c_str(), "LIBIN");
    Library noNames(dir.Path());
    ExpectError([&] { noNames.ReadNames(); }, ("Cannot open file " + dir.File("names")).c_str(), "LIBIN");

    // One cell name for three cells.
    WriteWholeFile(dir.File("names"), "chip\nTOP\n");
    Library short3(dir.Path());
    for (int k = 0; k < 3; ++k) short3.cells.push_back(new Cell);
    ExpectError([&] { short3.ReadNames(); }, "Insufficient cell names", "LIBIN");
    // Declares 3 texts but holds only two.
    WriteWholeFile(dir.File("texts"), "3\nA\nB\n");
    Library texts(dir.Path());
    ExpectError([&] { texts.ReadTexts(); }, "Insufficient texts", "LIBIN");
}

// Regression: summary files were rewritten in place, so a failed write lost
// the library.
TEST(LibraryFiles, AFailedWriteKeepsTheOldFile)
{
    TempDir dir;
    Library lib(dir.Path());
    Fill(lib);
    Logged([&] { lib.WriteInfo(); });
    const std::string before = ReadWholeFile(dir.File("info"));
    lib.cells[0]->bbox = Rect{0, 0, 999, 999};
    // The temporary file leads to a full device: every write fails.
    ASSERT_EQ(symlink("/dev/full", dir.File("info.tmp").c_str()), 0);
    // The error names the final file, not the temporary one.
    Logged([&] { ExpectError([&] { lib.WriteInfo(); }, ("Cannot write file " + dir.File("info")).c_str(), "LIBOUT"); });
    // The earlier contents survive the failed write.
    EXPECT_EQ(ReadWholeFile(dir.File("info")), before);
    // A temporary name that cannot be opened at all.
    std::filesystem::create_directory(dir.File("names.tmp"));
    ExpectError([&] { lib.WriteNames(); }, ("Cannot open file " + dir.File("names")).c_str(), "LIBOUT");
}

TEST(LibraryFiles, NamesAndTextsMissingLines)
{
    TempDir dir;
    const std::string names = "chip\nA\nB\nC\n";
    // Keeps the first 0 to 3 lines; an empty file fails on the library name, and any shorter cell
    // list fails on cell names.
    for (size_t lines = 0; lines < 4; ++lines) {
        SCOPED_TRACE(lines);
        size_t cut = 0;
        for (size_t k = 0; k < lines; ++k) cut = names.find('\n', cut) + 1;
        WriteWholeFile(dir.File("names"), names.substr(0, cut));
        Library lib(dir.Path());
        for (int k = 0; k < 3; ++k) lib.cells.push_back(new Cell);
        ExpectError([&] { lib.ReadNames(); }, lines == 0 ? "Insufficient names" : "Insufficient cell names", "LIBIN");
    }
    const std::string texts = "2\nVDD\nGND\n";
    // The cuts give an empty file, the count alone, and the count with one of its two texts.
    for (const size_t cut : {size_t(0), size_t(2), size_t(6)}) {
        SCOPED_TRACE(cut);
        WriteWholeFile(dir.File("texts"), texts.substr(0, cut));
        Library lib(dir.Path());
        ExpectError([&] { lib.ReadTexts(); }, "Insufficient texts", "LIBIN");
    }
}

// Only the library's own files are listed and removed; the rest of the
// directory stays.
TEST(LibraryFiles, ListedAndRemovedByName)
{
    TempDir dir;
    // Only info, info.gz, names, texts, parents and "db" plus digits (optionally .gz) belong to
    // the library; the other names must survive.
    for (const char* file : {"info", "info.gz", "names", "texts", "parents", "db1", "db12", "db3.gz", "db", "dbx",
                             "db1.txt", "notes", "info.tmp", "db.gz"})
        WriteWholeFile(dir.File(file), "x");
    // The list comes back sorted by name.
    EXPECT_EQ(LibraryFilesIn(dir.Path()),
              (std::vector<std::string>{"db1", "db12", "db3.gz", "info", "info.gz", "names", "parents", "texts"}));
    RemoveLibraryFiles(dir.Path());
    EXPECT_TRUE(LibraryFilesIn(dir.Path()).empty());
    for (const char* file : {"db", "dbx", "db1.txt", "notes", "info.tmp", "db.gz"})
        EXPECT_EQ(ReadWholeFile(dir.File(file)), "x") << file;
    // A directory that does not exist gives an empty list.
    EXPECT_TRUE(LibraryFilesIn(dir.File("missing")).empty());
}
