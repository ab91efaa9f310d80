// The engine's own ini reader, and the four profile commands of the script.
//
// The reader takes the whole file through QelFileCreate, so an ini may lie in
// the game's archives as well as in a folder, and finds sections and keys
// its own way (see ini_files.cpp): a header anywhere a "[" stands, keys as a
// case-sensitive part of the name before "=".  Writes go through
// WritePrivateProfileStringA, always into the save folder.
#pragma once

#include <cstddef>

#include "platform/qel/qel_types.h"

// Offset of the section's body in text (the byte after the header line's
// line ending); `size` or more when there is no such section.
std::size_t AdvIniFindSection(const char* section, const char* text, std::size_t size) noexcept;
// The key scan over a whole file's text: 1 when [section] key was found.  The
// raw value, line ending included, goes into dest (at most destSize - 1
// bytes and a NUL, never half of a CP932 pair); an empty value leaves dest
// untouched.
u32 AdvIniValueFromText(const char* section, const char* key, const char* text, std::size_t size, char* dest,
                        std::size_t destSize) noexcept;
// The same on the file QelFileCreate opens.  1 when the key was found.  The raw value, line ending included, goes into
// dest (at most destSize - 1 bytes and a NUL); an empty value leaves dest
// untouched.
u32 AdvIniReadValue(const char* section, const char* key, char* dest, std::size_t destSize,
                    const char* file) noexcept;
// The default, then the value over it, then trailing white space and one
// pair of enclosing double quotes removed.  Returns the length of dest.
u32 AdvIniGetString(const char* section, const char* key, const char* defaultValue, char* dest,
                    std::size_t destSize, const char* file) noexcept;
// dest (260 bytes): the save folder's copy when it exists, else the program
// folder's, else the bare name.
void AdvIniResolvePath(char* dest, const char* name) noexcept;
