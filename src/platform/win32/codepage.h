// CP932 <-> UTF-8 at the edges of the engine.  Inside the engine every string
// is CP932 bytes; these run only where text meets the OS (paths, logs, titles).
#pragma once

#include <string>
#include <string_view>

namespace win32 {

// True when the converter can be opened (start-up refuses to run otherwise).
bool CodepageAvailable() noexcept;

// Strict: any invalid or unmapped byte fails (paths into the OS).
bool Cp932ToUtf8(std::string_view cp932, std::string& utf8);

// For display only (logs, titles): U+FFFD for every byte that does not convert.
std::string Cp932ToUtf8Lossy(std::string_view cp932);

// Strict: any character CP932 lacks fails.
bool Utf8ToCp932(std::string_view utf8, std::string& cp932);

// Names coming from the OS: "?" for each character CP932 lacks (or each
// invalid UTF-8 byte), as the A functions do.
std::string Utf8ToCp932Lossy(std::string_view utf8);

// CP932 lead bytes: 0x81-0x9F and 0xE0-0xFC.  Half-width katakana are single.
constexpr bool IsCp932Lead(unsigned char c) noexcept {
  return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

}  // namespace win32
