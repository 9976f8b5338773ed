#pragma once

#include <array>
#include <functional>
#include <istream>
#include <set>
#include <string>
#include <vector>

#include "db/Library.h"

// Configuration and layer map files without the toolkit: the window hands
// in its settings and the library's layer definitions, and applies what
// comes back. Log lines go to the program's log as the files are read.
namespace Config {

// The fill styles by the codes that configuration files and the style
// dialog use (0 solid, 1 transparent, 2-7 hatches, 8 stipple, 9 onwards
// patterns), as the style numbers that layer definitions store: the
// toolkit's brush style for codes 0-8 (0 solid), kPatternStyleBase + code
// for the patterns. Any other code is solid.
int BrushStyleOfCode(int code);
// Code 0 for solid and for a style not in the table.
int CodeOfBrushStyle(int style);
inline constexpr int kFirstPatternCode = 9;
inline constexpr int kStyleCodes = 25;
inline constexpr std::array<int, kFirstPatternCode> kBrushStyles{0, 106, 111, 112, 113, 114, 115, 116, 110};
// Above every brush style number of the toolkit.
inline constexpr int kPatternStyleBase = 1000;

using Rgb = std::array<int, 3>;

// What a configuration holds besides the layers.
struct Settings {
    std::string criticality, layerMap;  // file names, empty when none
    int depth = 0;
    int cellSize = 0;
    int memoryMb = 0;  // the budget of loaded cells; 0: the default
    bool showGrid = false, showNames = false, showTexts = false, showOutlines = false;
    Rgb background{200, 200, 200}, instanceHighlight{255, 255, 0}, geometryHighlight{255, 255, 255};
};

// A key binding read from a Bindkey section: the command id, the two words
// as written, and the label the command's menu item is given with it.
struct Binding {
    int id;
    std::string modifier, key;
    std::string label;
};

struct ReadResult {
    bool redraw = false, layersNamed = false;
    // Whether a Bindkey section ended (by "End" or by the end of the file):
    // the accelerators are then rebuilt.
    bool bindkeys = false;
    std::vector<Binding> bindings;
    // Whether a cell size was read (it sets the configured limit too).
    bool cellSize = false;
};

// Called when a "Criticality" or "LayerMap" entry names a file, at that
// point of the reading.
struct Loaders {
    std::function<void(const std::string&)> criticality, layerMap;
};

// Reads a configuration into the settings and the layer definitions; stops
// at the first value that is not a number or line rest beyond 127
// characters, keeping what was read before.
ReadResult Read(std::istream& in, Settings& settings, const std::set<LayerDef, LayerLess>& definitions,
                const Loaders& loaders);
// The file Save Config writes.
std::string Write(const Settings& settings, const std::set<LayerDef, LayerLess>& definitions);
// Names the defined layers from a layer map; undefined keys are ignored.
void ReadLayerMap(std::istream& in, const std::set<LayerDef, LayerLess>& definitions);

// The command of a Bindkey entry: its id and the label its menu item gets,
// or id -1 for a name that is no command.
struct Command {
    const char* name;
    int id;
    const char* label;
};
Command FindCommand(const std::string& name);

}  // namespace Config
