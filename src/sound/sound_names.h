// The 32-byte names, keys and prefixes of the sound records: bounded copies
// and the two prefix matches.  Nothing here reads past 32 bytes of a record
// field, whether or not it holds a NUL.
#pragma once

#include <cstddef>

#include "platform/qel/qel_types.h"
#include "sound/sound_state.h"

// Copies src into a record field: at most 31 bytes, cut before a dangling
// Shift-JIS lead byte, NUL-filled to the end.  A null src gives an empty name.
void AdvSoundNameCopy(char (&dst)[kSoundNameSize], const char* src) noexcept;
// Forces a NUL at byte 31 of a field read from a file or a save.
inline void AdvSoundNameTerminate(char (&field)[kSoundNameSize]) noexcept { field[kSoundNameSize - 1] = '\0'; }
// Length of a field, at most 31.
std::size_t AdvSoundNameLength(const char (&field)[kSoundNameSize]) noexcept;

// Whether the field is a prefix of name.  An empty field is a prefix of every
// name.  foldCase: ASCII letters match either case, and the byte after a
// byte of 0x80 or more is compared exactly.
bool AdvSoundPrefixIs(const char (&prefix)[kSoundNameSize], const char* name, bool foldCase) noexcept;
// Upper-cases ASCII a..z in place, leaving the byte after a byte of 0x80 or
// more alone; stops at the NUL or at size bytes.
void AdvSoundNameUpper(char* name, std::size_t size) noexcept;
