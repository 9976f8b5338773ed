/*
 * Tests reading and writing of the settings file through Config::Read and Config::Write, and
 * reading a layer map through Config::ReadLayerMap. Each test builds a set of layer definitions,
 * feeds text through ReadText, and checks the settings, the definitions' colour and style words
 * and the captured log. Write output is compared byte for byte, so keyword order and field layout
 * matter. Reading must stop cleanly at bad lines and keep what came before.
 */
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "commands/Config.h"
#include "support/TestSupport.h"

namespace {

using Defs = std::set<LayerDef, LayerLess>;

// Builds definitions keyed by LayerKey(layer, datatype), with colour layer * 32 mod 256. Layer 1
// gets 32 and layer 2 gets 64, which is why those numbers appear in the expected Layer lines.
// Layer 8 would wrap to 0.
Defs Layers(std::initializer_list<std::pair<int, int>> keys)
{
    Defs defs;
    for (const auto& [layer, datatype] : keys) {
        LayerDef def;
        def.key = uint32_t(LayerKey(layer, datatype));
        def.colour = uint32_t(layer * 32 % 256);
        defs.insert(def);
    }
    return defs;
}

// Finds a definition by a probe that carries only the key. The find result is dereferenced
// directly, so the caller must ask for a key that was inserted.
const LayerDef& Def(const Defs& defs, int layer, int datatype)
{
    LayerDef probe;
    probe.key = uint32_t(LayerKey(layer, datatype));
    return *defs.find(probe);
}

// Reads the text; the log of the reading goes to log.
Config::ReadResult ReadText(const std::string& text, Config::Settings& s, const Defs& defs, std::string* log = nullptr,
                            const Config::Loaders& loaders = {})
{
    // Read runs inside Logged so that its printed log is captured as a string. The result is
    // assigned through the by-reference capture.
    Config::ReadResult result;
    const std::string logged = Logged([&] {
        std::istringstream in(text);
        result = Config::Read(in, s, defs, loaders);
    });
    if (log) *log = logged;
    return result;
}

}  // namespace

// A window with default colours, depth 5, cell size 150, only texts shown
// and two layers saves exactly five lines; a file with every keyword loads
// and saves to the same bytes.
TEST(Config, RoundTripIsByteStable)
{
    Defs defs = Layers({{1, 0}, {2, 0}});
    Config::Settings s;
    s.depth = 5;
    s.cellSize = 150;
    s.showTexts = true;
    // A Layer line's colour word is written as its low byte first, so colour 32 becomes "32 0 0".
    EXPECT_EQ(Config::Write(s, defs), "Depth 5\nCellSize 150\nShowText\nLayer 1 0 1 0 32 0 0\nLayer 2 0 1 0 64 0 0\n");

    // Keywords are listed in the order Write emits them, so loading and saving this text must give
    // it back unchanged.
    std::string every =
        "Criticality crit.txt\nLayerMap tech.map\nDepth 7\nCellSize 20\n"
        "ShowGrid\nShowName\nShowText\nShowOutline\n"
        "Background 1 2 3\nHighInst 4 5 6\nHighGeo 7 8 9\n";
    std::vector<std::pair<int, int>> keys;
    // Each style code gets its own layer code + 1 / datatype code. Visibility alternates, so code
    // 0 (layer 1/0) is hidden, and layer 4/3 carries style code 3. These are the facts checked
    // after the read.
    for (int code = 0; code < Config::kStyleCodes; ++code) {
        keys.push_back({code + 1, code});
        every += "Layer " + std::to_string(code + 1) + " " + std::to_string(code) + " " + std::to_string(code % 2) +
                 " " + std::to_string(code) + " " + std::to_string(10 * code) + " " + std::to_string(255 - code) +
                 " 0\n";
    }
    Defs all;
    // These definitions start with only their keys set, so every colour, style and visibility in
    // the output must come from the read.
    for (const auto& [layer, datatype] : keys) all.insert(LayerDef{uint32_t(LayerKey(layer, datatype))});
    std::vector<std::string> loaded;
    // The first loader receives the Criticality file and the second the LayerMap file, as the
    // expected list shows.
    const Config::Loaders loaders{[&](const std::string& f) { loaded.push_back("criticality " + f); },
                                  [&](const std::string& f) { loaded.push_back("map " + f); }};
    Config::Settings read;
    const Config::ReadResult result = ReadText(every, read, all, nullptr, loaders);
    EXPECT_TRUE(result.redraw);
    EXPECT_TRUE(result.layersNamed);
    EXPECT_EQ(loaded, (std::vector<std::string>{"criticality crit.txt", "map tech.map"}));
    EXPECT_EQ(Config::Write(read, all), every);
    EXPECT_FALSE(Def(all, 1, 0).Visible());
    EXPECT_EQ(Def(all, 4, 3).style, uint32_t(Config::BrushStyleOfCode(3)));

    // Save, load into fresh settings and definitions, save: the same bytes.
    const std::string first = Config::Write(read, all);
    Defs again;
    for (const auto& [layer, datatype] : keys) again.insert(LayerDef{uint32_t(LayerKey(layer, datatype))});
    Config::Settings second;
    ReadText(first, second, again);
    EXPECT_EQ(Config::Write(second, again), first);
}

// Bad input never crashes or hangs; what was read before the fault stays,
// and the log says what was taken.
TEST(Config, MalformedInput)
{
    const std::string longRest(130, 'x');
    // Each case starts from a fresh single layer 1/0 and depth 1. A bad line leaves depth and
    // layer words as they were before it. The log echoes each accepted line and ends with an extra
    // line break, unless reading stopped partway through a Layer line.
    const struct {
        const char* name;
        std::string text;
        int depth;          // expected; the settings start at 1
        uint32_t colour10;  // layer 1/0's colour word afterwards (starts 32)
        uint32_t style10;   // and its style (starts 0)
        std::string log;
    } cases[] = {
        {"not a number", "Depth 3\nCellSize x\nDepth 9\n", 3, 32, 0, "Depth 3\n\n"},
        {"comment over 127 characters", "Depth 3\n#" + longRest + "\nDepth 9\n", 3, 32, 0, "Depth 3\n\n"},
        {"line rest over 127 characters", "Depth 3 " + longRest + "\nDepth 9\n", 3, 32, 0, "Depth 3\n\n"},
        {"comment and rest within 127", "#" + std::string(126, 'c') + "\nDepth 4 " + std::string(120, 'r') + "\n", 4,
         32, 0, "Depth 4\n\n"},
        {"undefined layer", "Layer 7 0 0\nDepth 2\n", 2, 32, 0, "Warning: Layer 7 0 not defined\nDepth 2\n\n"},
        {"datatype 256 reaches no other layer", "Layer 0 256 0\n", 1, 32, 0, "Warning: Layer 0 256 not defined\n\n"},
        {"huge layer number", "Layer 99999999999 0 0\n", 1, 32, 0, "Warning: Layer 99999999999 0 not defined\n\n"},
        {"negative numbers", "Layer -1 0 0\nDepth -4\n", 1, 32, 0, "Warning: Layer -1 0 not defined\nDepth -4\n\n"},
        {"unknown keyword", "Depths 4\nDepth 6\n", 6, 32, 0, "Unknown Key: Depths, skip\nDepth 6\n\n"},
        {"layer hidden", "Layer 1 0 0\n", 1, 32 | LayerDef::kHidden, 0, "Layer 1 0 0\n\n"},
        {"layer style 3", "Layer 1 0 1 3\n", 1, 32, uint32_t(Config::BrushStyleOfCode(3)), "Layer 1 0 1 3\n\n"},
        {"pattern 24", "Layer 1 0 1 24\n", 1, 32, uint32_t(Config::BrushStyleOfCode(24)), "Layer 1 0 1 24\n\n"},
        {"style past the last pattern is solid, red", "Layer 1 0 1 25 255 0 0\n", 1, 255, 0,
         "Layer 1 0 1 25 255 0 0\n\n\n"},
        {"colour 300 clamps", "Layer 1 0 1 0 300 -5 20\n", 1, 255 | 20 << 16, 0, "Layer 1 0 1 0 255 0 20\n\n\n"},
        {"colour cut short", "Layer 1 0 1 2 255 x\n", 1, 32, uint32_t(Config::BrushStyleOfCode(2)), "Layer 1 0 1 2\n"},
        {"unknown command in Bindkey", "Bindkey\nNoSuch Ctrl E\nChangeDepth Alt D\nEnd\nDepth 8\n", 8, 32, 0,
         "Depth 8\n\n"},
        {"Bindkey without End", "Depth 2\nBindkey\nChangeDepth Ctrl E\n", 2, 32, 0, "Depth 2\n\n"},
        {"empty file", "", 1, 32, 0, "\n"},
    };
    // SCOPED_TRACE tags each failure with the case name.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Defs defs = Layers({{1, 0}});
        Config::Settings s;
        s.depth = 1;
        std::string log;
        ReadText(c.text, s, defs, &log);
        EXPECT_EQ(s.depth, c.depth);
        EXPECT_EQ(Def(defs, 1, 0).colour, c.colour10);
        EXPECT_EQ(Def(defs, 1, 0).style, c.style10);
        EXPECT_EQ(log, c.log);
    }

    // Colours of the frame clamp too.
    Defs defs = Layers({{1, 0}});
    Config::Settings s;
    // "300 -1 20" clamps to 255, 0, 20. HighGeo with two numbers is ignored, so the value stays at
    // its white default.
    ReadText("Background 300 -1 20\nHighGeo 1 2\n", s, defs);
    EXPECT_EQ(s.background, (Config::Rgb{255, 0, 20}));
    EXPECT_EQ(s.geometryHighlight, (Config::Rgb{255, 255, 255})) << "a colour cut short is not used";

    // Bindings: known commands only; a section cut off by the end still ends.
    Config::ReadResult bound =
        ReadText("Bindkey\nChangeDepth Ctrl E\n# note\nChangeColor Alt K\nNoSuch Shift Q\nEnd\n", s, defs);
    ASSERT_EQ(bound.bindings.size(), 2u);
    EXPECT_EQ(bound.bindings[0].id, 0);
    EXPECT_EQ(bound.bindings[0].modifier, "Ctrl");
    EXPECT_EQ(bound.bindings[1].id, 17);
    EXPECT_EQ(bound.bindings[1].key, "K");
    EXPECT_TRUE(bound.bindkeys);
    EXPECT_FALSE(bound.redraw);
    // A section cut off mid-line still reports that bindings were read.
    EXPECT_TRUE(ReadText("Bindkey\nChangeDepth Ctrl", s, defs).bindkeys);

    // Random bytes: never a crash or a hang.
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        std::string bytes(size_t(random() % 400), '\0');
        for (char& b : bytes) b = char(random());
        if (round % 2) bytes = "Layer 1 0 " + bytes;
        Config::Settings any;
        Defs some = Layers({{1, 0}});
        ReadText(bytes, any, some);
    }
}

TEST(Config, LayerMap)
{
    Defs defs = Layers({{16, 0}, {17, 0}});
    // Map lines hold layer name, datatype name, layer and datatype, and extra words are ignored.
    // Fields may be separated by tabs. 99/0 is not defined, and 16/256 must not change 16/0, so
    // METAL1 stays.
    std::istringstream in(
        "# a comment\n\nMETAL1 DRAWING 16 0 anything after\n\tVIA1\tCUT 99 0\nM2 PIN 16 256\n"
        "   # indented comment\nMETAL2 DRAWING 17 0");
    Config::ReadLayerMap(in, defs);
    EXPECT_EQ(Def(defs, 16, 0).layerName, "METAL1");
    EXPECT_EQ(Def(defs, 16, 0).datatypeName, "DRAWING");
    EXPECT_EQ(Def(defs, 17, 0).layerName, "METAL2") << "a last line without a line end";
    EXPECT_EQ(defs.size(), 2u) << "undefined keys add nothing";
}
