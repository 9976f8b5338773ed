#pragma once

#include <cstdint>

// The file starts with these 13 bytes.
constexpr char kOasisMagic[] = "%SEMI-OASIS\r\n";
constexpr int kOasisMagicSize = 13;

// OASIS record ids, shared by the reader and the writer.
enum class OasisRecord : uint64_t {
    Pad = 0,
    Start = 1,
    End = 2,
    CellNameImplicit = 3,
    CellName = 4,
    TextStringImplicit = 5,
    TextString = 6,
    PropNameImplicit = 7,
    PropName = 8,
    PropStringImplicit = 9,
    PropString = 10,
    LayerName = 11,
    TextLayerName = 12,
    CellByNumber = 13,
    CellByName = 14,
    XYAbsolute = 15,
    XYRelative = 16,
    Placement = 17,
    PlacementTransformed = 18,  // with magnification and angle
    Text = 19,
    Rectangle = 20,
    Polygon = 21,
    Path = 22,
    Trapezoid = 23,
    TrapezoidA = 24,  // delta b only
    TrapezoidB = 25,  // delta a only
    CTrapezoid = 26,
    Circle = 27,
    Property = 28,
    PropertyRepeat = 29,
    XName = 30,
    XNameNumbered = 31,
    XElement = 32,
    XGeometry = 33,
    CBlock = 34,
};
