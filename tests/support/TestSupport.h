#pragma once

#include <functional>
#include <string>

class BIO;

// A fresh directory under the system's temporary folder, removed with its
// contents when the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return path; }
    std::string File(const std::string& name) const { return path + "/" + name; }

private:
    std::string path;
};

std::string ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::string& bytes);

// Captures what the process writes to standard output until Finish().
class StdoutCapture {
public:
    StdoutCapture();
    ~StdoutCapture();
    std::string Finish();

private:
    int savedFd = -1;
    std::string file;
    bool finished = false;
};

// Bytes as hexadecimal pairs, each followed by a blank.
std::string Hex(const std::string& bytes);

// The bytes write() puts into a fresh plain file.
std::string BytesWrittenBy(const std::function<void(BIO&)>& write);

// What f writes to the log (standard output is silenced meanwhile).
std::string Logged(const std::function<void()>& f);
// How often the part occurs in the text (occurrences may overlap).
size_t Occurrences(const std::string& text, const std::string& part);

// Runs f and checks that it throws Error with this message and module.
void ExpectError(const std::function<void()>& f, const char* message, const char* module);

// A command's standard output and error and its exit status
// (-1 when it did not exit normally).
struct ToolRun {
    std::string out;  // standard output
    int status;
    std::string err;  // standard error
};
ToolRun RunCommand(const std::string& commandLine);
