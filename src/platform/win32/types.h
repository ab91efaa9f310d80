// Our own spelling of the Windows base types the engine code is written in.
// Handles are distinct opaque pointer types so that they cannot be mixed up.
#pragma once

#include <cstddef>
#include <cstdint>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = std::uint32_t;
using BOOL = std::int32_t;
using LONG = std::int32_t;
using SHORT = std::int16_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using DWORD_PTR = std::uintptr_t;
using LPVOID = void*;
using LPCVOID = const void*;
using LPSTR = char*;
using LPCSTR = const char*;
using LPDWORD = DWORD*;
using PLONG = LONG*;
using SOCKET = int;

// Each use declares a struct that is never defined and a pointer to it, so passing an HWND where
// an HFONT is expected does not compile.
#define ADV_DECLARE_HANDLE(name) \
  struct name##__;               \
  using name = name##__*
ADV_DECLARE_HANDLE(HANDLE);
ADV_DECLARE_HANDLE(HWND);
ADV_DECLARE_HANDLE(HMONITOR);
ADV_DECLARE_HANDLE(HFONT);
ADV_DECLARE_HANDLE(HIMC);
ADV_DECLARE_HANDLE(HINSTANCE);
// Unlike on Windows, this is a different type from HINSTANCE, so the two do not convert without a
// cast.
ADV_DECLARE_HANDLE(HMODULE);
#undef ADV_DECLARE_HANDLE

#ifndef TRUE
// Guarded because another header may already define the macro.
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Not constexpr, because reinterpret_cast is not allowed in a constant expression. The value is
// all ones, so a null test does not detect it.
inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(~std::uintptr_t{0});

// Counts the NUL: a path has at most 259 bytes.
constexpr DWORD MAX_PATH = 260;

// Access, share, disposition and flag words of CreateFileA.
constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD FILE_SHARE_DELETE = 0x4;
// The dispositions are plain numbers, not bits; exactly one is passed.
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x01;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x02;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
// Contains every attribute bit, so compare with it before testing single bits.
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
// Has the same value as GENERIC_READ but belongs to a different argument.
constexpr DWORD FILE_FLAG_WRITE_THROUGH = 0x80000000u;

// SetFilePointer origins and its failure value.
constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;
// On Windows this can also be the low half of a valid position, so the last error decides.
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;

// GetLastError values the layer sets.
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_NO_MORE_FILES = 18;
constexpr DWORD ERROR_HANDLE_EOF = 38;
constexpr DWORD ERROR_BAD_NETPATH = 53;
constexpr DWORD ERROR_FILE_EXISTS = 80;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_DISK_FULL = 112;
constexpr DWORD ERROR_INVALID_NAME = 123;
constexpr DWORD ERROR_NEGATIVE_SEEK = 131;
constexpr DWORD ERROR_DIR_NOT_EMPTY = 145;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;

// One 64-bit count in two halves, low half first: high 1 and low 0 mean 4294967296.
struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};

// The day of the week stands before the day of the month, which matters for positional
// initialisers.
struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};

struct WIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  // The high half comes first here, unlike in FILETIME.
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  char cFileName[MAX_PATH];
  char cAlternateFileName[14];
};

// Declared only, so these can be used just through pointers.
struct SECURITY_ATTRIBUTES;
struct OVERLAPPED;
