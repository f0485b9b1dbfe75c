// The asset files built into the program as byte arrays, by file name.
#pragma once

#include <cstddef>

namespace qm::embedded {

struct File {
  const char* name;
  const unsigned char* data;
  std::size_t size;
};

// Null for a name that was not built in.
const File* Find(const char* name);

}  // namespace qm::embedded
