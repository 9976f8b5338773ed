// Reading a large plain file through BIO, value by value, against the raw
// limit of read() into a buffer on the same file in the same run.
//
// Usage: bio_bench [megabytes]   (default 1024; data in $TARVEX_BENCH_DATA or
// /tmp/tarvex-bench, generated on first use and kept)
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchUtil.h"
#include "foundation/BIO.h"

namespace {

// Random 32-bit words.
void MakeWords(const std::string& path, int64_t bytes)
{
    BIO out(path, 1, 0);
    if (!out.Open()) std::exit(1);
    std::mt19937 rng(1);
    for (int64_t i = 0; i < bytes / 4; ++i) out.Write(unsigned(rng()));
    if (!out.Close()) std::exit(1);
}

// Chained integers shaped like stored geometry: mostly small deltas, some large.
void MakeChained(const std::string& path, int64_t bytes)
{
    BIO out(path, 1, 0);
    if (!out.Open()) std::exit(1);
    std::mt19937 rng(2);
    while (out.Tell() < bytes) {
        const unsigned r = rng();
        const int v = (r & 7) == 0 ? int(rng()) : int(r >> 20) - 2048;
        out.WriteCInt(v);
    }
    if (!out.Close()) std::exit(1);
}

const std::string& Prepare(const std::string& path, int64_t bytes, void (*make)(const std::string&, int64_t))
{
    std::error_code ec;
    if (std::filesystem::file_size(path, ec) < uint64_t(bytes) || ec) {
        std::printf("generating %s ...\n", path.c_str());
        make(path, bytes);
    }
    return path;
}

double RawRead(const std::string& path, int64_t& total)
{
    std::vector<char> buf(1 << 16);
    Stopwatch sw;
    const int fd = ::open(path.c_str(), O_RDONLY);
    total = 0;
    ssize_t n;
    unsigned sum = 0;
    while ((n = ::read(fd, buf.data(), buf.size())) > 0) {
        total += n;
        sum += unsigned(buf[0]);
    }
    ::close(fd);
    const double s = sw.Seconds();
    if (sum == 1) std::printf(" ");
    return s;
}

}  // namespace

int main(int argc, char** argv)
{
    const int64_t megabytes = argc > 1 ? std::atoll(argv[1]) : 1024;
    const int64_t bytes = megabytes << 20;
    const std::string dir = BenchDataDir();
    const std::string words = Prepare(dir + "/words.bin", bytes, MakeWords);
    const std::string chained = Prepare(dir + "/chained.bin", bytes, MakeChained);

    // Warm the page cache so every run below reads from memory alike.
    int64_t total = 0;
    RawRead(words, total);
    RawRead(chained, total);

    const double rawWords = RawRead(words, total);
    std::printf("read() 64 KiB buffers   : %8.3f s  %8.0f MB/s  (%lld bytes)\n", rawWords, total / rawWords / 1e6,
                static_cast<long long>(total));

    {
        BIO in(words);
        if (!in.Open()) return 1;
        Stopwatch sw;
        unsigned v, sum = 0;
        int64_t n = 0;
        while (in.Read(&v)) {
            sum += v;
            ++n;
        }
        const double s = sw.Seconds();
        std::printf("BIO Read(unsigned int*) : %8.3f s  %8.0f MB/s  %7.1f M values/s  (sum %u)\n", s, n * 4 / s / 1e6,
                    n / s / 1e6, sum);
    }
    {
        const double rawChained = RawRead(chained, total);
        BIO in(chained);
        if (!in.Open()) return 1;
        Stopwatch sw;
        int64_t n = 0;
        int sum = 0;
        for (;;) {
            const int v = in.ReadCInt();
            if (in.Eof()) break;
            sum += v;
            ++n;
        }
        const double s = sw.Seconds();
        std::printf("read() of chained file  : %8.3f s  %8.0f MB/s\n", rawChained, total / rawChained / 1e6);
        std::printf("BIO ReadCInt()          : %8.3f s  %8.0f MB/s  %7.1f M values/s  (%lld values, sum %d)\n", s,
                    total / s / 1e6, n / s / 1e6, static_cast<long long>(n), sum);
    }
    return 0;
}
