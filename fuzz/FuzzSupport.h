#pragma once

// Shared by the fuzz harnesses: a private scratch directory, the input
// written to a file there, and a walk over a library that was read, so that
// a corrupt model shows up as well as a crashing reader.
#include <cstddef>
#include <cstdint>
#include <string>

class Library;

// The harness's scratch directory (made once per process).
const std::string& Scratch();
// Writes the bytes to the named file in the scratch directory; its path.
std::string WriteInput(const std::string& name, const uint8_t* data, size_t size);
// Removes a file or directory tree under the scratch directory.
void RemoveScratch(const std::string& name);
// Reads every cell, decodes every stored shape, checks each placement's
// child and flattens a bounded window of every root. Errors of reading are
// expected and end the walk of that cell only.
void Walk(Library& library);
