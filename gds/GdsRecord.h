#pragma once

#include <cstdint>

// GDSII record types (the published stream format).
enum class GdsRecord : uint8_t {
    Header = 0,
    BgnLib = 1,
    LibName = 2,
    Units = 3,
    EndLib = 4,
    BgnStr = 5,
    StrName = 6,
    EndStr = 7,
    Boundary = 8,
    Path = 9,
    Sref = 10,
    Aref = 11,
    Text = 12,
    Layer = 13,
    Datatype = 14,
    Width = 15,
    Xy = 16,
    EndEl = 17,
    Sname = 18,
    ColRow = 19,
    TextNode = 20,
    Node = 21,
    TextType = 22,
    Presentation = 23,
    String = 25,
    Strans = 26,
    Mag = 27,
    Angle = 28,
    RefLibs = 31,
    Fonts = 32,
    PathType = 33,
    Generations = 34,
    AttrTable = 35,
    ElFlags = 38,
    NodeType = 42,
    PropAttr = 43,
    PropValue = 44,
    Box = 45,
    BoxType = 46,
    Plex = 47,
    BgnExtn = 48,
    EndExtn = 49,
    StrClass = 52,
    Format = 54,
};

// Types 57 to 127 are unknown: skipped with a warning wherever they stand.
constexpr uint8_t kFirstUnknownRecord = 57;
constexpr uint8_t kLastUnknownRecord = 127;

// The value of a GDSII 8-byte real: sign in bit 7 of the first byte, a
// power of 16 biased by 64 in its other bits, and a 56-bit fraction.
double Gds2Double(const unsigned char* eightBytes);
// The inverse, normalised (the fraction's first hexadecimal digit non-zero).
void Double2Gds(double value, unsigned char* eightBytes);
