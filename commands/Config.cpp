/*
 * Reads and writes a line-based settings text in which each entry is a keyword followed by values,
 * and the rest of its line is dropped. Read takes one word at a time and hands layer entries,
 * flags, colours and Bindkey sections to small helpers. These update Settings and the layer
 * definitions in place, and ReadResult tells the caller what to redo. Write emits the same
 * keywords back, listing colours only where they differ from a default Settings, plus one Layer
 * line per definition, with brush styles stored as codes through BrushStyleOfCode and
 * CodeOfBrushStyle. ReadLayerMap only attaches names to layers that are already defined.
 */
#include "commands/Config.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "commands/CommandTable.h"
#include "foundation/Log.h"

namespace Config {

// Codes 1 up to kFirstPatternCode-1 index kBrushStyles, codes from kFirstPatternCode up to
// kStyleCodes-1 become kPatternStyleBase plus the code, and 0 or any code out of range gives style
// 0.
int BrushStyleOfCode(int code)
{
    if (code > 0 && code < kFirstPatternCode) return kBrushStyles[size_t(code)];
    if (code >= kFirstPatternCode && code < kStyleCodes) return kPatternStyleBase + code;
    return 0;
}

// Inverse of BrushStyleOfCode: the table is searched first, then the pattern range. A style in
// that range returns style minus kPatternStyleBase, the code that maps back to it, and a style
// found in neither gives code 0.
int CodeOfBrushStyle(int style)
{
    for (int code = 1; code < kFirstPatternCode; ++code)
        if (kBrushStyles[size_t(code)] == style) return code;
    if (style >= kPatternStyleBase + kFirstPatternCode && style < kPatternStyleBase + kStyleCodes)
        return style - kPatternStyleBase;
    return 0;
}

namespace {

// The rest of the line is read into a line buffer of 128 bytes: a longer
// rest fails the stream, which ends the reading.
void DropLine(std::istream& in)
{
    char line[128];
    in.getline(line, sizeof line);
}

// Only spaces and tabs are skipped, never a newline, so the peek that follows still sees the end
// of the current line.
void SkipBlanks(std::istream& in)
{
    while (in.peek() == ' ' || in.peek() == '\t') in.get();
}

// The optional code and colour of a Layer entry are read only when a digit follows on the same
// line; a newline or a minus sign ends the entry there.
bool DigitFollows(std::istream& in)
{
    SkipBlanks(in);
    const int c = in.peek();
    return c != std::char_traits<char>::eof() && std::isdigit(c);
}

// The definition of layer/datatype; keys are only formed from numbers in
// range, so that no entry reaches another layer's definition.
const LayerDef* Defined(const std::set<LayerDef, LayerLess>& definitions, long layer, long datatype)
{
    // Only layers 0..65535 and datatypes 0..255 are looked up, the same split that Write uses when
    // it decodes a key as key>>8 and key&255.
    if (layer < 0 || layer > 65535 || datatype < 0 || datatype > 255) return nullptr;
    LayerDef probe;
    probe.key = uint32_t(LayerKey(int(layer), int(datatype)));
    const auto it = definitions.find(probe);
    return it == definitions.end() ? nullptr : &*it;
}

bool ReadRgb(std::istream& in, Rgb& rgb)
{
    long r, g, b;
    if (!(in >> r >> g >> b)) return false;
    // Components outside 0..255 are clamped, so 300 becomes 255 and -4 becomes 0.
    auto clamp = [](long v) { return int(std::clamp(v, 0L, 255L)); };
    rgb = {clamp(r), clamp(g), clamp(b)};
    return true;
}

uint32_t Word(const Rgb& rgb)
{
    // Red goes in the low byte, then green, then blue in bits 16..23, the order in which Write
    // unpacks them.
    return uint32_t(rgb[0]) | uint32_t(rgb[1]) << 8 | uint32_t(rgb[2]) << 16;
}

// One "Layer" entry after its keyword; false when a value could not be read.
bool ReadLayer(std::istream& in, const std::set<LayerDef, LayerLess>& definitions, ReadResult& result)
{
    long layer, datatype;
    if (!(in >> layer >> datatype)) return false;
    const LayerDef* def = Defined(definitions, layer, datatype);
    if (!def) {
        Log("Warning: Layer %ld %ld not defined\n", layer, datatype);
        // An undefined layer is not an error: Read drops the rest of its line and goes on reading.
        return true;
    }
    long visible;
    if (!(in >> visible)) return false;
    result.redraw = true;
    Log("Layer %ld %ld %ld", layer, datatype, visible);
    if (DigitFollows(in)) {
        long code;
        if (!(in >> code)) return false;
        Log(" %ld", code);
        // A code outside 0..kStyleCodes-1 is read as 0, which gives style 0.
        def->style = uint32_t(BrushStyleOfCode(code >= 0 && code < kStyleCodes ? int(code) : 0));
        if (DigitFollows(in)) {
            Rgb rgb;
            if (!ReadRgb(in, rgb)) return false;
            Log(" %d %d %d\n", rgb[0], rgb[1], rgb[2]);
            def->colour = Word(rgb);
        }
    }
    Log("\n");
    def->colour = visible ? def->colour & ~LayerDef::kHidden : def->colour | LayerDef::kHidden;
    return true;
}

// Read only ever sets these flags to true, so a flag absent from the input keeps its previous
// value.
bool* FlagOf(Settings& s, const std::string& word)
{
    if (word == "ShowGrid") return &s.showGrid;
    if (word == "ShowName") return &s.showNames;
    if (word == "ShowText") return &s.showTexts;
    if (word == "ShowOutline") return &s.showOutlines;
    return nullptr;
}

Rgb* ColourOf(Settings& s, const std::string& word)
{
    if (word == "Background") return &s.background;
    if (word == "HighInst") return &s.instanceHighlight;
    if (word == "HighGeo") return &s.geometryHighlight;
    return nullptr;
}

// A Bindkey section after its keyword, up to "End" or the end of the input.
void ReadBindings(std::istream& in, ReadResult& result)
{
    std::string name, modifier, key;
    // Each entry is a command name, a modifier and a key. Names of unknown commands are skipped
    // without a warning, and a name starting with '#' drops its line.
    while (in >> name && name != "End") {
        if (name[0] == '#') {
            DropLine(in);
            continue;
        }
        // An entry missing its modifier or key ends the section. bindkeys is still set, even when
        // no binding was kept.
        if (!(in >> modifier >> key)) break;
        const Command command = FindCommand(name);
        if (command.id >= 0) result.bindings.push_back({command.id, modifier, key, command.label});
    }
    result.bindkeys = true;
}

}  // namespace

Command FindCommand(const std::string& name)
{
    const CommandEntry* c = CommandNamed(name);
    // Id -1 marks a name with no command.
    if (!c) return {"", -1, ""};
    return {c->configName, c->id, c->BoundLabel()};
}

ReadResult Read(std::istream& in, Settings& s, const std::set<LayerDef, LayerLess>& definitions, const Loaders& loaders)
{
    ReadResult result;
    // Any failed read ends the whole reading, and the values already applied stay in place.
    while (in.good()) {
        SkipBlanks(in);
        if (in.peek() == '#') {
            DropLine(in);
            continue;
        }
        std::string word;
        if (!(in >> word)) break;
        bool ok = true;
        if (word == "Criticality" || word == "LayerMap") {
            std::string file;
            if (!(in >> file)) break;
            Log("%s %s\n", word.c_str(), file.c_str());
            if (word == "Criticality") {
                s.criticality = file;
                result.redraw = true;
                if (loaders.criticality) loaders.criticality(file);
            } else {
                s.layerMap = file;
                result.layersNamed = true;
                if (loaders.layerMap) loaders.layerMap(file);
            }
        } else if (word == "MemoryMB") {
            long n;
            if (!(in >> n)) break;
            // A value that is not positive or exceeds INT32_MAX is logged but ignored.
            if (n > 0 && n <= INT32_MAX) s.memoryMb = int(n);
            Log("%s %ld\n", word.c_str(), n);
        } else if (word == "Depth" || word == "CellSize") {
            long n;
            if (!(in >> n)) break;
            if (n >= 0 && n <= INT32_MAX) {
                (word == "Depth" ? s.depth : s.cellSize) = int(n);
                // Once a CellSize in range has been read, the flag stays set for the rest of the
                // input.
                result.cellSize = result.cellSize || word == "CellSize";
            }
            Log("%s %ld\n", word.c_str(), n);
            result.redraw = true;
        } else if (bool* flag = FlagOf(s, word)) {
            *flag = true;
            Log("%s\n", word.c_str());
            result.redraw = true;
        } else if (Rgb* colour = ColourOf(s, word)) {
            if (!ReadRgb(in, *colour)) break;
            Log("%s %d %d %d\n", word.c_str(), (*colour)[0], (*colour)[1], (*colour)[2]);
            result.redraw = true;
        } else if (word == "Layer") {
            ok = ReadLayer(in, definitions, result);
        } else if (word == "Bindkey") {
            ReadBindings(in, result);
        } else {
            Log("Unknown Key: %s, skip\n", word.c_str());
        }
        if (!ok) break;
        // Each entry ends by dropping what remains of its line, so extra words are ignored; after
        // a Bindkey section this drops the line that holds End.
        DropLine(in);
    }
    Log("\n");
    return result;
}

std::string Write(const Settings& s, const std::set<LayerDef, LayerLess>& definitions)
{
    std::string out;
    char line[128];
    if (!s.criticality.empty()) out += "Criticality " + s.criticality + "\n";
    if (!s.layerMap.empty()) out += "LayerMap " + s.layerMap + "\n";
    out += "Depth " + std::to_string(s.depth) + "\n";
    out += "CellSize " + std::to_string(s.cellSize) + "\n";
    if (s.memoryMb > 0) out += "MemoryMB " + std::to_string(s.memoryMb) + "\n";
    if (s.showGrid) out += "ShowGrid\n";
    if (s.showNames) out += "ShowName\n";
    if (s.showTexts) out += "ShowText\n";
    if (s.showOutlines) out += "ShowOutline\n";
    const Settings defaults;
    // The references bind to s and to defaults, both of which outlive the loop.
    const struct {
        const char* name;
        const Rgb& value;
        const Rgb& standard;
    } colours[] = {{"Background", s.background, defaults.background},
                   {"HighInst", s.instanceHighlight, defaults.instanceHighlight},
                   {"HighGeo", s.geometryHighlight, defaults.geometryHighlight}};
    for (const auto& c : colours) {
        if (c.value == c.standard) continue;
        std::snprintf(line, sizeof line, "%s %d %d %d\n", c.name, c.value[0], c.value[1], c.value[2]);
        out += line;
    }
    for (const LayerDef& def : definitions) {
        // The fields are written in the order ReadLayer reads them (layer, datatype, visible,
        // code, red, green, blue), so the output reads back to the same definitions.
        std::snprintf(line, sizeof line, "Layer %d %d %s%d %d %d %d\n", int(def.key >> 8), int(def.key & 255),
                      def.Visible() ? "1 " : "0 ", CodeOfBrushStyle(int(def.style)), int(def.colour & 255),
                      int((def.colour >> 8) & 255), int((def.colour >> 16) & 255));
        out += line;
    }
    return out;
}

void ReadLayerMap(std::istream& in, const std::set<LayerDef, LayerLess>& definitions)
{
    // Each line holds a layer name, a datatype name, a layer and a datatype. Numbers out of range
    // or not defined are skipped, and a failed read ends the map.
    while (in.good()) {
        in >> std::ws;
        if (in.peek() == '#') {
            DropLine(in);
            continue;
        }
        std::string layerName, datatypeName;
        long layer, datatype;
        if (!(in >> layerName >> datatypeName)) break;
        if (!(in >> layer >> datatype)) break;
        if (const LayerDef* def = Defined(definitions, layer, datatype)) {
            def->layerName = layerName;
            def->datatypeName = datatypeName;
        }
        DropLine(in);
    }
}

}  // namespace Config
