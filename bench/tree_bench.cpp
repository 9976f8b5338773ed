// The hierarchy tree of a library window on a root placing 100,000 cells,
// timed in-process under an X server (bench/tree_bench.sh runs it in Xvfb):
//   tree_bench DIR [cells]
// Builds the library in DIR once (default 100,000 cells, names in no
// particular order), then, three times each and alternating: Load (103) of
// the library to the adopted window, and the expansion of the tree's root
// (items added, sorted and painted); beside it the raw limit, a bare
// wxTreeCtrl filled with the same labels, sorted beforehand, and painted.
// Prints the medians, their ratio and the memory a loaded cell takes.
#include <wx/treectrl.h>
#include <wx/wx.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/MyFrame.h"
#include "app/Tarvex.h"
#include "bench/BenchUtil.h"
#include "canvas/MyCanvas.h"
#include "canvas/PathPrompt.h"
#include "commands/CommandIds.h"
#include "gds/GDSIn.h"
#include "gds/GdsRecord.h"
#include "window/MyChild.h"

wxIMPLEMENT_APP_NO_MAIN(Tarvex);

namespace {

std::string Name(int i)
{
    // Spread over the alphabet so that the instance order is not the name order.
    char name[32];
    std::snprintf(name, sizeof name, "CELL_%06u", unsigned((uint64_t(i) * 7919u) % 1000003u));
    return name;
}

// GDSII records, big-endian.
struct Stream {
    std::string bytes;
    void Record(int type, int dataType, const std::string& data = {})
    {
        const size_t length = 4 + data.size() + (data.size() & 1);
        bytes += char(length >> 8);
        bytes += char(length & 255);
        bytes += char(type);
        bytes += char(dataType);
        bytes += data;
        if (data.size() & 1) bytes += '\0';
    }
    static std::string I16(int v) { return {char((v >> 8) & 255), char(v & 255)}; }
    static std::string I32(int v)
    {
        return {char((v >> 24) & 255), char((v >> 16) & 255), char((v >> 8) & 255), char(v & 255)};
    }
};

void BuildLibrary(const std::string& dir, int cells)
{
    Stream s;
    s.Record(0, 2, Stream::I16(600));
    s.Record(1, 2, std::string(24, '\0'));
    s.Record(2, 6, "TREE");
    unsigned char units[16];
    Double2Gds(0.001, units);
    Double2Gds(1e-9, units + 8);
    s.Record(3, 5, std::string(reinterpret_cast<const char*>(units), 16));
    auto box = [&](int x, int y) {
        s.Record(8, 0);
        s.Record(13, 2, Stream::I16(1));
        s.Record(14, 2, Stream::I16(0));
        std::string xy;
        const int pts[] = {x, y, x + 100, y, x + 100, y + 100, x, y + 100, x, y};
        for (int v : pts) xy += Stream::I32(v);
        s.Record(16, 3, xy);
        s.Record(17, 0);
    };
    for (int i = 0; i < cells; ++i) {
        s.Record(5, 2, std::string(24, '\0'));
        s.Record(6, 6, Name(i));
        box(0, 0);
        s.Record(7, 0);
    }
    s.Record(5, 2, std::string(24, '\0'));
    s.Record(6, 6, "TOP");
    for (int i = 0; i < cells; ++i) {
        s.Record(10, 0);
        s.Record(18, 6, Name(i));
        s.Record(16, 3, Stream::I32((i % 1000) * 200) + Stream::I32((i / 1000) * 200));
        s.Record(17, 0);
    }
    s.Record(7, 0);
    s.Record(4, 0);
    const std::string gds = dir + ".gds";
    std::FILE* f = std::fopen(gds.c_str(), "wb");
    if (!f || std::fwrite(s.bytes.data(), 1, s.bytes.size(), f) != s.bytes.size()) std::exit(1);
    std::fclose(f);
    delete GDSIn::Convert(gds, dir);
    std::filesystem::remove(gds);
}

void Paint(wxWindow* window)
{
    window->Refresh();
    window->Update();
    wxTheApp->ProcessPendingEvents();
    wxYield();
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: tree_bench DIR [cells]\n");
        return 2;
    }
    const std::string dir = argv[1];
    const int cells = argc > 2 ? std::atoi(argv[2]) : 100000;
    if (!std::filesystem::exists(dir + "/info")) {
        std::fprintf(stderr, "building a library of %d cells in %s\n", cells, dir.c_str());
        BuildLibrary(dir, cells);
    }
    // The program itself gets no name: it would open it at start.
    int programArgs = 1;
    if (!wxEntryStart(programArgs, argv) || !wxTheApp->CallOnInit()) return 1;
    tarvex::g_frame->SetSize(1200, 900);
    wxTheApp->ProcessPendingEvents();
    wxYield();
    const AnsweredPaths answering([&](const PathQuestion&) { return wxString(dir); });

    std::vector<double> opens, expands, raws;
    long perCell = 0;
    for (int run = 0; run < 3; ++run) {
        const long before = ResidentKBytes();
        Stopwatch opening;
        wxCommandEvent load(wxEVT_MENU, ID_LoadLibrary);
        tarvex::g_frame->ProcessWindowEvent(load);
        opens.push_back(opening.Seconds());
        if (tarvex::gs_nFrames != 1) return 1;
        // Pool memory is kept for later runs: the first one shows the cost.
        if (run == 0) perCell = (ResidentKBytes() - before) * 1024 / (cells + 1);
        auto* child = static_cast<MyChild*>(tarvex::my_children.GetFirst()->GetData());
        wxCommandEvent show(wxEVT_MENU, ID_ShowTree);
        child->ProcessWindowEvent(show);
        Paint(child);
        MyTreeCtrl* tree = child->tree;
        Stopwatch expanding;
        tree->Expand(tree->GetRootItem());
        Paint(tree);
        expands.push_back(expanding.Seconds());
        if (tree->GetChildrenCount(tree->GetRootItem(), false) != size_t(cells)) return 1;
        child->Close(true);
        while (tarvex::my_children.GetCount()) {
            wxTheApp->ProcessPendingEvents();
            wxTheApp->ProcessIdle();
        }

        // The raw limit: the same labels, sorted, in a bare tree of the same size.
        auto* frame = new wxFrame(nullptr, wxID_ANY, "raw", wxDefaultPosition, wxSize(1200, 900));
        auto* raw = new wxTreeCtrl(frame, wxID_ANY, wxPoint(0, 0), wxSize(200, 880), wxTR_HAS_BUTTONS | wxTR_NO_LINES);
        frame->Show();
        Paint(frame);
        std::vector<std::string> labels;
        for (int i = 0; i < cells; ++i) labels.push_back(Name(i));
        Stopwatch filling;
        std::sort(labels.begin(), labels.end());
        const wxTreeItemId root = raw->AddRoot("TOP");
        for (const std::string& label : labels) raw->AppendItem(root, label);
        raw->Expand(root);
        Paint(raw);
        raws.push_back(filling.Seconds());
        frame->Destroy();
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
        std::printf("run %d: load %.3f s, root expansion %.3f s, raw tree %.3f s\n", run + 1, opens.back(),
                    expands.back(), raws.back());
    }
    std::printf(
        "median of 3: load %.3f s, root expansion %.3f s, raw tree %.3f s, expansion/raw %.2f; "
        "%ld bytes resident per cell after the first load\n",
        Median(opens), Median(expands), Median(raws), Median(expands) / Median(raws), perCell);
    std::fflush(stdout);
    std::_Exit(0);
}
