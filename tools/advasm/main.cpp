// advasm: assembles a script into the five files of a game folder.
//
//   advasm [--scramble] [--stamp N] SOURCE.adv OUTDIR
//
// Errors go to stderr as "SOURCE:LINE: error: ..."; on any error nothing is
// written and the exit code is 1 (2 for a bad command line).
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "advasm/assembler.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: advasm [--scramble] [--stamp N] SOURCE.adv OUTDIR\n");
  return 2;
}

bool ParseStamp(std::string_view s, u32& out) {
  if (s.empty()) return false;
  try {
    std::size_t used = 0;
    unsigned long long v = std::stoull(std::string(s), &used, 0);
    if (used != s.size() || v > 0xFFFFFFFFull) return false;
    out = static_cast<u32>(v);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  advasm::Options options;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--scramble") {
      options.scramble = true;
    } else if (a == "--stamp") {
      u32 stamp = 0;
      if (i + 1 >= argc || !ParseStamp(argv[i + 1], stamp)) {
        std::fprintf(stderr, "advasm: --stamp needs a number of 32 bits\n");
        return Usage();
      }
      options.stamp = stamp;
      ++i;
    } else if (a == "-h" || a == "--help") {
      Usage();
      return 0;
    } else if (a.starts_with("--")) {
      std::fprintf(stderr, "advasm: unknown option %s\n", argv[i]);
      return Usage();
    } else {
      positional.emplace_back(a);
    }
  }
  if (positional.size() != 2) return Usage();

  std::ifstream in(positional[0], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "advasm: cannot open %s\n", positional[0].c_str());
    return 1;
  }
  std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    std::fprintf(stderr, "advasm: cannot read %s\n", positional[0].c_str());
    return 1;
  }

  advasm::Output out;
  std::vector<advasm::Diagnostic> errors;
  if (!advasm::Assemble(source, positional[0], options, out, errors)) {
    for (const auto& e : errors) std::fprintf(stderr, "%s\n", e.text().c_str());
    return 1;
  }
  std::string error;
  if (!advasm::WriteOutput(out, positional[1], error)) {
    std::fprintf(stderr, "advasm: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
