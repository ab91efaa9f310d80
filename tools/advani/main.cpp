// advani: assembles the text form of an animation program into a ".ani" file.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "advani/ani_assembler.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: advani SOURCE.txt OUT.ani\n");
    return 2;
  }
  // Binary mode keeps the bytes as they are; Assemble trims the carriage returns itself.
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "advani: cannot read %s\n", argv[1]);
    return 1;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const advani::AssembleResult r = advani::Assemble(text);
  if (!r.error.empty()) {
    std::fprintf(stderr, "%s: %s\n", argv[1], r.error.c_str());
    return 1;
  }
  // Opened only once the source has assembled, so a source with errors leaves an existing output
  // file as it was.
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(r.bytes.data()), static_cast<std::streamsize>(r.bytes.size()));
  // Covers a failed open as well, since a write to such a stream leaves it failed.
  if (!out) {
    std::fprintf(stderr, "advani: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
