// Fuzzes start-up's reader of the archive list "data/archive.dat": the
// fields split at ",", each a "|" list of names registered as archive
// locations.
//
// Input: one byte choosing the field (0..3), then the list's bytes.  The
// game folder holds a folder "a" with "only_a.txt" and an archive "p.pac"
// holding "in_p.txt".
//
// The register succeeds exactly when the text before its first NUL has
// the field; a failure shows one box, a success none; a field naming "a"
// or "p" makes its file reachable, and one that never spells either name
// reaches neither.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "game/startup.h"
#include "platform/qel/qel_file.h"
#include "platform/win32/files.h"
#include "platform/win32/message_box.h"
#include "platform/win32/paths.h"

#include "fuzz_support.h"

namespace {

using adv_fuzz::Check;
using adv_fuzz::WriteReal;

// An archive of one member, "in_p.txt" holding "AB".
constexpr std::uint8_t kPac[] = {'A', 'P', 'A', 'C', 1, 0, 0, 0, 1, 0, 0, 0, 0x0F + 3, 0, 0, 0, 0x1F + 3, 0,
                                 0,   0,   2,   0,   0, 0, 8, 0, 'i', 'n', '_', 'p', '.', 't', 'x', 't',
                                 'A', 'B'};

std::string& GameFolder() {
  static std::string game = [] {
    const std::string pattern = adv_fuzz::TempRoot();
    const std::string g = pattern + "/game";
    std::filesystem::create_directories(g + "/data");
    std::filesystem::create_directories(g + "/a");
    WriteReal(g + "/a/only_a.txt", "a", 1);
    WriteReal(g + "/p.pac", kPac, sizeof kPac);
    adv_fuzz::UseGameFolder(pattern, g);
    return g;
  }();
  return game;
}

bool Opens(const char* name) {
  QelFileInfo info{};
  HANDLE h = QelFileCreate(name, &info);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

// Field n of the text up to its first NUL, as the list's names: blanks and
// line ends dropped, split at "|".  False when there is no field n.
bool Field(const std::string& text, std::uint32_t n, std::vector<std::string>& names) {
  std::size_t at = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    at = text.find(',', at);
    if (at == std::string::npos) return false;
    ++at;
  }
  std::string field;
  for (; at < text.size() && text[at] != ','; ++at)
    if (!std::strchr("\r\n \t", text[at])) field.push_back(text[at]);
  names.clear();
  std::size_t start = 0;
  for (;;) {
    const std::size_t bar = field.find('|', start);
    names.push_back(field.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) return true;
    start = bar + 1;
  }
}

bool Spells(const std::vector<std::string>& names, char c) {
  const char upper = static_cast<char>(c - 0x20);
  return std::any_of(names.begin(), names.end(), [&](const std::string& s) {
    return s.find(c) != std::string::npos || s.find(upper) != std::string::npos;
  });
}

bool Names(const std::vector<std::string>& names, char c) {
  const std::string lower(1, c), upper(1, static_cast<char>(c - 0x20));
  return std::find(names.begin(), names.end(), lower) != names.end() ||
         std::find(names.begin(), names.end(), upper) != names.end();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > (64u << 10)) return 0;
  const adv_fuzz::LogClearedAfter clearLog;
  const std::string& game = GameFolder();
  const std::uint32_t n = data[0] % 4;
  WriteReal(game + "/data/archive.dat", data + 1, size - 1);
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string text = bytes.substr(0, bytes.find('\0'));

  QelSystemPathClear();
  win32::BoxRecordsClear();
  const std::uint32_t result = AdvArchiveRegister(n);
  std::vector<std::string> names;
  const bool hasField = Field(text, n, names);
  Check(result == (hasField ? 1u : 0u));
  Check(win32::BoxRecords().size() == (result == 1 ? 0u : 1u));
  if (hasField) {
    if (Names(names, 'a')) Check(Opens("only_a.txt"));
    if (Names(names, 'p')) Check(Opens("in_p.txt"));
  }
  if (!hasField || !Spells(names, 'a')) Check(!Opens("only_a.txt"));
  if (!hasField || !Spells(names, 'p')) Check(!Opens("in_p.txt"));
  QelSystemPathClear();
  win32::BoxRecordsClear();
  return 0;
}
