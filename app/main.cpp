#include <cstdio>
#include <cstring>

#include "app/Tarvex.h"

wxIMPLEMENT_APP_NO_MAIN(Tarvex);

int main(int argc, char** argv)
{
    // Answered before the toolkit starts: no display is needed for it.
    for (int k = 1; k < argc; ++k) {
        if (std::strcmp(argv[k], "--help") == 0 || std::strcmp(argv[k], "-h") == 0) {
            std::fputs(tarvex::kUsage, stdout);
            return 0;
        }
    }
    // Before the toolkit converts the arguments into its strings.
    tarvex::UseUtf8Names();
    return wxEntry(argc, argv);
}
