/*
 * Converts between doubles and the GDSII 8-byte real. Decoding joins the 56-bit fraction and
 * scales it by 2^(4·exponent − 56). Encoding normalises by powers of 16, rounds to 56 bits and
 * writes the sign-and-exponent byte, then the fraction high byte first.
 */
#include "gds/GdsRecord.h"

#include <cmath>

double Gds2Double(const unsigned char* b)
{
    uint64_t mantissa = 0;
    for (int k = 1; k < 8; ++k) mantissa = (mantissa << 8) | b[k];
    const int exponent = int(b[0] & 0x7F) - 64;
    // For example, the bytes 41 10 00 00 00 00 00 00 give exponent 1 and mantissa 2^52, so the
    // value is 2^52·2^−52 = 1.
    const double value = std::ldexp(double(mantissa), 4 * exponent - 56);
    return (b[0] & 0x80) ? -value : value;
}

void Double2Gds(double value, unsigned char* b)
{
    for (int k = 0; k < 8; ++k) b[k] = 0;
    // Zero, infinities and NaN all encode as eight zero bytes.
    if (value == 0 || !std::isfinite(value)) return;
    const bool negative = value < 0;
    double m = std::fabs(value);
    int exponent = 0;
    // Bring the fraction into [1/16, 1): value = fraction * 16^exponent.
    while (m >= 1.0 && exponent < 63) {
        m /= 16.0;
        ++exponent;
    }
    while (m < 1.0 / 16.0 && exponent > -64) {
        m *= 16.0;
        --exponent;
    }
    uint64_t mantissa = uint64_t(std::llround(std::ldexp(m, 56)));
    // A fraction just below 1 can round up to 2^56; it is then shifted one hexadecimal digit down
    // and the exponent raised.
    if (mantissa >> 56) {  // rounding carried into a new digit
        mantissa >>= 4;
        ++exponent;
    }
    b[0] = uint8_t((negative ? 0x80 : 0) | ((exponent + 64) & 0x7F));
    for (int k = 7; k >= 1; --k) {
        b[k] = uint8_t(mantissa & 0xFF);
        mantissa >>= 8;
    }
}
