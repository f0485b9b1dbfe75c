// Where anigif's bytes come from and go to: files, or the standard streams
// for "-".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace anigif {

// The name a path goes by in messages ("standard input"/"standard output" for "-").
std::string InputName(const std::string& path);
std::string OutputName(const std::string& path);

// Reads the whole GIF from a file or, for "-", standard input. An empty input
// is no error (the parser refuses it). False with a one-line reason otherwise.
bool ReadInput(const std::string& path, std::vector<uint8_t>& bytes, std::string* error);

// Writes bytes to a file or, for "-", standard output, checked through the
// close. A regular file left partly written is removed. False with a
// one-line reason.
bool WriteOutput(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error);

}  // namespace anigif
