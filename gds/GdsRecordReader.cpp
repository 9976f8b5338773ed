/*
 * Reads GDSII records through BIO. NextHeader fetches a 4-byte header and sets type, dataType and
 * left, the data bytes not yet consumed. The value readers take from that data and return false
 * once left runs short. ReadHeader lets callers test a record's type: a header that does not match
 * stays pending for the next test. Unknown types are skipped with a warning, and any truncation
 * throws an Error of module GDSIN.
 */
#include "gds/GdsRecordReader.h"

#include <cstdarg>
#include <cstdio>

#include "foundation/Error.h"
#include "foundation/Log.h"

GdsRecordReader::GdsRecordReader(const std::string& file, int compressed) : BIO(file, 0, compressed), path(file)
{
    if (!Open()) throw Error(("Cannot open file " + path + "!").c_str(), "GDSIN", 0);
}

bool GdsRecordReader::ReadRaw(unsigned char* dst, int n)
{
    return Read(reinterpret_cast<char*>(dst), n) == n;
}

bool GdsRecordReader::EndsStream()
{
    // Drops a pending header and its remaining data, then probes one byte. The result is true only
    // when nothing follows, and a probed byte is consumed.
    pending = false;
    SkipData();
    char probe;
    return Read(&probe, 1) != 1;
}

// Reads the next record header into the current record state. Data the
// previous record's reader left (surplus values) is skipped first, so every
// record consumes exactly its declared length.
void GdsRecordReader::NextHeader()
{
    for (;;) {
        if (left > 0) SkipData();
        unsigned char header[4];
        const int got = Read(reinterpret_cast<char*>(header), 4);
        // got tells how far the header got: fewer than 2 bytes means even the length is
        // incomplete.
        if (got < 2) throw Error("Record size defined but end of file", "GDSIN", 0);
        if (got < 3) throw Error("Record type defined but end of file", "GDSIN", 0);
        if (got < 4) throw Error("Datatype defined but end of file", "GDSIN", 0);
        const int length = (header[0] << 8) | header[1];
        // The length counts the header itself, so anything below 4 cannot be a record.
        if (length < 4) throw Error("Invalid record length", "GDSIN", 0);
        type = header[2];
        dataType = header[3];
        left = length - 4;
        if (type >= kFirstUnknownRecord && type <= kLastUnknownRecord) {
            Log("Warning: Unknown Record Type %d, skipping !\n", int(type));
            SkipData();
            continue;
        }
        return;
    }
}

// Asking for PROPATTR when ENDEL follows returns false and keeps ENDEL pending, so the next
// ReadHeader tests it without reading again.
bool GdsRecordReader::ReadHeader(GdsRecord t)
{
    if (!pending) {
        NextHeader();
        pending = true;
    }
    if (type != uint8_t(t)) return false;
    pending = false;
    return true;
}

void GdsRecordReader::SkipData()
{
    char scratch[1026];
    while (left > 0) {
        // Skips in chunks of at most 1026 bytes, so a record of any length needs no large buffer.
        const int n = left < int(sizeof scratch) ? left : int(sizeof scratch);
        if (Read(scratch, n) != n) throw Error("Untreated data defined but end of file", "GDSIN", 0);
        left -= n;
    }
}

std::string GdsRecordReader::ReadString()
{
    std::string s(size_t(left), '\0');
    if (left > 0 && Read(s.data(), left) != left) throw Error("String defined but end of file", "GDSIN", 0);
    // The warning goes through limiter, and the odd string is still returned.
    if (left % 2 != 0) limiter.Warn(0, "Warning: GDS String is odd length, it must be even length\n");
    left = 0;
    // Trailing padding zeros are not part of the string.
    while (!s.empty() && s.back() == '\0') s.pop_back();
    return s;
}

bool GdsRecordReader::Read16(int16_t& v)
{
    unsigned char b[2];
    if (left < 2 || !ReadRaw(b, 2)) return false;
    left -= 2;
    // The cast to int16_t makes the bytes 0xff 0xfe read as -2.
    v = int16_t((b[0] << 8) | b[1]);
    return true;
}

bool GdsRecordReader::Read32(int32_t& v)
{
    unsigned char b[4];
    if (left < 4 || !ReadRaw(b, 4)) return false;
    left -= 4;
    v = int32_t((uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3]);
    return true;
}

bool GdsRecordReader::ReadReal(double& v)
{
    unsigned char b[8];
    if (left < 8 || !ReadRaw(b, 8)) return false;
    left -= 8;
    v = Gds2Double(b);
    return true;
}
