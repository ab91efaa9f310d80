// advasm: assembles a script written in the advasm language (README.md in
// this folder) into the five files a game reads: Script.src, File.dat,
// Text.dat, Mem.dat and Point.dat.
//
// The library form lets tests assemble text in-process; the advasm program
// is a thin command line around it.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/qel/qel_types.h"

namespace advasm {

struct Options {
  bool scramble = false;      // "$" bodies in the four list files
  std::optional<u32> stamp;   // wins over the source's .stamp
};

struct Diagnostic {
  std::string file;
  int line = 0;
  std::string message;
  bool warning = false;
  std::string text() const;  // "file:line: error: message" ("warning:" for a warning)
};

struct Output {
  std::vector<u8> scriptSrc;
  std::vector<u8> fileDat;
  std::vector<u8> textDat;
  std::vector<u8> memDat;
  std::vector<u8> pointDat;
  // For listings and tests: each label's number and absolute position.
  std::map<std::string, u32> labelNumbers;
  std::map<std::string, u32> labelPositions;
};

// The file names of an output folder, in the order of Output's members.
inline constexpr std::array<const char*, 5> kOutputFileNames = {"Script.src", "File.dat", "Text.dat", "Mem.dat",
                                                                "Point.dat"};

// True with `out` filled, or false with every error found (sorted by line)
// and `out` untouched.  `sourceName` is only used in the diagnostics.
bool Assemble(std::string_view source, std::string_view sourceName, const Options& options, Output& out,
              std::vector<Diagnostic>& errors);
// The same, also giving the warnings (sorted by line), which never stop the
// output: a file name written with the extension the engine adds itself.
bool Assemble(std::string_view source, std::string_view sourceName, const Options& options, Output& out,
              std::vector<Diagnostic>& errors, std::vector<Diagnostic>& warnings);

// Writes the five files into `folder` (made when missing).  Each goes to a
// temporary file in the folder first and all are flushed before any is
// renamed into place, so a failure leaves no half-written file.
bool WriteOutput(const Output& out, const std::string& folder, std::string& error);

}  // namespace advasm
