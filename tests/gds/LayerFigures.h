#pragma once

#include <map>
#include <ostream>
#include <sstream>
#include <string>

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
