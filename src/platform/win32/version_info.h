// The program's version block.  Our program is the same for every game, so the
// block comes from "version.txt" in the game folder: UTF-8 lines "Key=Value"
// with the keys Translation (8 hex digits, default "041103a4"; an empty value
// means the block has no translation), CompanyName, ProductName,
// OriginalFilename, Comments and ExeName (the program's file name as
// GetModuleFileNameA reports it; default OriginalFilename, else "game.exe").
// Other keys are further strings of the block.  Keys compare without case; a
// key given twice takes the later line; a value keeps its leading blanks
// (" SVGA").  Values are converted to CP932 strictly; one that does not
// convert (or a malformed Translation) makes the block unreadable.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/types.h"

constexpr DWORD ERROR_INVALID_DATA = 13;
constexpr DWORD ERROR_RESOURCE_DATA_NOT_FOUND = 1812;

// Of the program's own path (GetModuleFileNameA; other files have no block:
// 0 with ERROR_FILE_NOT_FOUND): 0 (ERROR_RESOURCE_DATA_NOT_FOUND) when the
// game has no version file, else the size to allocate.
DWORD GetFileVersionInfoSizeA(LPCSTR path, LPDWORD handle) noexcept;
// Copies the block (its size from GetFileVersionInfoSizeA) into data;
// FALSE when the file is unreadable or a value does not convert
// (ERROR_INVALID_DATA), or `size` is too small.
BOOL GetFileVersionInfoA(LPCSTR path, DWORD handle, DWORD size, LPVOID data) noexcept;
// "\VarFileInfo\Translation": 4 bytes (u16 language, u16 code page), len 4
// (bytes of one pair); FALSE when the block has none.
// "\StringFileInfo\llllcccc\Name" (names and hex without case): the
// NUL-terminated CP932 text inside `block`, len in bytes with the NUL (an
// empty value: TRUE, len 1).  FALSE when the value is not in the block.
BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* out, UINT* len) noexcept;

namespace win32 {

// Reads "version.txt" of the game folder (OsGetConfig().gameFolder); called
// by OsInit.  A missing file leaves an empty block.
void VersionInfoLoad() noexcept;
// Tests: the file's text as if read (UTF-8), or no file at all.
void VersionInfoSetText(const std::string& utf8) noexcept;
void VersionInfoSetMissing() noexcept;
// The exe name the block gives (CP932): ExeName, else OriginalFilename, else
// "game.exe".
std::string VersionInfoExeName();

// The block a version file's text (UTF-8) makes, as GetFileVersionInfoA
// copies it; false when the text makes it unreadable.
bool VersionBlockFromText(std::string_view utf8, std::vector<std::uint8_t>& block);

}  // namespace win32
