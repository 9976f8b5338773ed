/*
 * Builds GDSII byte streams for tests, record by record, in the order the calls are made. Rec is
 * the only writer: each record gets a big-endian two-byte length, the record type, the data type,
 * and then the payload. The typed helpers (I16, I32, Str, Real, Xy) encode their values and pass
 * them to Rec. Begin, Structure, Boundary, Sref and Aref chain those helpers into whole library
 * headers, cells and elements. Every helper except Strans returns *this, so a stream reads as one
 * chain that must follow GDSII order.
 */
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "gds/GdsRecord.h"

// Builds a GDSII byte stream record by record.
struct Gds {
    // The stream built so far, which tests compare or write to a file.
    std::string bytes;

    Gds& Rec(GdsRecord type, uint8_t dataType, const std::string& data = std::string())
    {
        // The length counts the four header bytes too, so a three-byte payload gives 7, written as
        // 0x00 then 0x07.
        const size_t length = data.size() + 4;
        bytes += std::string{char(length >> 8), char(length & 255), char(type), char(dataType)} + data;
        return *this;
    }
    static std::string Be16(int v) { return {char((v >> 8) & 255), char(v & 255)}; }
    static std::string Be32(int64_t v)
    {
        // The cast keeps the two's-complement low 32 bits, so -2 becomes FF FF FF FE.
        const uint32_t u = uint32_t(v);
        return {char(u >> 24), char((u >> 16) & 255), char((u >> 8) & 255), char(u & 255)};
    }
    Gds& I16(GdsRecord type, std::initializer_list<int> values)
    {
        std::string d;
        for (int v : values) d += Be16(v);
        return Rec(type, 2, d);
    }
    Gds& I32(GdsRecord type, int v) { return Rec(type, 3, Be32(v)); }
    Gds& Str(GdsRecord type, std::string s)
    {
        // GDSII strings must have even length, so "LIB" gets one NUL byte and goes out as a record
        // of length 8.
        if (s.size() % 2) s += '\0';
        return Rec(type, 6, s);
    }
    Gds& Real(GdsRecord type, std::initializer_list<double> values)
    {
        std::string d;
        for (double v : values) {
            unsigned char b[8];
            Double2Gds(v, b);
            d.append(reinterpret_cast<char*>(b), 8);
        }
        return Rec(type, 5, d);
    }
    Gds& Xy(std::initializer_list<int> coordinates)
    {
        std::string d;
        for (int v : coordinates) d += Be32(v);
        return Rec(GdsRecord::Xy, 3, d);
    }
    Gds& Begin(const std::string& lib = "LIB")
    {
        I16(GdsRecord::Header, {600});
        // The 24 zero bytes fill the twelve two-byte date fields.
        Rec(GdsRecord::BgnLib, 2, std::string(24, '\0'));
        Str(GdsRecord::LibName, lib);
        // Units are 0.001 user units per database unit and 1e-9 metres per database unit.
        return Real(GdsRecord::Units, {0.001, 1e-9});
    }
    Gds& Structure(const std::string& name)
    {
        Rec(GdsRecord::BgnStr, 2, std::string(24, '\0'));
        return Str(GdsRecord::StrName, name);
    }
    Gds& EndStr() { return Rec(GdsRecord::EndStr, 0); }
    Gds& End() { return Rec(GdsRecord::EndLib, 0); }
    Gds& Boundary(int layer, int datatype, std::initializer_list<int> xy)
    {
        Rec(GdsRecord::Boundary, 0);
        I16(GdsRecord::Layer, {layer}).I16(GdsRecord::Datatype, {datatype});
        return Xy(xy).Rec(GdsRecord::EndEl, 0);
    }
    Gds& Box(int layer, int x0, int y0, int x1, int y1)
    {
        return Boundary(layer, 0, {x0, y0, x1, y0, x1, y1, x0, y1, x0, y0});
    }
    // SREF with an optional transformation (reflect, mag, angle; mag 0 = none).
    Gds& Sref(const std::string& cell, int x, int y, bool reflect = false, double angle = 0, double mag = 0,
              bool strans = false)
    {
        Rec(GdsRecord::Sref, 0).Str(GdsRecord::Sname, cell);
        // Writes STRANS, MAG and ANGLE only when asked, between SNAME and XY.
        Strans(reflect, angle, mag, strans);
        return Xy({x, y}).Rec(GdsRecord::EndEl, 0);
    }
    Gds& Aref(const std::string& cell, int columns, int rows, std::initializer_list<int> xy, double angle = 0)
    {
        Rec(GdsRecord::Aref, 0).Str(GdsRecord::Sname, cell);
        // Array references are never reflected or magnified here, so only a nonzero angle adds
        // STRANS.
        Strans(false, angle, 0, false);
        I16(GdsRecord::ColRow, {columns, rows});
        return Xy(xy).Rec(GdsRecord::EndEl, 0);
    }
    void Strans(bool reflect, double angle, double mag, bool strans)
    {
        // With nothing set, no STRANS is written. strans true forces an all-zero STRANS record,
        // and MAG always comes before ANGLE.
        if (!reflect && angle == 0 && mag == 0 && !strans) return;
        I16(GdsRecord::Strans, {reflect ? 0x8000 : 0});
        if (mag != 0) Real(GdsRecord::Mag, {mag});
        if (angle != 0) Real(GdsRecord::Angle, {angle});
    }
};
