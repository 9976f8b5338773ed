#include <gtest/gtest.h>

#include <string>

#include "foundation/Util.h"

TEST(MatchName, Wildcards)
{
    const struct {
        const char* pattern;
        const char* name;
        bool matches;
    } cases[] = {
        {"*", "", true},          {"*", "INV_X1", true},       {"INV*", "INV_X1", true},
        {"inv*", "INV_X1", false}, {"*X1", "INV_X1", true},     {"*X1", "INV_X12", false},
        {"?", "", false},         {"???", "ABC", true},         {"??", "ABC", false},
        {"A*B*C", "AxxBxxC", true}, {"A*B*C", "AxxCxxB", false}, {"*B*", "ABBA", true},
        {"a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
        {"**", "x", true},        {"?*", "", false},            {"TOP", "TOP", true},
        {"TOP", "TOP_1", false},  {"*_ich?", "CHIP_ich7", true}, {"", "", true},
        {"", "A", false},
    };
    for (const auto& c : cases) {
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
        {"7", true, 7},   {"-7", true, -7},  {" 12", true, 12},   {"", false, 0},
        {"12 ", false, 0}, {"1.5", false, 0}, {"x", false, 0},     {"3000000000", true, 3000000000L},
        {"99999999999999999999", false, 0},  {"+4", true, 4},
    };
    for (const auto& c : longs) {
        SCOPED_TRACE(c.text);
        long v = -1;
        EXPECT_EQ(ParseLong(c.text, v), c.isLong);
        EXPECT_EQ(v, c.isLong ? c.value : -1);
    }
    double d = 0;
    EXPECT_TRUE(ParseDouble("2", d));
    EXPECT_EQ(d, 2.0);
    EXPECT_TRUE(ParseDouble("0.25", d));
    EXPECT_EQ(d, 0.25);
    for (const char* bad : {"", "abc", "1.0x", "1e999"}) EXPECT_FALSE(ParseDouble(bad, d)) << bad;
}
