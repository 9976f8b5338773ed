/*
 * Checks logging and small helpers. Log writes formatted text to stdout, and also to a stream once
 * AssignLog has set one. Error keeps its own copies of message and module, and ReportMemory logs
 * the process size in one line. IncrementSuffix counts up a name's tail, and WarningLimiter caps
 * repeated warnings per kind. Each test that sets a stream restores AssignLog(nullptr) before the
 * local stream goes out of scope.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>

#include "foundation/Error.h"
#include "foundation/Log.h"
#include "foundation/Util.h"
#include "support/TestSupport.h"

TEST(Log, WritesToStreamAndStdout)
{
    StdoutCapture capture;
    AssignLog(nullptr);
    Log("alone %d\n", 1);
    std::ostringstream stream;
    AssignLog(&stream);
    Log("both %s\n", "ways");
    AssignLog(nullptr);
    EXPECT_EQ(capture.Finish(), "alone 1\nboth ways\n");
    EXPECT_EQ(stream.str(), "both ways\n");
}

TEST(Log, CutsLongMessagesAt1023Characters)
{
    std::ostringstream stream;
    AssignLog(&stream);
    StdoutCapture capture;
    const std::string longText(5000, 'x');
    Log("%s!", longText.c_str());
    const std::string out = capture.Finish();
    AssignLog(nullptr);
    // The 5000 x's fill the 1023-character limit, so the trailing "!" is lost on both outputs.
    EXPECT_EQ(stream.str(), std::string(1023, 'x'));
    EXPECT_EQ(out, std::string(1023, 'x'));
}

TEST(Error, CopiesAndDefaults)
{
    // Null message and module give the default text "Not Specified" and a null module, and a copy
    // keeps both.
    const Error none(nullptr, nullptr, 0);
    EXPECT_STREQ(none.Message(), "Not Specified");
    EXPECT_EQ(none.Module(), nullptr);
    const Error copy = none;
    EXPECT_STREQ(copy.Message(), "Not Specified");
    EXPECT_EQ(copy.Module(), nullptr);

    std::string message = "Insufficient cell info";
    auto* original = new Error(message.c_str(), "LIBIN", 0);
    message[0] = 'X';  // the error holds its own copy
    const Error kept = *original;
    delete original;
    EXPECT_STREQ(kept.Message(), "Insufficient cell info");
    EXPECT_STREQ(kept.Module(), "LIBIN");
    EXPECT_EQ(kept.Code(), 0);
}

TEST(ReportMemory, LogsOneLineAndCreatesNoFile)
{
    // ReportMemory must not leave a file named after the process id in /tmp.
    const std::string oldTemp = "/tmp/" + std::to_string(getpid()) + ".tmp";
    std::ostringstream stream;
    AssignLog(&stream);
    StdoutCapture capture;
    ReportMemory();
    capture.Finish();
    AssignLog(nullptr);
    EXPECT_TRUE(std::regex_match(stream.str(), std::regex("Total Memory = [0-9]+ MBytes\n"))) << stream.str();
    // Offset 15 skips "Total Memory = ", leaving the number of megabytes.
    const long reported = std::stol(stream.str().substr(15));
    EXPECT_EQ(reported, ProcessVirtualKBytes() / 1024);
    EXPECT_GT(reported, 0);
    EXPECT_FALSE(std::filesystem::exists(oldTemp));
}

TEST(IncrementSuffix, Cases)
{
    const struct {
        const char* in;
        int start;
        const char* out;
    } cases[] = {{"cell007", 4, "cell008"}, {"cell099", 4, "cell100"}, {"cell999", 4, "cell1000"}, {"cell", 4, "cell1"},
                 {"x9", 1, "x10"},          {"x9", 2, "x91"},          {"cella", 4, "cellb"},      {"", 0, "1"}};
    for (const auto& c : cases) {
        std::string s = c.in;
        IncrementSuffix(s, c.start);
        EXPECT_EQ(s, c.out) << c.in << " from " << c.start;
    }
}

// Each kind counts on its own: a kind past its limit does not silence another.
TEST(WarningLimiter, TwentyDetailedThenOnlyCounted)
{
    WarningLimiter limiter;
    const std::string log = Logged([&] {
        for (int k = 0; k < 25; ++k) limiter.Warn(3, "w%d\n", k);
        limiter.Warn(1, "other\n");
    });
    std::string want;
    for (int k = 0; k < 20; ++k) want += "w" + std::to_string(k) + "\n";
    want += "Same warning will not be shown any more\nother\n";
    EXPECT_EQ(log, want);
    EXPECT_EQ(limiter.Count(3), 25);
    EXPECT_EQ(limiter.Count(1), 1);
    EXPECT_EQ(limiter.Count(0), 0);
    // Limited is true when any listed kind has passed its limit: kind 3 has, while kinds 0, 1 and
    // 2 have not.
    EXPECT_TRUE(limiter.Limited({0, 3}));
    EXPECT_FALSE(limiter.Limited({0, 1, 2}));
}
