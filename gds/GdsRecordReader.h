#pragma once

#include <cstdint>
#include <string>

#include "foundation/BIO.h"
#include "foundation/Log.h"
#include "gds/GdsRecord.h"

// Record access of a GDSII stream: a header with one record of lookahead
// ("pending"); readers of a record's values never read past its data.
//
// Errors (module GDSIN): "Invalid record length" for a length below 4; a
// value cut off by its record fails with the message the caller names.
class GdsRecordReader : public BIO {
public:
    static constexpr int kMaxStringBytes = 65535;

    // Opens the stream; "Cannot open file %s!" when that fails.
    GdsRecordReader(const std::string& path, int gz);

    // True when the next record is of type t (its data is then for the caller
    // to read); false leaves another record pending. Unknown record types are
    // skipped with a warning.
    bool ReadHeader(GdsRecord t);
    // Skips the current record's data.
    void SkipData();
    // The current record's data as a string; an odd length is warned about.
    std::string ReadString();
    // The next value of the current record, big-endian; false when the record
    // holds no more (the caller raises its own error).
    bool Read16(int16_t& v);
    bool Read32(int32_t& v);
    bool ReadReal(double& v);
    // Data bytes of the current record not yet read.
    int Left() const { return left; }
    bool Pending() const { return pending; }
    uint8_t PendingType() const { return type; }
    // Drops the pending record; true when nothing follows it. Reading may
    // not go on afterwards.
    bool EndsStream();

protected:
    bool ReadRaw(unsigned char* dst, int n);
    void NextHeader();

    std::string path;
    bool pending = false;
    uint8_t type = 0;
    uint8_t dataType = 0;
    int left = 0;            // data bytes of the current record not yet consumed
    WarningLimiter limiter;  // of odd-length strings, its only kind
};
