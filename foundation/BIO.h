#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>

// Buffered binary file stream over a plain file or a gzip stream. Plain and
// gzip files hold the same byte sequence; Tell and Seek count in it.
//
// Reads return success and never throw, except a chained integer longer than
// five bytes ("Wrong Chained Integer format", BinaryIn). A read that meets the
// end of data sets Eof(), which readers test to raise their own "Insufficient"
// error; chained reads take a missing byte as 0, so they end there too.
//
// Any short write, failed flush or failed close sets a sticky failure flag;
// Close() then returns false, so a full disk is never reported as success.
class BIO {
public:
    static constexpr int kBufferSize = 65536;
    static constexpr int kMaxChainBytes = 5;  // of a chained 32-bit integer

    enum OpenFlag : int { kBinary = 1, kAppend = 2, kRead = 4, kWrite = 8 };

    // mode: 0 read, > 0 write, < 0 update (read and write an existing file).
    // append: writes go to the end of an existing file instead of truncating it.
    explicit BIO(const std::string& name = std::string(), int mode = 0, int gzip = 0, bool append = false);
    virtual ~BIO();
    BIO(const BIO&) = delete;
    BIO& operator=(const BIO&) = delete;

    // Prepares a closed stream for another file.
    void Reset(const std::string& fileName, int fileMode, int isGzip, bool append = false);

    // A gzip stream cannot be updated or appended to (zlib would truncate the
    // file): both are refused with false and the file is left untouched.
    bool Open();
    bool Close();
    bool IsOpen() const { return fd >= 0 || gz != nullptr; }
    bool Eof() const { return eof; }
    bool Failed() const { return failed; }

    bool Read(char* v) { return ReadFixed<1>(v); }
    bool Read(unsigned short* v) { return ReadFixed<2>(v); }
    bool ReadU(unsigned short* v);
    bool Read(unsigned int* v) { return ReadFixed<4>(v); }
    bool ReadU(unsigned int* v);
    bool Read(float* v) { return ReadFixed<4>(v); }
    bool Read(double* v) { return ReadFixed<8>(v); }
    // Returns the number of bytes delivered: n, or fewer when the data ends first.
    int Read(char* dst, int n)
    {
        if (n > 0 && count - pos >= n) {
            std::memcpy(dst, buf + pos, size_t(n));
            pos += n;
            return n;
        }
        return ReadBytes(dst, n);
    }

    bool Write(char v) { return WriteFixed<1>(&v); }
    bool Write(unsigned short v) { return WriteFixed<2>(&v); }
    bool WriteU(unsigned short v);
    bool Write(unsigned int v) { return WriteFixed<4>(&v); }
    bool WriteU(unsigned int v);
    bool Write(float v) { return WriteFixed<4>(&v); }
    bool Write(double v) { return WriteFixed<8>(&v); }
    // n = 0 writes the zero-terminated string src.
    bool Write(const char* src, int n);

    // 7 bits a byte, least significant group first (OASIS unsigned integer).
    // Encoded straight into the buffer while it has room: saving a large
    // cell writes millions of them.
    void WriteCUInt(unsigned v)
    {
        if (!buffering || pos + kMaxChainBytes >= kBufferSize) return WriteCUIntSlow(v);
        char* p = buf + pos;
        while (v >= 128) {
            *p++ = char((v & 0x7F) | 0x80);
            v >>= 7;
        }
        *p++ = char(v);
        pos = int(p - buf);
    }
    unsigned ReadCUInt();
    // Bit 0 of the first byte is the sign, then 6 bits of magnitude, then 7-bit
    // groups (OASIS signed integer). -2147483648 travels as magnitude 2^31.
    void WriteCInt(int v)
    {
        if (!buffering || pos + kMaxChainBytes >= kBufferSize) return WriteCIntSlow(v);
        pos += EncodeCInt(v, buf + pos);
    }
    int ReadCInt();
    // The same chained signed integer in memory: written to p (room for
    // kMaxChainBytes), returning its length; read from p, which must hold a
    // whole one, moving p past it.
    static int EncodeCInt(int v, char* p)
    {
        // The magnitude in unsigned arithmetic, so that -2^31 needs no special case.
        uint32_t m = v < 0 ? 0u - uint32_t(v) : uint32_t(v);
        const char first = char(((m << 1) & 0x7F) | (v < 0 ? 1 : 0));
        if (m <= 63) {
            *p = first;
            return 1;
        }
        char* q = p;
        *q++ = char(first | 0x80);
        m >>= 6;
        while (m >= 128) {
            *q++ = char((m & 0x7F) | 0x80);
            m >>= 7;
        }
        *q++ = char(m);
        return int(q - p);
    }
    static int DecodeCInt(const char*& p);

    long Tell();
    // How far into the file itself reading has come: the compressed offset
    // for gzip files, where Tell counts uncompressed bytes.
    long FileOffset();
    // Inside the buffered block of a plain read stream only the index moves.
    bool Seek(long p);
    // Not possible on a gzip stream: returns false there.
    bool End();
    // Writes length bytes of the plain file from offset at the stream's
    // position, copied by the kernel where it can. Returns false when the
    // file cannot be read that far, or when writing fails (Failed() then).
    bool CopyFrom(const std::string& file, long offset, long length);

    std::string name;
    int mode = 0;
    int gzip = 0;
    int openMode = kBinary;
    int pos = 0;    // read: next unread byte of buf; write: bytes waiting in buf
    int count = 0;  // read: valid bytes in buf
    int64_t size = 0;

protected:
    bool ReadBuff();

private:
    template <int N>
    bool ReadFixed(void* dst)
    {
        if (count - pos >= N) {
            std::memcpy(dst, buf + pos, N);
            pos += N;
            return true;
        }
        return ReadBytes(static_cast<char*>(dst), N) == N;
    }
    template <int N>
    bool WriteFixed(const void* src)
    {
        if (buffering && pos + N < kBufferSize) {
            std::memcpy(buf + pos, src, N);
            pos += N;
            return true;
        }
        return WriteBytes(static_cast<const char*>(src), N);
    }
    // Next byte of a chained integer; 0 at the end of data.
    unsigned char ChainByte()
    {
        if (pos < count) return static_cast<unsigned char>(buf[pos++]);
        char c = 0;
        return ReadBytes(&c, 1) == 1 ? static_cast<unsigned char>(c) : 0;
    }

    int ReadBytes(char* dst, int n);
    bool WriteBytes(const char* src, int n);
    // A few bytes (a chained integer): copied byte by byte while the buffer
    // has room, which beats a call per value.
    bool WriteShort(const char* src, int n)
    {
        if (buffering && pos + n < kBufferSize) {
            for (int k = 0; k < n; ++k) buf[pos + k] = src[k];
            pos += n;
            return true;
        }
        return WriteBytes(src, n);
    }
    bool FlushBuffer();
    void WriteCUIntSlow(unsigned v);
    void WriteCIntSlow(int v);
    bool PlainWrite(const char* src, int n);
    void EnterReading();
    void EnterWriting();

    char* buf;
    int fd = -1;
    gzFile gz = nullptr;
    int64_t filePos = 0;     // offset of the descriptor
    bool buffering = false;  // buf holds bytes waiting to be written
    bool failed = false;
    bool eof = false;
};
