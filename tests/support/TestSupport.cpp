/*
 * Test helpers: a temporary directory removed with its contents on destruction, whole-file reads
 * and writes, standard output diverted into a temporary file, shell commands run with their
 * output, error output and exit status, checks for thrown errors, hex dumps and substring counts.
 * Logged combines log and output capture around one call.
 */
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "foundation/BIO.h"
#include "foundation/Error.h"
#include "foundation/Log.h"

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "tarvex-test-XXXXXX").string();
    // mkdtemp fills in the trailing XXXXXX in place, so pattern then holds the created path.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary directory");
    path = pattern;
}

TempDir::~TempDir()
{
    // Errors are ignored so the destructor never throws.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    // A file that cannot be opened gives an empty string.
    out << in.rdbuf();
    return out.str();
}

void WriteWholeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

StdoutCapture::StdoutCapture()
{
    char name[] = "/tmp/tarvex-stdout-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) throw std::runtime_error("cannot capture standard output");
    file = name;
    // Flushing first keeps output printed so far out of the capture.
    std::fflush(stdout);
    savedFd = dup(STDOUT_FILENO);
    dup2(fd, STDOUT_FILENO);
    // dup2 holds its own copy of the descriptor, so this one can go.
    close(fd);
}

std::string StdoutCapture::Finish()
{
    // A second call, such as the destructor's after an explicit Finish, returns empty and leaves
    // the descriptors alone.
    if (finished) return {};
    finished = true;
    std::fflush(stdout);
    dup2(savedFd, STDOUT_FILENO);
    close(savedFd);
    std::string text = ReadWholeFile(file);
    std::remove(file.c_str());
    return text;
}

StdoutCapture::~StdoutCapture()
{
    Finish();
}

std::string BytesWrittenBy(const std::function<void(BIO&)>& write)
{
    TempDir dir;
    BIO out(dir.File("bytes"), 1, 0);
    EXPECT_TRUE(out.Open());
    write(out);
    EXPECT_TRUE(out.Close());
    return ReadWholeFile(dir.File("bytes"));
}

void ExpectError(const std::function<void()>& f, const char* message, const char* module)
{
    try {
        f();
        ADD_FAILURE() << "no error, expected \"" << message << "\"";
    } catch (const Error& e) {
        EXPECT_STREQ(e.Message(), message);
        EXPECT_STREQ(e.Module(), module);
        // Only errors carrying code 0 pass.
        EXPECT_EQ(e.Code(), 0);
    }
}

std::string Hex(const std::string& bytes)
{
    std::string s;
    char b[4];
    for (unsigned char c : bytes) {
        // Each byte becomes two upper-case digits and a space, e.g. byte 10 gives "0A ".
        std::snprintf(b, sizeof b, "%02X ", c);
        s += b;
    }
    return s;
}

ToolRun RunCommand(const std::string& commandLine)
{
    TempDir dir;
    const std::string errors = dir.File("stderr");
    // Error output goes to a file in the temporary directory, read back after pclose.
    FILE* pipe = popen((commandLine + " 2>'" + errors + "'").c_str(), "r");
    if (!pipe) return {std::string(), -1, std::string()};
    std::string out;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, n);
    const int status = pclose(pipe);
    // A run that did not exit normally, such as one killed by a signal, reports status -1.
    return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadWholeFile(errors)};
}

size_t Occurrences(const std::string& text, const std::string& part)
{
    size_t n = 0;
    // Searching again from at + 1 counts overlapping matches: "aa" occurs twice in "aaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

std::string Logged(const std::function<void()>& f)
{
    std::ostringstream log;
    // The program's own log (the GUI tests keep one) is given back after.
    std::ostream* previous = UtilLog();
    AssignLog(&log);
    StdoutCapture quiet;
    try {
        f();
    } catch (...) {
        // The capture's destructor restores standard output as the exception leaves.
        AssignLog(previous);
        throw;
    }
    quiet.Finish();
    AssignLog(previous);
    return log.str();
}
