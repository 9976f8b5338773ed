/*
 * Gathers process and text helpers: memory reporting from /proc, decimal suffix increment,
 * wildcard matching, strict number parsing, and replacing a file's contents through a temporary
 * created beside it, so that the rename can replace the file in one step. A fault point precedes
 * each write and the rename.
 */
#include "foundation/Util.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/FaultPoint.h"
#include "foundation/Log.h"

long ProcessVirtualKBytes()
{
    // Read straight from the kernel: no shell and no temporary file that
    // another user could replace with a link.
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    // Stays -1 when no VmSize line is found or its number does not parse.
    long kbytes = -1;
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, "VmSize:", 7) == 0) {
            if (std::sscanf(line + 7, "%ld", &kbytes) != 1) kbytes = -1;
            break;
        }
    }
    std::fclose(f);
    return kbytes;
}

void ReportMemory()
{
    const long kbytes = ProcessVirtualKBytes();
    // Integer division: 2047 KB reports 1 MByte.
    if (kbytes >= 0) Log("Total Memory = %d MBytes\n", int(kbytes / 1024));
}

void IncrementSuffix(std::string& s, int start)
{
    if (start < 0) start = 0;
    if (size_t(start) > s.size()) start = int(s.size());
    // Decimal carry from the right within s[start..]: "a19" with start 1 gives "a20", "ab9" with
    // start 2 gives "ab10".
    for (size_t i = s.size(); i > size_t(start); --i) {
        char& c = s[i - 1];
        if (c != '9') {
            ++c;
            return;
        }
        c = '0';
    }
    s.insert(size_t(start), 1, '1');
}

bool MatchName(const std::string& pattern, const std::string& name)
{
    // Greedy walk with one back-tracking point, the last '*': linear in
    // practice and never recursive, whatever the pattern.
    size_t p = 0, n = 0, star = std::string::npos, resume = 0;
    while (n < name.size()) {
        // Example: "a*c" on "abc": the star is recorded before b, the failed c test sends n back
        // to resume + 1, and c then matches.
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (star != std::string::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool ParseLong(const std::string& text, long& value)
{
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    // Trailing text or an out-of-range value fails, and value is then left unchanged.
    if (end == text.c_str() || *end != '\0' || errno == ERANGE) return false;
    value = v;
    return true;
}

bool ParseDouble(const std::string& text, double& value)
{
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0' || errno == ERANGE) return false;
    value = v;
    return true;
}

bool EndsWith(const std::string& s, const std::string& suffix)
{
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

int CreateBeside(const std::string& path, std::string& temporary)
{
    // Hidden, and ending as the path ends, so that rules reading the name
    // (a ".gz" ending compresses) hold for the temporary as well.
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string suffix = "-" + path.substr(slash == std::string::npos ? 0 : slash + 1);
    temporary = folder + ".tarvex-XXXXXX" + suffix;
    // mkstemps fills the six X characters and keeps the last suffix.size() characters as they are.
    const int fd = mkstemps(temporary.data(), int(suffix.size()));
    if (fd < 0) return -1;
    // umask can only be read by setting it, so it is restored at once; fchmod then gives the mode
    // an ordinary create would.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(fd, 0666 & ~mask) != 0) {
        ::close(fd);
        std::remove(temporary.c_str());
        return -1;
    }
    return fd;
}

bool ReplaceFileContents(const std::string& path, const std::string& text)
{
    std::string temporary;
    const int fd = CreateBeside(path, temporary);
    if (fd < 0) return false;
    bool ok = true;
    for (size_t done = 0; ok && done < text.size();) {
        FaultPoint::Pass();
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        // A zero-byte write counts as failure, so the loop cannot spin.
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += size_t(n);
    }
    // Close is checked too, so that a failing close keeps the temporary from being renamed into
    // place.
    ok = ::close(fd) == 0 && ok;
    if (ok) FaultPoint::Pass();
    ok = ok && std::rename(temporary.c_str(), path.c_str()) == 0;
    // On any failure the temporary is removed and path keeps its old contents.
    if (!ok) std::remove(temporary.c_str());
    return ok;
}
