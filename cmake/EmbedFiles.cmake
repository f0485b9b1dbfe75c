# Writes OUT, a C++ source holding each of FILES as a byte array, found by its file name through
# qm::embedded::Find (clock/win32/embedded_files.h). Run as `cmake -DOUT=... -DFILES=a;b -P`.
set(body "")
set(table "")
set(n 0)
foreach(path ${FILES})
  get_filename_component(name ${path} NAME)
  file(READ ${path} hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n"
                       bytes "${bytes}")
  string(APPEND body "const unsigned char kFile${n}[${size}] = {\n${bytes}};\n")
  string(APPEND table "    {\"${name}\", kFile${n}, ${size}},\n")
  math(EXPR n "${n} + 1")
endforeach()
file(WRITE ${OUT}.tmp "// Generated from the files in assets/; do not edit.
#include \"clock/win32/embedded_files.h\"

#include <cstring>

namespace qm::embedded {
namespace {
${body}
const File kFiles[] = {
${table}};
}  // namespace

const File* Find(const char* name) {
  for (const File& f : kFiles)
    if (std::strcmp(f.name, name) == 0) return &f;
  return nullptr;
}

}  // namespace qm::embedded
")
# Only a changed output makes its dependants build again.
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
