// Configuration and layer map files of a library window: the file
// questions and messages here, the formats in the core.
#include <wx/filename.h>

#include <fstream>

#include "canvas/MyCanvas.h"
#include "canvas/PathPrompt.h"
#include "commands/CommandIds.h"
#include "commands/Config.h"
#include "foundation/Log.h"
#include "foundation/Util.h"
#include "window/MyChild.h"

namespace {

// The same file filter serves both the load and the save question, so a configuration saved here
// is offered again when loading.
constexpr const char* kConfigFiles = "Config Files(*.cfg)|*.cfg|All files(*.*)|*.*";

// Config::Rgb holds red, green and blue in that order; Colour below reads them back in the same
// order.
Config::Rgb Rgb(const wxColour& c)
{
    return {c.Red(), c.Green(), c.Blue()};
}
wxColour Colour(const Config::Rgb& c)
{
    return wxColour(c[0], c[1], c[2]);
}

// What the window shows now, as a configuration holds it.
Config::Settings Current(const MyCanvas& canvas, const DisplayColours* colours)
{
    // Each field comes from the canvas or the host's colours, so writing this snapshot back
    // changes nothing.
    Config::Settings s;
    s.criticality = canvas.criticalityFile;
    s.layerMap = canvas.layerMapFile;
    s.depth = canvas.displayDepth;
    s.cellSize = canvas.cellSizeLimit;
    // The budget is stored in whole MiB only when it differs from the default, shifted down by 20
    // and capped so the int cast cannot overflow; for example 536870912 bytes gives 512.
    if (canvas.library && canvas.library->memoryBudget != Library::DefaultMemoryBudget())
        s.memoryMb = int(std::min<size_t>(canvas.library->memoryBudget >> 20, INT32_MAX));
    s.showGrid = canvas.showGrid;
    s.showNames = canvas.showNames;
    s.showTexts = canvas.showTexts;
    s.showOutlines = canvas.showOutlines;
    // Without a host the three colour fields keep whatever Settings starts them with.
    if (colours) {
        s.background = Rgb(colours->background);
        s.instanceHighlight = Rgb(colours->instanceHighlight);
        s.geometryHighlight = Rgb(colours->geometryHighlight);
    }
    return s;
}

}  // namespace

// The current settings go in first and Read overwrites what the file gives; the canvas, menus,
// colours and key bindings are then set from the result.
void MyChild::OnLoadConfig(wxCommandEvent&)
{
    if (!canvas || !canvas->library) return;
    PathQuestion question;
    question.message = "Read Config file";
    question.wildcard = kConfigFiles;
    const wxString path = AskPath(this, question);
    if (path.empty()) return;
    const std::string file = path.utf8_str().data();
    Log("\nReading config file %s\n", file.c_str());
    std::ifstream in(file);
    if (!in) {
        wxMessageBox("The file can not be open", "Help");
        return;
    }
    auto* host = dynamic_cast<LibraryWindowHost*>(GetMDIParent());
    DisplayColours* colours = host ? &host->Colours() : nullptr;
    // Read gets the window's current settings, so any field it leaves untouched is written back
    // below with its old value.
    Config::Settings s = Current(*canvas, colours);
    Config::Loaders loaders;
    // Read calls these loaders for the criticality and layer map files the configuration names, so
    // those files are loaded while the configuration is still being read.
    loaders.criticality = [this](const std::string& name) { canvas->LoadCriticality(wxString::FromUTF8(name)); };
    loaders.layerMap = [this](const std::string& name) { ReadLayerMap(name.c_str()); };
    const Config::ReadResult result = Config::Read(in, s, canvas->library->layerDefs, loaders);

    canvas->criticalityFile = s.criticality;
    canvas->layerMapFile = s.layerMap;
    canvas->displayDepth = s.depth;
    // The cell size is applied only when the file gave one, and it becomes both the current and
    // the configured limit.
    if (result.cellSize) canvas->cellSizeLimit = canvas->configuredCellSizeLimit = s.cellSize;
    // A zero or negative value keeps the library's budget; otherwise MiB are shifted up by 20 into
    // bytes.
    if (s.memoryMb > 0) canvas->library->memoryBudget = size_t(s.memoryMb) << 20;
    // Each row pairs a setting with the canvas flag it sets and the menu item that shows it.
    const struct {
        bool on;
        bool& flag;
        int id;
    } flags[] = {{s.showGrid, canvas->showGrid, ID_ShowGrid},
                 {s.showNames, canvas->showNames, ID_ShowNames},
                 {s.showTexts, canvas->showTexts, ID_ShowTexts},
                 {s.showOutlines, canvas->showOutlines, ID_ShowOutlines}};
    for (const auto& f : flags) {
        f.flag = f.on;
        if (wxMenuBar* bar = GetMenuBar(); bar && f.on) bar->Check(f.id, true);
    }
    if (colours) {
        colours->background = Colour(s.background);
        colours->instanceHighlight = Colour(s.instanceHighlight);
        colours->geometryHighlight = Colour(s.geometryHighlight);
    }
    if (host) {
        // The host binds each command and returns the label with its binding; that label is shown
        // only when this window's menu bar has the item.
        for (const Config::Binding& b : result.bindings) {
            const wxString label = host->BindCommand(b.id, b.modifier, b.key, wxString::FromUTF8(b.label));
            if (wxMenuBar* bar = GetMenuBar(); bar && bar->FindItem(b.id)) bar->SetLabel(b.id, label);
        }
        // Accelerators are rebuilt once, after all bindings are in place.
        if (result.bindkeys) host->RebuildAccelerators();
    }
    // The lists are refilled when layers were renamed or restyled, but the canvas is redrawn only
    // when the display changed.
    if (result.redraw || result.layersNamed) ColourStyle();
    if (result.redraw) canvas->UpdateRefresh();
}

// A name without an extension gets ".cfg", so "chip" is saved as "chip.cfg" while "chip.txt" keeps
// its own.
void MyChild::OnSaveConfig(wxCommandEvent&)
{
    if (!canvas || !canvas->library) return;
    PathQuestion question;
    question.kind = PathQuestion::SaveFile;
    question.message = "Save configuration";
    question.wildcard = kConfigFiles;
    wxString path = AskPath(this, question);
    if (path.empty()) return;
    wxFileName name(path);
    if (!name.HasExt()) name.SetExt("cfg");
    const std::string file = name.GetFullPath().utf8_str().data();
    Log("\nWriting config file %s\n", file.c_str());
    auto* host = dynamic_cast<LibraryWindowHost*>(GetMDIParent());
    // Both the window's settings and the layer definitions go into the file.
    const Config::Settings s = Current(*canvas, host ? &host->Colours() : nullptr);
    // Written whole to a new file first: a full disk leaves the old one.
    if (!ReplaceFileContents(file, Config::Write(s, canvas->library->layerDefs)))
        wxMessageBox("File can not be written", "Help");
}

// The lists are refilled after reading so the new layer names appear.
void MyChild::OnLayerMap(wxCommandEvent&)
{
    if (!canvas || !canvas->library) return;
    PathQuestion question;
    question.message = "Read Layer Mapping file";
    question.wildcard = "Map Files(*.map)|*.map|All files(*.*)|*.*";
    const wxString path = AskPath(this, question);
    if (path.empty()) return;
    ReadLayerMap(path.utf8_str().data());
    ColourStyle();
}

// When the file cannot be opened, the layer definitions stay as they were; refilling the lists is
// left to the caller.
void MyChild::ReadLayerMap(const char* path)
{
    Log("Reading layer map %s\n", path);
    std::ifstream in(path);
    if (!in) {
        wxMessageBox("LayerMap file can not be open", "Help");
        return;
    }
    Config::ReadLayerMap(in, canvas->library->layerDefs);
}
