// Feeds every file of the directories named on the command line to a fuzz
// harness's entry, as libFuzzer would: the seeds and every input that once
// failed are replayed by the normal (and sanitizer) test runs. An input that
// makes the process's peak memory pass the fuzz run's limit fails, as it
// failed there.
#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// As fuzz/run's -rss_limit_mb.
constexpr long kRssLimitMb = 2048;

int main(int argc, char** argv)
{
    int replayed = 0;
    for (int k = 1; k < argc; ++k) {
        std::error_code absent;
        for (const auto& entry : std::filesystem::directory_iterator(argv[k], absent)) {
            if (!entry.is_regular_file()) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
            ++replayed;
            rusage usage{};
            getrusage(RUSAGE_SELF, &usage);
            if (usage.ru_maxrss > kRssLimitMb * 1024L) {
                std::printf("%s: peak memory %ld MB, beyond %ld MB\n", entry.path().c_str(), usage.ru_maxrss / 1024,
                            kRssLimitMb);
                return 1;
            }
        }
    }
    std::printf("%d inputs replayed\n", replayed);
    return replayed > 0 ? 0 : 1;
}
