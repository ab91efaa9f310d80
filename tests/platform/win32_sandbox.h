// Helpers shared by the Win32 layer tests: real files around an
// advtest::Sandbox and the channel-0 lines a refusal must leave.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/qel/qel_debug.h"
#include "platform/win32/files.h"
#include "platform/win32/paths.h"
#include "support/sandbox.h"

namespace win32test {

namespace fs = std::filesystem;

// The real private temp folder the sandbox's temp root holds.
inline std::string TempReal(const advtest::Sandbox& box) {
  return box.root() + "/tmp/adv-" + std::to_string(::geteuid());
}

inline bool RealExists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// Channel-0 lines that contain `needle`.
inline int LogCount(std::string_view needle) {
  int n = 0;
  for (const auto& line : qel::LogLines(0))
    if (line.find(needle) != std::string::npos) ++n;
  return n;
}

// Names in a real folder (the layer's temp files included), sorted.
inline std::string Listing(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : " ") + n;
  return out;
}

inline std::string ReadVia(const char* path) {
  HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "<cannot open>";
  std::string out(1 << 16, '\0');
  DWORD got = 0;
  ReadFile(h, out.data(), static_cast<DWORD>(out.size()), &got, nullptr);
  CloseHandle(h);
  out.resize(got);
  return out;
}

inline bool WriteVia(const char* path, std::string_view bytes, DWORD disposition = CREATE_ALWAYS) {
  HANDLE h = CreateFileA(path, GENERIC_WRITE, 0, nullptr, disposition, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD wrote = 0;
  const BOOL ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, nullptr);
  const BOOL closed = CloseHandle(h);
  return ok && closed && wrote == bytes.size();
}

}  // namespace win32test
