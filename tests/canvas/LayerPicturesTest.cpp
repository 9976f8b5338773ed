// On the real layouts of the shared test data, the first picture shows every
// layer it draws: hiding any one of them changes the picture. With opaque
// fills the last layer used to hide all others.
#include <gtest/gtest.h>
#include <wx/image.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "canvas/Drawing.h"
#include "gds/GDSIn.h"
#include "gds/GdsBytes.h"
#include "oasis/OASIS.h"
#include "support/TestSupport.h"

namespace {

bool SamePixels(const wxImage& a, const wxImage& b)
{
    return std::equal(a.GetData(), a.GetData() + 3 * a.GetWidth() * a.GetHeight(), b.GetData());
}

// Whether a pixel of the colour word (blue raised to 8, as drawn) is there.
bool Shows(const wxImage& picture, uint32_t word)
{
    const unsigned char r = word & 255, g = (word >> 8) & 255, b = std::max<unsigned char>((word >> 16) & 255, 8);
    const unsigned char* p = picture.GetData();
    for (long k = 0, n = long(picture.GetWidth()) * picture.GetHeight(); k < n; ++k, p += 3)
        if (p[0] == r && p[1] == g && p[2] == b) return true;
    return false;
}

std::vector<std::filesystem::path> Layouts()
{
    std::vector<std::filesystem::path> files;
    for (const char* folder : {"gds", "oasis"}) {
        const std::filesystem::path dir = std::filesystem::path(TARVEX_SHARED_TESTDATA) / folder;
        if (!std::filesystem::is_directory(dir)) continue;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

TEST(LayerPictures, HidingAnyDrawnLayerChangesTheFirstPicture)
{
    const std::vector<std::filesystem::path> files = Layouts();
    if (files.empty()) GTEST_SKIP() << "testdata absent: gds/, oasis/";
    int checked = 0;
    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        TempDir dir;
        std::unique_ptr<Library> lib;
        {
            StdoutCapture quiet;
            try {
                lib.reset(OASIS::IsOasis(file.string()) ? OASIS::Convert(file.string(), dir.File("lib"))
                                                        : GDSIn::Convert(file.string(), dir.File("lib")));
            } catch (const Error&) {
                continue;  // files the readers refuse have their own tests
            }
        }
        if (lib->roots.empty() || lib->layerDefs.size() < 3) continue;
        RenderRequest request;
        request.width = 480;
        request.height = 360;
        auto draw = [&](const std::set<int>& hidden) {
            request.hidden = hidden;
            StdoutCapture quiet;
            return RenderView(*lib, request);
        };
        std::set<int> all;
        for (const LayerDef& def : lib->layerDefs) all.insert(int(def.key));
        const wxImage full = draw({});
        for (int key : all) {
            std::set<int> others = all;
            others.erase(key);
            // Drawn in this view when, drawn alone, its colour shows (every
            // layer hidden would draw instance boxes instead: no baseline).
            if (!Shows(draw(others), DefaultLayerColour(key >> 8, key & 255))) continue;
            EXPECT_FALSE(SamePixels(draw({key}), full)) << "layer " << (key >> 8) << "/" << (key & 255) << " hidden";
        }
        ++checked;
    }
    EXPECT_GT(checked, 5);
}

// A cell not in memory drawn in a picture of every level is drawn from its
// record as it is read: the picture is the one the loaded cells give, and
// the cells stay out of memory. ROW's placements of two cells of different
// colours overlap pixel for pixel, so that the order they are stamped in
// shows: it is the order of the instance tree a read cell builds (packed,
// with more than 64 placements), not the record's.
TEST(LayerPictures, PictureOfEveryLevelDrawsCellsFromTheirRecords)
{
    TempDir dir;
    Gds g;
    g.Begin().Structure("FLAT");
    // Millimetres across: a view neither small nor medium.
    for (int k = 0; k < 400; ++k) {
        const int x = (k % 20) * 50000, y = (k / 20) * 50000;
        g.Box(1 + k % 3, x, y, x + 30000 + 1000 * (k % 7), y + 20000);
    }
    g.Boundary(4, 0, {0, 0, 300000, 0, 0, 300000, 0, 0});
    g.EndStr().Structure("A").Box(6, 0, 0, 9000, 9000).EndStr().Structure("B").Box(7, 0, 0, 9000, 9000).EndStr();
    g.Structure("ROW");
    for (int k = 0; k < 90; ++k) g.Sref(k % 3 ? "A" : "B", (k % 30) * 7000 + (k / 30) * 2000, (k / 30) * 5000);
    g.EndStr().Structure("TOP").Sref("FLAT", 0, 0).Sref("FLAT", 1200000, 0).Sref("ROW", 0, -400000);
    g.Box(5, 0, -100000, 2200000, -50000).EndStr().End();
    WriteWholeFile(dir.File("in.gds"), g.bytes);
    std::unique_ptr<Library> lib;
    {
        StdoutCapture quiet;
        delete GDSIn::Convert(dir.File("in.gds"), dir.File("lib"));
        lib = Library::Open(dir.File("lib"));
    }
    Cell* flat = lib->cells[size_t(lib->CellId("FLAT"))];
    Cell* row = lib->cells[size_t(lib->CellId("ROW"))];
    RenderRequest request;
    request.width = 400;
    request.height = 300;
    request.cellSize = 0;
    auto draw = [&] {
        StdoutCapture quiet;
        return RenderView(*lib, request);
    };
    const wxImage streamed = draw();
    EXPECT_FALSE(Library::Loaded(flat));
    EXPECT_FALSE(Library::Loaded(row));
    EXPECT_TRUE(Shows(streamed, DefaultLayerColour(2, 0)));
    EXPECT_TRUE(Shows(streamed, DefaultLayerColour(6, 0)) && Shows(streamed, DefaultLayerColour(7, 0)));
    lib->ReadCell(flat, false);
    lib->ReadCell(row, false);
    EXPECT_TRUE(SamePixels(draw(), streamed));
}
