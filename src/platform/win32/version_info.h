// The program's version block.  Our program is the same for every game, so the
// block comes from "version.txt" in the game folder: UTF-8 lines "Key=Value"
// with the keys Translation (8 hex digits, default "041103a4"), CompanyName,
// ProductName, OriginalFilename, Comments and ExeName (the program's file
// name as GetModuleFileNameA reports it; default OriginalFilename, else
// "game.exe").  Values are converted to CP932 strictly; one that does not
// convert makes the block unreadable.
#pragma once

#include <string>

#include "platform/win32/types.h"

// 0 (ERROR_RESOURCE_DATA_NOT_FOUND) when the game has no version file.
DWORD GetFileVersionInfoSizeA(LPCSTR path, LPDWORD handle) noexcept;
// Copies the block (its size from GetFileVersionInfoSizeA) into data;
// FALSE when the file is unreadable or a value does not convert.
BOOL GetFileVersionInfoA(LPCSTR path, DWORD handle, DWORD size, LPVOID data) noexcept;
// "\VarFileInfo\Translation": 4 bytes (u16 language, u16 code page), len 1
// (one pair).  "\StringFileInfo\llllcccc\Name" (hex without case): the
// NUL-terminated CP932 text inside `block`, len in characters with the NUL.
// FALSE when the value is not in the block.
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

}  // namespace win32
