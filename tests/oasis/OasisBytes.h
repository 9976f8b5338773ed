#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>

// OASIS unsigned and signed integers as bytes, for building test streams.
inline std::string UInt(uint64_t v)
{
    std::string s;
    do {
        uint8_t b = v & 0x7f;
        v >>= 7;
        if (v) b |= 0x80;
        s += char(b);
    } while (v);
    return s;
}

inline std::string Int(int64_t v)
{
    return UInt(v < 0 ? (uint64_t(-v) << 1) | 1 : uint64_t(v) << 1);
}

inline std::string Str(const std::string& s)
{
    return UInt(s.size()) + s;
}

inline std::string RawDeflate(const std::string& data)
{
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, uLong(data.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// A CBLOCK record's body (after its id).
inline std::string CBlock(const std::string& data, uint64_t declared, uint64_t method = 0)
{
    const std::string packed = RawDeflate(data);
    return UInt(method) + UInt(declared) + UInt(packed.size()) + packed;
}

const std::string kMagic("%SEMI-OASIS\r\n", 13);

inline std::string Start(uint64_t offsetFlag = 0)
{
    std::string s = kMagic + UInt(1) + Str("1.0") + UInt(0) + UInt(1000) + UInt(offsetFlag);
    if (offsetFlag == 0)
        for (int k = 0; k < 12; ++k) s += UInt(0);
    return s;
}

inline std::string End(uint64_t offsetFlag = 0)
{
    std::string s = UInt(2);
    if (offsetFlag != 0)
        for (int k = 0; k < 12; ++k) s += UInt(0);
    return s + Str("") + UInt(0);
}

inline std::string Record(uint64_t id, uint8_t info)
{
    return UInt(id) + char(info);
}

// A rectangle with every field given (info W H X Y D L, R when repeated).
inline std::string Rectangle(int layer, int datatype, int x, int y, int w, int h, const std::string& repetition = "")
{
    return Record(20, repetition.empty() ? 0x7b : 0x7f) + UInt(layer) + UInt(datatype) + UInt(w) + UInt(h) + Int(x) +
           Int(y) + repetition;
}

// One cell with an element of every kind, repetitions of several types,
// and a second cell defined twice.
inline std::string ElementsFile()
{
    std::string b = Start() + UInt(14) + Str("TOP");
    b += Record(20, 0xdb) + UInt(1) + UInt(0) + UInt(5) + Int(0) + Int(0);                  // S bit: a 5 x 5 square
    b += Rectangle(1, 0, 100, 0, 2, 3, UInt(1) + UInt(1) + UInt(0) + UInt(10) + UInt(20));  // 3 x 2 matrix
    b += Record(19, 0x5f) + Str("T") + UInt(2) + UInt(0) + Int(0) + Int(50) + UInt(2) + UInt(2) + UInt(7);
    // LEAF turned by 90 degrees in a row of 5: one array of 1 column, 5 rows.
    b += Record(17, 0xba) + Str("LEAF") + Int(0) + Int(200) + UInt(2) + UInt(3) + UInt(30);
    // Three offsets of type 10: three single placements.
    b += Record(17, 0x38) + Int(0) + Int(400) + UInt(10) + UInt(1) + UInt(5 << 4) + UInt(5 << 4);
    // 40000 columns: two arrays of at most 32767.
    b += Record(17, 0x38) + Int(0) + Int(2000) + UInt(2) + UInt(39998) + UInt(3);
    // Angles snap without a warning: 30 -> 0, 220 -> 2, 300 flipped -> 5.
    b += Record(18, 0x32) + UInt(0) + UInt(30) + Int(0) + Int(3000);
    b += Record(18, 0x32) + UInt(0) + UInt(220) + Int(0) + Int(3100);
    b += Record(18, 0x33) + UInt(0) + UInt(300) + Int(0) + Int(3200);
    // A polygon of two points, repeated: one warning, nothing stored.
    b += Record(21, 0x3f) + UInt(3) + UInt(0) + UInt(4) + UInt(1) + UInt(10 << 4) + Int(0) + Int(300) + UInt(2) +
         UInt(0) + UInt(5);
    // Start extension 40 explicit, end half width (10); then start reused.
    b += Record(22, 0xfb) + UInt(4) + UInt(0) + UInt(10) + UInt(3 << 2 | 2) + Int(40) + UInt(0) + UInt(1) + Int(100) +
         Int(0) + Int(600);
    b += Record(22, 0x98) + UInt(0 << 2 | 1) + Int(0) + Int(700);
    b += Record(26, 0xfb) + UInt(5) + UInt(0) + UInt(26) + UInt(10) + UInt(10) + Int(0) + Int(800);  // no such type
    b += Record(26, 0xfb) + UInt(5) + UInt(0) + UInt(0) + UInt(20) + UInt(10) + Int(0) + Int(800);
    b += Record(24, 0x7b) + UInt(5) + UInt(1) + UInt(20) + UInt(10) + Int(10) + Int(0) + Int(850);
    b += Record(27, 0x3b) + UInt(6) + UInt(0) + UInt(5) + Int(0) + Int(900);
    // XGEOMETRY sets the modal layer and position; the rectangle uses them.
    b += Record(33, 0x1b) + UInt(0) + UInt(7) + UInt(1) + Str("x") + Int(1000) + Int(1000);
    b += Record(20, 0x60) + UInt(1) + UInt(1);
    b += Rectangle(20000, 0, 0, 0, 1, 1);  // out of range: dropped
    b += UInt(14) + Str("LEAF") + Rectangle(1, 0, 0, 0, 1, 1);
    b += UInt(14) + Str("LEAF") + Rectangle(1, 0, 0, 0, 2, 2);  // redefined
    b += End();
    return b;
}
