/*
 * Tests three helpers from foundation/Util: MatchName wildcard matching, ParseLong and ParseDouble
 * number parsing, and ReplaceFileContents file replacement. The matching and parsing tests run
 * tables of cases through one loop each, and SCOPED_TRACE names the failing input. The file test
 * checks a plain overwrite, a symbolic link under the target name, a missing directory and a write
 * cut short by a file size limit.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "foundation/Util.h"
#include "support/TestSupport.h"

// The table shows the expected rules: '*' matches any run of characters, including none, and '?'
// matches exactly one. Case counts, and the whole name must match, so "*X1" fails on "INV_X12".
// The "a*a*a*a*b" row pairs many stars with a long subject that can never match, so it must return
// false after trying every split.
TEST(MatchName, Wildcards)
{
    const struct {
        const char* pattern;
        const char* name;
        bool matches;
    } cases[] = {
        {"*", "", true},
        {"*", "INV_X1", true},
        {"INV*", "INV_X1", true},
        {"inv*", "INV_X1", false},
        {"*X1", "INV_X1", true},
        {"*X1", "INV_X12", false},
        {"?", "", false},
        {"???", "ABC", true},
        {"??", "ABC", false},
        {"A*B*C", "AxxBxxC", true},
        {"A*B*C", "AxxCxxB", false},
        {"*B*", "ABBA", true},
        {"a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
        {"**", "x", true},
        {"?*", "", false},
        {"TOP", "TOP", true},
        {"TOP", "TOP_1", false},
        {"*_ich?", "CHIP_ich7", true},
        {"", "", true},
        {"", "A", false},
    };
    for (const auto& c : cases) {
        // Builds a trace label such as "INV* / INV_X1", so a failing row can be found in the
        // output.
        SCOPED_TRACE(std::string(c.pattern) + " / " + c.name);
        EXPECT_EQ(MatchName(c.pattern, c.name), c.matches);
    }
}

// Dialog fields take a number only when the whole text is one.
TEST(ParseNumbers, WholeTextOnly)
{
    const struct {
        const char* text;
        bool isLong;
        long value;
    } longs[] = {
        {"7", true, 7},
        {"-7", true, -7},
        {" 12", true, 12},
        {"", false, 0},
        {"12 ", false, 0},
        {"1.5", false, 0},
        {"x", false, 0},
        {"3000000000", true, 3000000000L},
        {"99999999999999999999", false, 0},
        {"+4", true, 4},
    };
    for (const auto& c : longs) {
        SCOPED_TRACE(c.text);
        // v starts at -1 so the check below proves that a rejected text leaves the output
        // untouched.
        long v = -1;
        EXPECT_EQ(ParseLong(c.text, v), c.isLong);
        EXPECT_EQ(v, c.isLong ? c.value : -1);
    }
    double d = 0;
    EXPECT_TRUE(ParseDouble("2", d));
    EXPECT_EQ(d, 2.0);
    EXPECT_TRUE(ParseDouble("0.25", d));
    EXPECT_EQ(d, 0.25);
    // "1e999" is a syntactically whole number but overflows a double, so ParseDouble must reject
    // it just as it rejects trailing junk like "1.0x".
    for (const char* bad : {"", "abc", "1.0x", "1e999"}) EXPECT_FALSE(ParseDouble(bad, d)) << bad;
}

// The replacement goes through a new file: the old one stays whole when the
// write cannot be done, and a link under the name is replaced, not followed.
TEST(ReplaceFileContents, NewFileRenamedOver)
{
    TempDir dir;
    const std::string target = dir.File("out.txt");
    WriteWholeFile(target, "old");
    EXPECT_TRUE(ReplaceFileContents(target, "new text\n"));
    EXPECT_EQ(ReadWholeFile(target), "new text\n");

    WriteWholeFile(dir.File("victim"), "keep");
    const std::string link = dir.File("link.txt");
    // The link points at "victim". Replacing through the link must leave victim's "keep" and turn
    // link.txt into a regular file holding the new text.
    ASSERT_EQ(symlink(dir.File("victim").c_str(), link.c_str()), 0);
    EXPECT_TRUE(ReplaceFileContents(link, "mine"));
    EXPECT_EQ(ReadWholeFile(dir.File("victim")), "keep");
    struct stat st {};
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));

    // The parent directory does not exist, so no new file can be created and the call reports
    // failure.
    EXPECT_FALSE(ReplaceFileContents(dir.File("missing/out.txt"), "x"));
    // A full disk: the old contents stay and no temporary is left behind.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Exceeding RLIMIT_FSIZE raises SIGXFSZ, which would end the test process. Ignoring it makes
    // the oversized write fail with an error instead.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit low = saved;
    // A 4-byte soft limit lets the 24-byte replacement start but not finish.
    low.rlim_cur = 4;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);
    const bool written = ReplaceFileContents(target, "far more than four bytes");
    // The limit and handler are restored right after the call, before any expectation, so later
    // writes in the test run are not cut short.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(written);
    EXPECT_EQ(ReadWholeFile(target), "new text\n");
    // Exactly three entries means the failed replacement left no temporary file in the directory.
    const auto entries = std::distance(std::filesystem::directory_iterator(dir.Path()), {});
    EXPECT_EQ(entries, 3) << "out.txt, victim, link.txt and nothing else";
}
