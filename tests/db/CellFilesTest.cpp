/*
 * Tests how a Library writes cells into numbered data files and reads them back. The Fixture
 * builds a three-cell library in a temporary directory, and WriteAll stores it with RewriteCells.
 * Tests then check the raw record bytes and reload the data through a second Library over the same
 * directory, using WriteInfo and ReadInfo. Other tests cut or corrupt records and expect LIBIN
 * errors from ReadCell, and check appending, rollover into a new file, compressed files and failed
 * writes. Dump renders a cell's compact layers, texts and sorted instances as text, so two
 * libraries can be compared regardless of how each was built.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>

#include "db/Library.h"
#include "foundation/Error.h"
#include "foundation/Log.h"
#include "support/TestSupport.h"

namespace {

// A library of three cells: 0 a parent with geometry, texts and instances
// of cells 1 and 2; 1 a box; 2 empty (its instances are skipped on reading).
struct Fixture {
    TempDir dir;
    // Declared after dir so that dir is constructed first; the library is opened on that
    // directory's path.
    Library lib{dir.Path()};

    Fixture()
    {
        lib.CreateCell("TOP");
        lib.CreateCell("BOX");
        lib.CreateCell("EMPTY");
        // Plain writes then go to db1, which RecordBytes asserts; a compressed library instead
        // starts at the next number, db2.gz.
        lib.lastDataFile = 1;
        Cell* top = lib.cells[0];
        CPgonNode* node;
        // The key packs two numbers as high * 256 + low; here 1 and 2, which RecordBytes reads as
        // "Layer 1/2".
        top->AddPolygonPure(Rect{0, 0, 10, 10}, 1 * 256 + 2, node);
        // A second placement at (100,0) of the same stored shape, so one shape carries two
        // locations.
        node->locations.Append(node, 100, 0);
        top->AddPolygonPure(Rect{0, 0, 30, 10}, 300 * 256 + 200, node);  // layer 300 reads back signed
        DNode* t = new DNode;
        t->next = nullptr;
        // The last field is a text index; 0 refers to the first string registered, such as "VDD"
        // in WriteThenReadBack.
        t->data = new Text{5, 6, 7 * 256 + 1, 0};
        top->texts.PushBack(t);
        Cell* box = lib.cells[1];
        box->AddPolygonPure(Rect{0, 0, 4, 4}, 256, node);
        Layer& instances = top->InstanceLayer();
        // Each instance is inserted as a zero-size box at its origin.
        auto add = [&](SRef* s) {
            const BoxData item{s->x, s->y, s->x, s->y, s};
            instances.tree.Insert(&item);
        };
        // All three instances refer to cell 1; cell 2 is never instantiated.
        add(new SRef(1, Trans(10, 20)));
        add(new SRef(1, Trans(30, 20, 2.0f, kR90)));
        // Array of 3 columns by 2 rows with steps 10 and 20, as Dump prints them ("3x2 10,20").
        add(new ARef(1, Trans(-5, 0), 3, 2, 10, 20));
        // RewriteCells writes only cells carrying this flag.
        for (Cell* c : lib.cells) c->flags |= Cell::kModified;
    }

    // Writes every cell (the empty one too, so that it has a record).
    void WriteAll()
    {
        // Gives the empty cell a non-empty box for the write, then restores it.
        lib.cells[2]->bbox = Rect{0, 0, 1, 1};
        lib.RewriteCells();
        lib.cells[2]->bbox = Rect::Empty();
    }
};

// Builds a text form of one cell's content that is comparable across libraries.
std::string Dump(Library& lib, Cell* cell)
{
    std::ostringstream s;
    for (const auto& [key, shapes] : cell->compact)
        s << "layer " << key << " " << Hex(BytesWrittenBy([&](BIO& out) { shapes.Write(out); })) << "\n";
    for (const DNode* n = cell->texts.head; n; n = n->next) {
        const Text* t = static_cast<const Text*>(n->data);
        // The text is resolved to its string through the library, so the dumps of two libraries
        // compare strings rather than indices.
        s << "text " << t->key << " " << t->x << "," << t->y << " " << lib.TextOf(t->index) << "\n";
    }
    // Instances sorted: the index's own order depends on how it was built.
    std::vector<const SRef*> refs;
    // A cell without an instance layer lists no instances.
    if (auto it = cell->layers.find(kInstanceLayerKey); it != cell->layers.end())
        for (DSTNode* n = it->second.tree.Begin(); n; n = n->Next())
            if (n->IsData()) refs.push_back(static_cast<const SRef*>(n->payload));
    // operator!= returns -1, 0 or 1, as the Instances test shows; comparing it with 0 turns it
    // into a less-than for sorting.
    std::sort(refs.begin(), refs.end(), [](const SRef* a, const SRef* b) { return (*a != *b) < 0; });
    for (const SRef* r : refs) {
        s << "ref " << r->ChildId() << " " << r->x << "," << r->y << " o" << int(r->orient) << " m" << r->mag;
        if (r->IsArray()) {
            const auto* a = static_cast<const ARef*>(r);
            s << " " << a->columns << "x" << a->rows << " " << a->xStep << "," << a->yStep;
        }
        s << "\n";
    }
    return s.str();
}

}  // namespace

TEST(CellFiles, RecordBytes)
{
    Fixture f;
    f.WriteAll();
    const Cell* top = f.lib.cells[0];
    const std::string file = ReadWholeFile(f.dir.File("db1"));
    ASSERT_EQ(top->dataFile, 1);
    // The cell's record runs from dataOffset up to endOffset in db1.
    const std::string record = file.substr(size_t(top->dataOffset), size_t(top->endOffset - top->dataOffset));
    // Layer 1/2: one square shape (header 3, value 10) at (0,0) and (100,0).
    // Layer 300/200: a rectangle 30 x 10 at (0,0). A text 7/1 at (5,6), index 0.
    // Instances in the tree's order, each relative to the one before.
    const std::string layers =
        "01 00 02 01 03 00 00 00 14 02 00 00 C8 01 00 "
        "2C 01 C8 01 04 00 00 00 3C 14 01 00 00 "
        "07 00 01 00 0A 0C 00 ";
    // Only the prefix is compared here; the instance part is checked below.
    EXPECT_EQ(Hex(record).substr(0, layers.size()), layers);
    // Hex prints each byte as three characters, so the 105-character layers string is 35 bytes,
    // where the instance part must begin.
    EXPECT_EQ(top->instanceOffset - top->dataOffset, int(layers.size() / 3));
    // The marker, then the instances in the tree's order (a tree of three
    // is read in the order of insertion): (10,20) with its cell, then two
    // "same cell" records with position deltas, the first magnified (f32
    // 2.0) and rotated (code 1), the last the array with its steps.
    EXPECT_EQ(Hex(record).substr(layers.size()),
              "00 40 "
              "00 01 14 28 "
              "29 00 00 00 40 28 00 "
              "30 47 29 03 02 14 28 ");
}

TEST(CellFiles, WriteThenReadBack)
{
    Fixture f;
    // Registers "VDD" as string 0, the index the fixture's text uses.
    f.lib.TextIndex("VDD");
    const std::string before = Dump(f.lib, f.lib.cells[0]);
    f.WriteAll();
    f.lib.WriteInfo();
    Library back(f.dir.Path());
    Logged([&] { back.ReadInfo(); });
    // Texts are copied in rather than written and read; with the single string "VDD", the first
    // key of the map is index 0.
    back.textStrings = f.lib.textStrings;
    back.texts = {&back.textStrings.begin()->first};
    Cell* top = back.cells[0];
    // false loads the cell without building its geometry index.
    back.ReadCell(top, false);
    EXPECT_TRUE(Library::Loaded(top));
    EXPECT_FALSE(top->Indexed()) << "no geometry index without index";
    EXPECT_EQ(Dump(back, top), before);
    top->BuildDB();
    EXPECT_TRUE(top->Indexed());
    // Two shape layers, plus the text and instance layers the index adds.
    EXPECT_EQ(top->layers.size(), 4u);

    Cell* again = back.cells[1];
    // true builds the index during the read; BOX has one shape layer.
    back.ReadCell(again, true);
    EXPECT_EQ(again->layers.size(), 1u);
    Cell* onlyInstances = back.cells[0];
    onlyInstances->RemoveLayers();
    // After the layers are dropped, ReadCellH restores only the instances: one layer and no
    // compact shapes.
    back.ReadCellH(onlyInstances);
    EXPECT_EQ(onlyInstances->layers.size(), 1u);
    EXPECT_TRUE(onlyInstances->compact.empty());
}

TEST(CellFiles, TruncatedRecordsEndInAnError)
{
    Fixture f;
    f.WriteAll();
    f.lib.WriteInfo();
    const std::string file = ReadWholeFile(f.dir.File("db1"));
    const Cell* top = f.lib.cells[0];
    // Every possible cut point inside the top cell's record is tried.
    for (int32_t end = top->dataOffset; end < top->endOffset; ++end) {
        SCOPED_TRACE(end);
        Library back(f.dir.Path());
        StdoutCapture quiet;
        back.ReadInfo();
        quiet.Finish();
        back.cells[0]->endOffset = end;  // the record cut at end
        // A zero-length record is not read.
        if (end == top->dataOffset) continue;
        // Either the cut falls between complete items and the read succeeds, or it must fail with
        // a LIBIN "Insufficient..." message.
        try {
            back.ReadCell(back.cells[0], true);
            // A cut exactly between records is a shorter, valid record.
        } catch (const Error& e) {
            const std::string m = e.Message();
            // rfind from position 0 is a starts-with test.
            EXPECT_TRUE(m.rfind("Insufficient", 0) == 0) << m;
            EXPECT_STREQ(e.Module(), "LIBIN");
        }
    }
    Library none(f.dir.Path());
    Cell orphan;
    // A cell that was never written has no data file, so opening it fails.
    ExpectError([&] { none.OpenCell(&orphan); }, "Cell file id invalid", "LIBIN");
}

TEST(CellFiles, RewriteAppendsAndRollsOver)
{
    Fixture f;
    f.WriteAll();
    const std::string first = ReadWholeFile(f.dir.File("db1"));
    Cell* box = f.lib.cells[1];
    const int32_t oldOffset = box->dataOffset;
    box->flags |= Cell::kModified;
    f.lib.RewriteCells();
    // The rewritten record is appended after the old one rather than replacing it in place.
    EXPECT_GT(box->dataOffset, oldOffset);
    EXPECT_EQ(ReadWholeFile(f.dir.File("db1")).substr(0, first.size()), first) << "old bytes stay";
    // A successful write clears the modified flag.
    EXPECT_FALSE(box->flags & Cell::kModified);

    // Rollover: with a tiny limit the next rewrite starts db2.
    f.lib.dataFileLimit = 10;
    box->flags |= Cell::kModified;
    f.lib.RewriteCells();
    EXPECT_EQ(box->dataFile, 2);
    EXPECT_EQ(f.lib.lastDataFile, 2);
    EXPECT_EQ(box->dataOffset, 0);
    EXPECT_TRUE(std::filesystem::exists(f.dir.File("db2")));
}

TEST(CellFiles, CompressedLibrariesRewriteIntoANewFile)
{
    Fixture f;
    // The first compressed write goes to the file after lastDataFile (1), which is db2.gz.
    f.lib.compressed = 1;
    f.WriteAll();
    EXPECT_EQ(f.lib.cells[0]->dataFile, 2) << "a new gzip file after the last";
    const std::string before = ReadWholeFile(f.dir.File("db2.gz"));
    f.lib.cells[1]->flags |= Cell::kModified;
    // Rewriting one cell creates db3 and leaves db2.gz byte-for-byte unchanged.
    f.lib.RewriteCells();
    EXPECT_EQ(f.lib.cells[1]->dataFile, 3);
    EXPECT_EQ(ReadWholeFile(f.dir.File("db2.gz")), before) << "no existing data file is touched";
    StdoutCapture quiet;
    f.lib.WriteInfo();
    Library back(f.dir.Path());
    back.ReadInfo();
    quiet.Finish();
    back.ReadCell(back.cells[1], false);
    // The first value of BOX's 4 x 4 square reads back as 4, showing the compressed record
    // decodes.
    EXPECT_EQ(back.cells[1]->compact.begin()->second.head->polygon->data[0], 4);
}

// Regression: a failed data write moved the cells' offsets anyway.
TEST(CellFiles, AFailedRewriteKeepsTheOldOffsets)
{
    Fixture f;
    f.WriteAll();
    Cell* box = f.lib.cells[1];
    const int32_t offset = box->dataOffset;
    std::filesystem::rename(f.dir.File("db1"), f.dir.File("db1.saved"));
    // Every write to /dev/full fails with "no space", so the data write must fail.
    ASSERT_EQ(symlink("/dev/full", f.dir.File("db1").c_str()), 0);
    box->flags |= Cell::kModified;
    ExpectError([&] { f.lib.RewriteCells(); }, ("Cannot write file " + f.dir.File("db1")).c_str(), "LIBOUT");
    // The offset and flag stay as they were, so the cell still points at its old record and a
    // later save writes it again.
    EXPECT_EQ(box->dataOffset, offset);
    EXPECT_TRUE(box->flags & Cell::kModified);
}

TEST(CellFiles, HostileInstanceRecords)
{
    Fixture f;
    f.WriteAll();
    const Cell* top = f.lib.cells[0];
    std::string file = ReadWholeFile(f.dir.File("db1"));
    // The 2 added bytes skip the marker that precedes the instances, as laid out in RecordBytes.
    const size_t at = size_t(top->instanceOffset) + 2;  // the first instance's info byte
    const struct {
        std::string bytes;
        const char* message;
    } cases[] = {
        {std::string("\x20\x00\x00", 3), "Cell id invalid"},                   // "same cell" first
        {std::string("\x00\x09\x00\x00", 4), "Cell id invalid"},               // cell 9 of 3
        {std::string("\x08\x01\x00\x00\x80\xbf\x00\x00", 8), "Wrong format"},  // magnification -1
        {std::string("\x10\x01\x00\x00\x00\x01\x00\x00", 8), "Wrong format"},  // zero columns
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        std::string bad = file;
        // Each case patches a fresh copy of the good file.
        bad.replace(at, c.bytes.size(), c.bytes);
        WriteWholeFile(f.dir.File("db1"), bad);
        Library back(f.dir.Path());
        // Three cells, so ids 0 to 2 are valid and 9 is out of range.
        back.CreateCell("A");
        back.CreateCell("B");
        back.CreateCell("C");
        // A non-empty box for cell 1, so instances of it are not skipped as instances of an empty
        // cell.
        back.cells[1]->bbox = Rect{0, 0, 4, 4};
        Cell* cell = back.cells[0];
        // No info file is written, so the record's location is copied by hand from the library
        // that wrote it.
        cell->dataFile = 1;
        cell->dataOffset = top->dataOffset;
        cell->instanceOffset = top->instanceOffset;
        cell->endOffset = top->endOffset;
        ExpectError([&] { back.ReadCell(cell, false); }, c.message, "LIBIN");
    }
}

// A stored shape whose box would leave the 32-bit plane at its location is
// refused: it would be indexed and drawn by a box that does not hold it.
TEST(CellFiles, ShapesPlacedBeyondThePlaneAreRefused)
{
    TempDir dir;
    Library lib(dir.Path());
    lib.CreateCell("TOP");
    lib.lastDataFile = 1;
    Cell* written = lib.cells[0];
    CPgonNode* node;
    written->AddPolygonPure(Rect{0, 0, 10, 10}, 256, node);
    // With its 10-wide box, the shape at INT32_MAX - 5 would end beyond the 32-bit range.
    node->locations.head->x = INT32_MAX - 5;
    written->flags |= Cell::kModified;
    lib.RewriteCells();
    Library back(dir.Path());
    back.CreateCell("TOP");
    Cell* cell = back.cells[0];
    cell->dataFile = 1;
    cell->dataOffset = written->dataOffset;
    cell->instanceOffset = written->instanceOffset;
    cell->endOffset = written->endOffset;
    ExpectError([&] { back.ReadCell(cell, true); }, "Wrong format", "LIBIN");
}

// Regression: a texts-only cell loaded without index counted as not loaded,
// so every later load appended its texts again.
TEST(CellFiles, ATextsOnlyCellIsLoadedOnce)
{
    Fixture f;
    Cell* labels = f.lib.cells[2];
    DNode* t = new DNode;
    t->next = nullptr;
    t->data = new Text{3, 4, 256, 0};
    labels->texts.PushBack(t);
    // A non-empty box so that the rewrite stores the texts-only cell.
    labels->bbox = Rect{0, 0, 10, 10};
    labels->flags |= Cell::kModified;
    f.lib.RewriteCells();
    // Dropping the layers removes the texts as well, so the cell counts as not loaded until it is
    // read again.
    labels->RemoveLayers();
    EXPECT_FALSE(Library::Loaded(labels));
    f.lib.ReadCell(labels, false);
    EXPECT_TRUE(Library::Loaded(labels)) << "a text list makes a cell loaded";
    EXPECT_EQ(labels->texts.count, 1);
}

// Random libraries written and read back give the same dump, plain and compressed.
TEST(CellFiles, RandomLibrariesRoundTrip)
{
    // A fixed seed keeps the 20 rounds reproducible.
    std::mt19937 rng(8);
    for (int round = 0; round < 20; ++round) {
        TempDir dir;
        // Odd rounds pass 1 for the second argument, alternating plain and compressed storage.
        Library lib(dir.Path(), round % 2);
        const int cellCount = 2 + int(rng() % 5);
        for (int c = 0; c < cellCount; ++c) lib.CreateCell(("C" + std::to_string(c)).c_str());
        lib.lastDataFile = 1;
        // Cells are filled from the last to the first, so a child (always a higher id) has its
        // final box before a parent uses it.
        for (int c = cellCount - 1; c >= 0; --c) {
            Cell* cell = lib.cells[size_t(c)];
            PointList rings;
            for (int k = 0, n = 1 + int(rng() % 6); k < n; ++k) {
                const int x = int(rng() % 200) - 100, y = int(rng() % 200) - 100;
                rings.Insert(Rect{x, y, x + 1 + int(rng() % 30), y + 1 + int(rng() % 30)}, 0);
            }
            cell->AddPolygons(rings, int(rng() % 3) * 256 + int(rng() % 2), false);
            rings.Clear();
            DNode* t = new DNode;
            t->next = nullptr;
            t->data = new Text{int(rng() % 50), int(rng() % 50), 256, lib.TextIndex("t" + std::to_string(rng() % 4))};
            cell->texts.PushBack(t);
            // The last cell gets no instances, so the modulo below never divides by zero.
            for (int k = 0, n = c + 1 < cellCount ? int(rng() % 3) : 0; k < n; ++k) {
                const int child = c + 1 + int(rng() % unsigned(cellCount - c - 1));
                SRef* r = rng() % 2
                              ? new SRef(child, Trans(int(rng() % 500), int(rng() % 500), 1.0f, uint8_t(rng() % 8)))
                              : new ARef(child, Trans(int(rng() % 500), 0, 2.0f, uint8_t(rng() % 8)),
                                         int16_t(1 + rng() % 3), int16_t(1 + rng() % 3), 40, 60);
                // The instance's box is derived from the child's box and enclosed in the parent's
                // box.
                const Rect box = r->GetBbox(lib.cells[size_t(child)]->bbox);
                cell->bbox.Enclose(box.x0, box.y0);
                cell->bbox.Enclose(box.x1, box.y1);
                const BoxData item{box.x0, box.y0, box.x1, box.y1, r};
                cell->InstanceLayer().tree.Insert(&item);
            }
            cell->flags |= Cell::kModified;
        }
        std::vector<std::string> before;
        for (Cell* cell : lib.cells) before.push_back(Dump(lib, cell));
        lib.RewriteCells();
        StdoutCapture quiet;
        lib.WriteInfo();
        // Names and texts are written too, because the second library reads everything from disk.
        lib.WriteNames();
        lib.WriteTexts();
        Library back(dir.Path());
        back.ReadInfo();
        quiet.Finish();
        back.ReadNames();
        back.ReadTexts();
        for (size_t c = 0; c < back.cells.size(); ++c) {
            // Even cells are read with an index and odd ones without; both must dump the same.
            back.ReadCell(back.cells[c], c % 2 == 0);
            EXPECT_EQ(Dump(back, back.cells[c]), before[c]) << "round " << round << " cell " << c;
        }
    }
}
