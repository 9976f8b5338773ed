#include "gds/GdsRecordReader.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "foundation/Error.h"
#include "foundation/Log.h"

void WarningLimiter::Warn(int& counter, const char* format, ...)
{
    ++counter;
    if (counter > kReportLimit) return;
    char text[kLogBufferSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    Log("%s", text);
    if (counter == kReportLimit) Log("Same warning will not be shown any more\n");
}

GdsRecordReader::GdsRecordReader(const std::string& file, int gz) : BIO(file, 0, gz), path(file)
{
    if (!Open()) throw Error(("Cannot open file " + path + "!").c_str(), "GDSIN", 0);
}

bool GdsRecordReader::ReadRaw(unsigned char* dst, int n)
{
    return Read(reinterpret_cast<char*>(dst), n) == n;
}

bool GdsRecordReader::AtEnd()
{
    if (pending) return false;
    char probe;
    if (!Read(&probe)) return true;
    Seek(Tell() - 1);
    return false;
}

// Reads the next record header into the current record state.
void GdsRecordReader::NextHeader()
{
    for (;;) {
        unsigned char header[4];
        if (!ReadRaw(header, 4)) {
            // The end of the stream: no record. A type no step asks for ends
            // reading with the error of the record expected there.
            type = 0xFF;
            left = 0;
            return;
        }
        const int length = (header[0] << 8) | header[1];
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
    std::vector<char> scratch(size_t(left > 0 ? left : 0));
    if (left > 0) Read(scratch.data(), left);
    left = 0;
}

std::string GdsRecordReader::ReadString()
{
    std::string s(size_t(left), '\0');
    const int got = left > 0 ? Read(s.data(), left) : 0;
    s.resize(size_t(got > 0 ? got : 0));
    if (left % 2 != 0) limiter.Warn(oddStrings, "Warning: GDS String is odd length, it must be even length\n");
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
