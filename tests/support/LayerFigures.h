#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <ostream>
#include <sstream>
#include <string>

#include "support/TestSupport.h"

// Per layer of a flattened layout: polygon count and merged area.
struct LayerFigures {
    long long polygons = -1;
    long long area = -1;

    bool operator==(const LayerFigures&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const LayerFigures& f)
{
    return out << f.polygons << " polygons, area " << f.area;
}

// The lines "L/D polygons N area A ..." of `tarvex-batch stats` (and of the
// KLayout script that prints the same), by layer.
inline std::map<std::string, LayerFigures> ParseLayerFigures(const std::string& out)
{
    std::map<std::string, LayerFigures> layers;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string layer, polygonsWord, areaWord;
        LayerFigures f;
        if (fields >> layer >> polygonsWord >> f.polygons >> areaWord >> f.area && polygonsWord == "polygons" &&
            areaWord == "area")
            layers[layer] = f;
    }
    return layers;
}

#if defined(TARVEX_BATCH) && defined(TARVEX_TEST_PEERS)

// What the batch tool printed while a peer's file was compared.
struct PeerRun {
    ToolRun converted, stats;
};

// Converts a file written by a peer into library with tarvex-batch and
// compares each layer of the flattened cell TOP with KLayout's reading of
// the file: polygon count and merged area. KLayout also lists text-only
// layers, which the stats leave out; layers is how many others it must see.
inline void CompareTopWithKLayout(const std::string& file, const std::string& library, size_t layers, PeerRun& run)
{
    const ToolRun klayout =
        RunCommand("klayout -b -r " + std::string(TARVEX_TEST_PEERS) + "/klayout_stats.py -rd file=" + file);
    ASSERT_EQ(klayout.status, 0) << klayout.out;
    const std::string batch = TARVEX_BATCH;
    run.converted = RunCommand(batch + " convert " + file + " " + library);
    ASSERT_EQ(run.converted.status, 0) << run.converted.out;
    run.stats = RunCommand(batch + " stats " + library + " TOP");
    ASSERT_EQ(run.stats.status, 0) << run.stats.out;
    auto want = ParseLayerFigures(klayout.out);
    std::erase_if(want, [](const auto& layer) { return layer.second.polygons == 0; });
    EXPECT_EQ(want.size(), layers) << klayout.out;
    EXPECT_EQ(ParseLayerFigures(run.stats.out), want) << run.stats.out << "\n" << klayout.out;
}

#endif

#if defined(TARVEX_BATCH) && defined(TARVEX_SHARED_TESTDATA)

// The facts of a reference summary of the shared test data (KLayout's
// reading of the file), and its layers' flattened figures.
inline std::map<std::string, std::string> ReadReference(const std::string& name,
                                                        std::map<std::string, LayerFigures>& layers)
{
    std::map<std::string, std::string> facts;
    std::istringstream in(ReadWholeFile(std::string(TARVEX_SHARED_TESTDATA) + "/reference/" + name + ".txt"));
    for (std::string line; std::getline(in, line);) {
        const size_t space = line.find(' ');
        const std::string key = line.substr(0, space), rest = space == std::string::npos ? "" : line.substr(space + 1);
        if (key != "layer") {
            facts[key] = rest;
            continue;
        }
        std::istringstream fields(rest);
        std::string layer, field;
        fields >> layer;
        LayerFigures f;
        while (fields >> field) {
            if (field.rfind("flat=", 0) == 0) f.polygons = std::stoll(field.substr(5));
            if (field.rfind("merged_area=", 0) == 0 && field != "merged_area=-") f.area = std::stoll(field.substr(12));
        }
        // A layer named in the file shows as "L/D(NAME)".
        if (f.area >= 0) layers[layer.substr(0, layer.find('('))] = f;
    }
    return facts;
}

// The exact union areas of the any-angle layers of a file of the shared
// test data (tests/data/exact_union_areas.txt), by layer.
inline std::map<std::string, long double> ExactUnionAreas(const std::string& name)
{
    std::map<std::string, long double> areas;
    std::istringstream in(ReadWholeFile(std::string(TARVEX_TEST_DATA) + "/exact_union_areas.txt"));
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string file, layer;
        long double area;
        if (line.empty() || line[0] == '#' || !(fields >> file >> layer >> area)) continue;
        if (file == name) areas[layer] = area;
    }
    return areas;
}

// Converts a file of the shared test data (path below the folder) with
// tarvex-batch and compares each layer of its top cells with KLayout's
// reading: flattened polygon count and union area. Areas agree up to the
// relative tolerance: free-angle crossings in a union round differently in
// each engine, circles are approximated differently. Where the exact union
// is known, that is what the area is measured against, and over the file
// ours lies no farther from it than KLayout's merge.
inline void CheckAgainstKLayout(const std::string& file, double areaTolerance = 0)
{
    const std::string data = TARVEX_SHARED_TESTDATA;
    if (!std::filesystem::exists(data + "/" + file)) GTEST_SKIP() << "testdata absent: " << file;
    std::map<std::string, LayerFigures> want;
    const auto facts = ReadReference(std::filesystem::path(file).filename().string(), want);
    TempDir dir;
    const std::string batch = TARVEX_BATCH, library = dir.File("lib");
    const ToolRun converted = RunCommand(batch + " convert " + data + "/" + file + " " + library);
    ASSERT_EQ(converted.status, 0) << converted.out;
    const ToolRun stats = RunCommand(batch + " stats " + library + " " + facts.at("top_cells"));
    ASSERT_EQ(stats.status, 0) << stats.out;
    const auto got = ParseLayerFigures(stats.out);
    // Identical polygons at one place are stored once, and the conversion
    // says how many; in these files they sit in cells placed once.
    const auto exact = ExactUnionAreas(std::filesystem::path(file).filename().string());
    long double oursOff = 0, klayoutOff = 0;
    long long removed = 0, missing = 0;
    const size_t at = converted.out.find("duplicate polygons removed");
    if (at != std::string::npos) removed = std::stoll(converted.out.substr(converted.out.rfind('\n', at) + 1));
    for (const auto& [layer, f] : want) {
        SCOPED_TRACE(layer);
        ASSERT_EQ(got.count(layer), 1u) << stats.out;
        EXPECT_LE(got.at(layer).polygons, f.polygons);
        missing += f.polygons - got.at(layer).polygons;
        // Areas beyond 2^53 are summed in doubles there.
        const long long slack = std::max<long long>(f.area >> 48, std::llround(double(f.area) * areaTolerance));
        if (!exact.count(layer)) {
            EXPECT_LE(std::llabs(got.at(layer).area - f.area), slack);
            continue;
        }
        const long double off = std::fabs(got.at(layer).area - exact.at(layer));
        EXPECT_LE(off, slack) << "from the exact union " << double(exact.at(layer));
        oursOff += off;
        klayoutOff += std::fabs(f.area - exact.at(layer));
    }
    // Both print whole units of a union that is exact to the half unit.
    EXPECT_LE(oursOff, klayoutOff + 0.5 * double(exact.size())) << "summed distance from the exact unions";
    EXPECT_EQ(missing, removed);
    EXPECT_EQ(got.size(), want.size()) << stats.out;
}

// Converting the file of the shared test data fails with the line
// "ERROR: module: error".
inline void ExpectRefused(const std::string& file, const std::string& module, const std::string& error)
{
    TempDir dir;
    const ToolRun run = RunCommand(std::string(TARVEX_BATCH) + " convert " + std::string(TARVEX_SHARED_TESTDATA) + "/" +
                                   file + " " + dir.File("lib"));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("ERROR: " + module + ": " + error + "\n"), std::string::npos) << run.err;
}

#endif
