/*
 * Buffered binary stream over either a POSIX file descriptor or a zlib gzip stream, with
 * big-endian fixed integers and two chained integer forms made of seven-bit groups. One buffer
 * serves both directions: pos is its next byte, count the bytes read into it, filePos the
 * descriptor's offset, and buffering says it holds pending writes. Mode 0 reads, a mode above 0
 * writes, and one below 0 updates, switching between reading and writing through EnterReading and
 * EnterWriting at the logical position. The constructor and Reset only note name and mode; Open
 * must come first, and failed stays set until the next Open.
 */
#include "foundation/BIO.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "foundation/Error.h"
#include "foundation/FaultPoint.h"

namespace {

constexpr int kGzipBuffer = 128 * 1024;
// Shift of the fifth byte's group in either chained form; a sixth byte is an error.
constexpr int kLastChainShift = 28;

[[noreturn]] void ThrowChainFormat()
{
    throw Error("Wrong Chained Integer format", "BinaryIn", 0);
}

// next() yields the following byte (0 at the end of data). The sixth byte of
// one integer is read and then refused, whatever its continuation bit.
template <class NextByte>
uint32_t DecodeCUInt(NextByte next)
{
    // Groups come low first while the high bit is set: 0x96 0x01 gives 22 + 1 × 128 = 150.
    uint32_t sum = 0;
    int shift = 0;
    unsigned char b;
    do {
        b = next();
        if (shift > kLastChainShift) ThrowChainFormat();
        sum += uint32_t(b & 0x7F) << shift;
        shift += 7;
    } while (b & 0x80);
    return sum;
}

template <class NextByte>
int DecodeCInt(NextByte next)
{
    const unsigned char first = next();
    // Bit 0 of the first byte is the sign, bits 1 to 6 the lowest value bits and bit 7 the
    // continuation; 0x05 gives -2, and 0x84 0x01 gives 2 + 64 = 66.
    uint32_t value = (first >> 1) & 0x3F;
    if (first & 0x80) {
        int shift = 6;
        unsigned char d;
        do {
            d = next();
            if (shift > kLastChainShift) ThrowChainFormat();
            value += uint32_t(d & 0x7F) << shift;
            shift += 7;
        } while (d & 0x80);
    }
    return (first & 1) ? int(0u - value) : int(value);
}

}  // namespace

BIO::BIO(const std::string& fileName, int fileMode, int isGzip, bool append) : buf(new char[kBufferSize])
{
    Reset(fileName, fileMode, isGzip, append);
}

BIO::~BIO()
{
    Close();
    delete[] buf;
}

void BIO::Reset(const std::string& fileName, int fileMode, int isGzip, bool append)
{
    name = fileName;
    mode = fileMode;
    gzip = isGzip;
    openMode = append ? (kBinary | kAppend) : kBinary;
    pos = 0;
    count = 0;
}

bool BIO::Open()
{
    // Reopening closes first, flushing pending writes, and clears position, size and error state.
    if (IsOpen()) Close();
    pos = count = 0;
    size = 0;
    filePos = 0;
    failed = eof = buffering = false;
    const bool append = (openMode & kAppend) != 0;

    if (gzip) {
        // Gzip streams only read or write from the start; update mode and appended writing are
        // refused.
        if (mode < 0 || (mode > 0 && append)) return false;
        gz = gzopen(name.c_str(), mode == 0 ? "rb" : "wb");
        if (!gz) return false;
        gzbuffer(gz, kGzipBuffer);
        if (mode > 0) gzsetparams(gz, 1, Z_DEFAULT_STRATEGY);
        return true;
    }

    int flags = 0;
    if (mode == 0) {
        openMode |= kRead;
        flags = O_RDONLY;
    } else if (mode > 0) {
        openMode |= kWrite;
        flags = O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC);
    } else {
        openMode |= kRead | kWrite;
        flags = O_RDWR | (append ? O_APPEND : 0);
    }
    fd = ::open(name.c_str(), flags | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    // The end offset gives a reader its size; appended writing starts there, everything else at
    // offset 0.
    const off_t end = ::lseek(fd, 0, SEEK_END);
    if (mode == 0) size = end < 0 ? 0 : end;
    if (mode != 0 && append && end >= 0) {
        filePos = end;
    } else {
        ::lseek(fd, 0, SEEK_SET);
    }
    // Writers start collecting writes; readers and update streams start reading.
    buffering = mode > 0;
    return true;
}

bool BIO::Close()
{
    if (gz) {
        // A failing flush or close adds to failed; the result reports any failure since Open.
        if (gzclose(gz) != Z_OK) failed = true;
        gz = nullptr;
    } else if (fd >= 0) {
        if (buffering) FlushBuffer();
        if (::close(fd) != 0) failed = true;
        fd = -1;
    }
    pos = count = 0;
    buffering = false;
    return !failed;
}

bool BIO::PlainWrite(const char* src, int n)
{
    while (n > 0) {
        FaultPoint::Pass();
        const ssize_t w = ::write(fd, src, size_t(n));
        // Partial and interrupted writes are retried for the rest; a return of 0 counts as
        // failure, so the loop cannot spin.
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            failed = true;
            return false;
        }
        filePos += w;
        src += w;
        n -= int(w);
    }
    return true;
}

bool BIO::FlushBuffer()
{
    const int waiting = pos;
    // pos is zeroed first, so a failed flush drops the pending bytes and leaves only failed set.
    pos = 0;
    return waiting == 0 || PlainWrite(buf, waiting);
}

// An update stream switches between reading and writing at the logical position.
void BIO::EnterReading()
{
    if (!buffering) return;
    FlushBuffer();
    buffering = false;
    pos = count = 0;
}

void BIO::EnterWriting()
{
    if (buffering) return;
    // Read-ahead has put the descriptor past the logical position by the unread bytes: filePos
    // 8192, count 8192 and pos 100 give 100, which is where writing must begin.
    const int64_t logical = filePos - count + pos;
    if (count > 0 && ::lseek(fd, logical, SEEK_SET) >= 0) filePos = logical;
    pos = count = 0;
    buffering = true;
}

bool BIO::ReadBuff()
{
    if (pos < count) return true;
    if (gz && mode <= 0) {
        // Small reads would each cost a call into zlib: buffered as well.
        pos = count = 0;
        const int r = gzread(gz, buf, unsigned(kBufferSize));
        if (r <= 0) return false;
        count = r;
        return true;
    }
    // Write-only and closed streams have nothing to read.
    if (fd < 0 || mode > 0) return false;
    EnterReading();
    pos = count = 0;
    ssize_t r;
    do {
        r = ::read(fd, buf, kBufferSize);
    } while (r < 0 && errno == EINTR);
    if (r <= 0) return false;
    filePos += r;
    count = int(r);
    return true;
}

int BIO::ReadBytes(char* dst, int n)
{
    if (n <= 0) return 0;
    int done = 0;
    if (gz) {
        while (done < n && ReadBuff()) {
            const int take = std::min(count - pos, n - done);
            std::memcpy(dst + done, buf + pos, size_t(take));
            pos += take;
            done += take;
        }
    } else if (fd >= 0 && mode <= 0) {
        EnterReading();
        while (done < n) {
            // This happens only with the buffer empty, so no buffered byte is skipped.
            if (pos == count && n - done >= kBufferSize) {
                // Large runs bypass the buffer.
                const ssize_t r = ::read(fd, dst + done, size_t(n - done));
                if (r < 0 && errno == EINTR) continue;
                if (r <= 0) break;
                filePos += r;
                done += int(r);
                continue;
            }
            if (!ReadBuff()) break;
            const int take = std::min(count - pos, n - done);
            std::memcpy(dst + done, buf + pos, size_t(take));
            pos += take;
            done += take;
        }
    }
    // Any short read sets eof, whether at the end of data or on an error.
    if (done < n) eof = true;
    return done;
}

bool BIO::WriteBytes(const char* src, int n)
{
    if (n <= 0) return true;
    if (gz) {
        FaultPoint::Pass();
        if (gzwrite(gz, src, unsigned(n)) != n) {
            failed = true;
            return false;
        }
        return true;
    }
    // Writing to a read-only or closed stream marks it failed.
    if (fd < 0 || mode == 0) {
        failed = true;
        return false;
    }
    EnterWriting();
    bool ok = true;
    while (n > 0) {
        // With the buffer empty, a run of a full buffer or more goes straight to the file.
        if (pos == 0 && n >= kBufferSize) return PlainWrite(src, n) && ok;
        const int take = std::min(kBufferSize - pos, n);
        std::memcpy(buf + pos, src, size_t(take));
        pos += take;
        src += take;
        n -= take;
        // A full buffer is flushed at once; ok keeps any failure while the rest is still taken in.
        if (pos == kBufferSize) ok = FlushBuffer() && ok;
    }
    return ok;
}

bool BIO::Write(const char* src, int n)
{
    // An n of 0 takes src as a NUL-terminated string.
    if (n == 0) n = int(std::strlen(src));
    return WriteBytes(src, n);
}

bool BIO::ReadU(unsigned short* v)
{
    unsigned char b[2];
    if (!ReadFixed<2>(b)) return false;
    *v = static_cast<unsigned short>((b[0] << 8) | b[1]);
    return true;
}

bool BIO::ReadU(unsigned int* v)
{
    unsigned char b[4];
    if (!ReadFixed<4>(b)) return false;
    *v = (unsigned(b[0]) << 24) | (unsigned(b[1]) << 16) | (unsigned(b[2]) << 8) | b[3];
    return true;
}

bool BIO::WriteU(unsigned short v)
{
    const unsigned char b[2] = {static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
    return WriteFixed<2>(b);
}

bool BIO::WriteU(unsigned int v)
{
    const unsigned char b[4] = {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
                                static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
    return WriteFixed<4>(b);
}

void BIO::WriteCUIntSlow(unsigned v)
{
    char bytes[kMaxChainBytes];
    int n = 0;
    // Low seven bits go first, with the high bit marking more to come: 300 becomes 0xAC 0x02.
    while (v >= 128) {
        bytes[n++] = char((v & 0x7F) | 0x80);
        v >>= 7;
    }
    bytes[n++] = char(v);
    WriteShort(bytes, n);
}

unsigned BIO::ReadCUInt()
{
    if (count - pos > kMaxChainBytes) {
        // Enough bytes buffered for any valid integer and the sixth byte that
        // would make it invalid: decode straight from the buffer.
        const char* p = buf + pos;
        const unsigned v = DecodeCUInt([&p] { return static_cast<unsigned char>(*p++); });
        pos = int(p - buf);
        return v;
    }
    // Otherwise each byte comes through ChainByte.
    return DecodeCUInt([this] { return ChainByte(); });
}

void BIO::WriteCIntSlow(int v)
{
    char bytes[kMaxChainBytes];
    WriteShort(bytes, EncodeCInt(v, bytes));
}

int BIO::DecodeCInt(const char*& p)
{
    // Decodes from memory and leaves p just past the integer.
    return ::DecodeCInt([&p] { return static_cast<unsigned char>(*p++); });
}

int BIO::ReadCInt()
{
    if (count - pos > kMaxChainBytes) {
        const char* p = buf + pos;
        const int v = DecodeCInt(p);
        pos = int(p - buf);
        return v;
    }
    return ::DecodeCInt([this] { return ChainByte(); });
}

long BIO::FileOffset()
{
    // For gzip, this is the offset in the compressed file, whereas Tell gives the uncompressed
    // position.
    if (gz) return long(gzoffset(gz));
    return Tell();
}

long BIO::Tell()
{
    // Unread buffered bytes are subtracted; while writing, pending bytes are added instead.
    if (gz) return long(gztell(gz)) - (count - pos);
    if (buffering) return long(filePos + pos);
    return long(filePos - count + pos);
}

bool BIO::Seek(long p)
{
    if (p < 0) return false;
    eof = false;
    if (gz) {
        pos = count = 0;
        return gzseek(gz, p, SEEK_SET) >= 0;
    }
    if (fd < 0) return false;
    // Pending writes reach the file before the descriptor moves.
    if (buffering) {
        if (!FlushBuffer()) return false;
    } else if (p == filePos) {
        pos = count = 0;
        return true;
    } else if (p >= filePos - count && p < filePos) {
        pos = int(p - (filePos - count));
        return true;
    }
    pos = count = 0;
    if (::lseek(fd, p, SEEK_SET) < 0) return false;
    filePos = p;
    return true;
}

bool BIO::End()
{
    if (gz || fd < 0) return false;
    if (buffering && !FlushBuffer()) return false;
    pos = count = 0;
    const off_t end = ::lseek(fd, 0, SEEK_END);
    if (end < 0) return false;
    filePos = end;
    return true;
}

bool BIO::CopyFrom(const std::string& file, long offset, long length)
{
    if (gz || fd < 0 || mode == 0) {
        failed = true;
        return false;
    }
    // Flushes pending writes and undoes read-ahead, so filePos is where the copy lands.
    EnterWriting();
    if (!FlushBuffer()) return false;
    const int in = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    // An appending descriptor cannot be the kernel copy's target: a second
    // one writes at the stream's position.
    const int out = ::open(name.c_str(), O_WRONLY | O_CLOEXEC);
    // Explicit offsets on both sides: the source is read from offset and the target written from
    // filePos.
    off_t from = offset, to = off_t(filePos);
    bool ok = out >= 0;
    while (ok && length > 0) {
        FaultPoint::Pass();
        const ssize_t n = ::copy_file_range(in, &from, out, &to, size_t(length), 0);
        if (n < 0 && errno == EINTR) continue;
        // On these errors the copy goes on through memory; from and length keep the progress made,
        // so it resumes there.
        if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)) break;
        if (n <= 0) {
            // The source ended early, or the copy failed (which side is not told).
            if (n < 0) failed = true;
            ok = false;
            break;
        }
        filePos += n;
        length -= n;
    }
    if (out >= 0) ::close(out);
    // Where the kernel cannot copy, through memory.
    std::vector<char> chunk;
    while (ok && length > 0) {
        // At most 1 MiB at a time, read by position and written through the stream's own
        // descriptor.
        chunk.resize(size_t(std::min<long>(length, 1L << 20)));
        const ssize_t r = ::pread(in, chunk.data(), chunk.size(), from);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            ok = false;
            break;
        }
        from += r;
        length -= r;
        // A failed write ends the loop, with failed already set by PlainWrite.
        ok = PlainWrite(chunk.data(), int(r));
    }
    ::close(in);
    return ok;
}
