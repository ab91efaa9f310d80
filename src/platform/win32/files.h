// The Win32 file functions the engine calls, over POSIX descriptors.
// Paths are CP932, Windows-style; see paths.h for how they map onto disk.
#pragma once

#include "platform/win32/types.h"

// Win32-named calls for opening, changing and listing files, with GetLastError giving the reason
// for a failure. A search runs from FindFirstFileA through FindNextFileA to FindClose, sharing one
// stored listing.
DWORD GetLastError() noexcept;
void SetLastError(DWORD error) noexcept;

HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security,
                   DWORD disposition, DWORD flags, HANDLE templateFile) noexcept;
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, OVERLAPPED* overlapped) noexcept;
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, OVERLAPPED* overlapped) noexcept;
DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD origin) noexcept;
DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh) noexcept;
BOOL GetFileTime(HANDLE file, FILETIME* creation, FILETIME* access, FILETIME* write) noexcept;
BOOL SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* access, const FILETIME* write) noexcept;
BOOL FileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local) noexcept;
BOOL FileTimeToSystemTime(const FILETIME* time, SYSTEMTIME* out) noexcept;
BOOL CloseHandle(HANDLE object) noexcept;
BOOL DeleteFileA(LPCSTR path) noexcept;
BOOL MoveFileA(LPCSTR from, LPCSTR to) noexcept;
BOOL CopyFileA(LPCSTR from, LPCSTR to, BOOL failIfExists) noexcept;
BOOL CreateDirectoryA(LPCSTR path, SECURITY_ATTRIBUTES* security) noexcept;
DWORD GetFileAttributesA(LPCSTR path) noexcept;
BOOL PathFileExistsA(LPCSTR path) noexcept;

// Already delivers the first match in data, so read that before calling FindNextFileA. Finding
// nothing gives INVALID_HANDLE_VALUE, not null, with ERROR_FILE_NOT_FOUND.
HANDLE FindFirstFileA(LPCSTR pattern, WIN32_FIND_DATAA* data) noexcept;
// After a search with three matches, two calls succeed and the third returns FALSE with
// ERROR_NO_MORE_FILES, leaving data untouched.
BOOL FindNextFileA(HANDLE find, WIN32_FIND_DATAA* data) noexcept;
// Accepts only a live search handle; a file's handle or a second close returns FALSE with
// ERROR_INVALID_HANDLE.
BOOL FindClose(HANDLE find) noexcept;
