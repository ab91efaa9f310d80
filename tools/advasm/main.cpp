// advasm: assembles a script into the five files of a game folder.
//
//   advasm [--scramble] [--stamp N] SOURCE.adv OUTDIR
//   advasm --list-commands [--markdown [--demo FILE]]
//
// Errors go to stderr as "SOURCE:LINE: error: ..."; on any error nothing is
// written and the exit code is 1 (2 for a bad command line).  Warnings
// ("SOURCE:LINE: warning: ...") go to stderr too and change nothing.
// --list-commands prints the command reference: plain text, or with
// --markdown the page docs/commands.md, whose examples link into the demo
// script (FILE, by default demo/main.adv of the current folder).
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "advasm/assembler.h"
#include "advasm/command_reference.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: advasm [--scramble] [--stamp N] SOURCE.adv OUTDIR\n"
               "       advasm --list-commands [--markdown [--demo FILE]]\n");
  return 2;
}

bool ReadFile(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "advasm: cannot open %s\n", path.c_str());
    return false;
  }
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    std::fprintf(stderr, "advasm: cannot read %s\n", path.c_str());
    return false;
  }
  return true;
}

// The links of the Markdown page are relative to docs/, where it is kept.
constexpr const char* kDemoLink = "../demo/main.adv";

int ListCommands(bool markdown, const std::string& demoPath) {
  std::string text;
  if (markdown) {
    std::string demo;
    if (!ReadFile(demoPath, demo)) return 1;
    text = advasm::ReferenceMarkdown(demo, kDemoLink);
  } else {
    text = advasm::ReferenceText();
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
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
  bool list = false;
  bool markdown = false;
  std::string demoPath = "demo/main.adv";
  bool demoGiven = false;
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
    } else if (a == "--list-commands") {
      list = true;
    } else if (a == "--markdown") {
      markdown = true;
    } else if (a == "--demo") {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "advasm: --demo needs a file\n");
        return Usage();
      }
      demoPath = argv[++i];
      demoGiven = true;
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
  if (list) {
    if (!positional.empty() || options.scramble || options.stamp || (demoGiven && !markdown)) return Usage();
    return ListCommands(markdown, demoPath);
  }
  if (markdown || demoGiven) return Usage();
  if (positional.size() != 2) return Usage();

  std::string source;
  if (!ReadFile(positional[0], source)) return 1;

  advasm::Output out;
  std::vector<advasm::Diagnostic> errors;
  std::vector<advasm::Diagnostic> warnings;
  const bool ok = advasm::Assemble(source, positional[0], options, out, errors, warnings);
  for (const auto& w : warnings) std::fprintf(stderr, "%s\n", w.text().c_str());
  if (!ok) {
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
