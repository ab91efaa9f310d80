// Fuzzes the Win32 profile functions: one write of a section, key and value
// into an ini file that starts as the input's bytes, then reads of it.
//
// Input: four bytes (section, key and value lengths, then flags: bit 0 a
// null key, bit 1 a null value), the three texts (each cut at its first
// NUL), then the file's starting bytes.
//
// A refused write leaves the file byte for byte as it was.  A write of a
// value that reports success can be read back: the string read is the
// value trimmed and unquoted, the number read is that value's, the same
// write again changes no byte, and a small buffer takes as many whole
// characters of the value as fit.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/codepage.h"
#include "platform/win32/paths.h"
#include "platform/win32/profile.h"

#include "fuzz_support.h"

namespace {

using adv_fuzz::Check;
using adv_fuzz::ReadReal;
using adv_fuzz::Take;

struct Session {
  std::string real;     // the ini file's real path
  std::string windows;  // and its Windows path
};

Session& Setup() {
  static Session s = [] {
    Session out;
    const std::string pattern = adv_fuzz::GameSandbox();
    out.real = pattern + "/game/fuzz.ini";
    out.windows = win32::OsProgramFolder() + "\\fuzz.ini";
    return out;
  }();
  return s;
}

void WriteReal(const std::string& path, std::span<const std::uint8_t> bytes) {
  adv_fuzz::WriteReal(path, bytes.data(), bytes.size());
}

std::string Text(std::span<const std::uint8_t>& in, std::size_t n) {
  const std::vector<std::uint8_t> bytes = Take(in, n);
  const std::string s(bytes.begin(), bytes.end());
  return s.substr(0, s.find('\0'));
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// What a reader gives back for a written value: trimmed, one pair of
// enclosing quotes taken off.
std::string Expected(std::string_view v) {
  while (!v.empty() && IsBlank(v.front())) v.remove_prefix(1);
  while (!v.empty() && IsBlank(v.back())) v.remove_suffix(1);
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
  return std::string(v);
}

// Decimal as the number reader takes it: blanks, a sign, digits, wrapping.
UINT Number(std::string_view v) {
  std::size_t i = 0;
  while (i < v.size() && IsBlank(v[i])) ++i;
  bool negative = false;
  if (i < v.size() && (v[i] == '-' || v[i] == '+')) negative = v[i++] == '-';
  UINT n = 0;
  for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) n = n * 10u + static_cast<UINT>(v[i] - '0');
  return negative ? 0u - n : n;
}

// The bytes a buffer of cap bytes takes of s: whole CP932 characters, as
// many as fit before the NUL.
std::size_t Cut(std::string_view s, std::size_t cap) {
  std::size_t n = 0;
  while (n < s.size()) {
    const std::size_t step = (win32::IsCp932Lead(static_cast<unsigned char>(s[n])) && n + 1 < s.size()) ? 2 : 1;
    if (n + step > cap - 1) break;
    n += step;
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (64u << 10)) return 0;
  const adv_fuzz::LogClearedAfter clearLog;
  const Session& s = Setup();
  std::span<const std::uint8_t> in(data, size);
  const std::vector<std::uint8_t> head = Take(in, 4);
  if (head.size() < 4) return 0;
  const std::string section = Text(in, head[0]);
  const std::string key = Text(in, head[1]);
  const std::string value = Text(in, head[2]);
  const bool nullKey = (head[3] & 1) != 0;
  const bool nullValue = (head[3] & 2) != 0;
  WriteReal(s.real, in);
  const std::string before(in.begin(), in.end());

  const char* file = s.windows.c_str();
  const char* k = nullKey ? nullptr : key.c_str();
  const char* v = nullValue ? nullptr : value.c_str();
  const BOOL wrote = WritePrivateProfileStringA(section.c_str(), k, v, file);
  const std::string after = ReadReal(s.real);
  if (!wrote) {
    Check(after == before);
    return 0;
  }
  Check(after.size() <= (1u << 20));
  if (k == nullptr || v == nullptr) return 0;

  // Found: two different defaults both give the value back.
  const std::string want = Expected(value);
  std::vector<char> buf(want.size() + 2);
  const auto size32 = static_cast<DWORD>(buf.size());
  for (const char* def : {"\x01", "\x02"}) {
    std::memset(buf.data(), 0x55, buf.size());
    const DWORD n = GetPrivateProfileStringA(section.c_str(), k, def, buf.data(), size32, file);
    Check(n == want.size() && std::string(buf.data()) == want);
  }
  const UINT number = GetPrivateProfileIntA(section.c_str(), k, 0x5A5A5A5A, file);
  // The number reader looks at the first 63 bytes; none at all is the default.
  Check(number == (want.empty() ? 0x5A5A5A5Au : Number(std::string_view(want).substr(0, 63))));

  // Small buffers take whole characters only, and nothing past their end.
  for (DWORD cap = 1; cap <= 6; ++cap) {
    char small[8];
    std::memset(small, 0x55, sizeof small);
    const DWORD n = GetPrivateProfileStringA(section.c_str(), k, "", small, cap, file);
    Check(n == Cut(want, cap) && small[n] == '\0' && std::memcmp(small, want.data(), n) == 0);
    Check(small[cap] == 0x55);
  }

  // Writing the same again finds what the first write left and changes nothing.
  Check(WritePrivateProfileStringA(section.c_str(), k, v, file));
  Check(ReadReal(s.real) == after);
  return 0;
}
