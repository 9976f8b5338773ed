// Walks every record of a GDSII stream and decodes nothing: the floor a
// reader built on GdsRecordReader can reach. Prints the record count.
//
//   gds_walk FILE.gds[.gz]
#include <cstdio>
#include <string>

#include "foundation/Error.h"
#include "gds/GdsRecordReader.h"

namespace {

class Walker : public GdsRecordReader {
public:
    using GdsRecordReader::GdsRecordReader;

    long Walk()
    {
        for (long records = 1;; ++records) {
            NextHeader();
            if (type == uint8_t(GdsRecord::EndLib)) return records;
            SkipData();
        }
    }
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: gds_walk FILE.gds[.gz]\n", stderr);
        return 2;
    }
    const std::string file = argv[1];
    try {
        Walker walker(file, file.size() > 3 && file.compare(file.size() - 3, 3, ".gz") == 0);
        std::printf("%ld records\n", walker.Walk());
    } catch (const Error& e) {
        std::fprintf(stderr, "%s\n", e.Message());
        return 1;
    }
    return 0;
}
