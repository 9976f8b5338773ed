#pragma once

#include <cstdint>
#include <string>

#include <zlib.h>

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

inline std::string Int(int64_t v) { return UInt(v < 0 ? (uint64_t(-v) << 1) | 1 : uint64_t(v) << 1); }

inline std::string Str(const std::string& s) { return UInt(s.size()) + s; }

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
