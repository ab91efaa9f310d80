// "access.dat": the access records of files the script names by a string
// rather than through File.dat.  Records of 33 bytes {name[32] NUL-terminated,
// flag}, no head, no count, the whole buffer's 32-bit words scrambled
// (AdvDataScramble) without regard to record boundaries; the 1..3 bytes past
// the last whole word stay plain.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "platform/qel/qel_types.h"

struct AccessRecord {
  char name[32];  // NUL-terminated, zero-filled after the name
  u8 flag;        // the access-state bits: 1 used, 2 new
};
inline constexpr u32 kAccessRecordBytes = 33;
inline constexpr u8 kAccessRecordNewFlag = 3;  // a record is made used and new

// A record for a name of at most 31 bytes without NUL; false for any other.
bool AccessRecordMake(std::string_view name, u8 flag, AccessRecord& out) noexcept;

// The records of a file's bytes, in file order.  A record without NUL in its
// name is refused (counted in *refused); bytes after the last whole record
// hold none.  False only when memory runs out (records then empty).
bool AccessDataParse(std::span<const u8> file, std::vector<AccessRecord>& records,
                     u32* refused = nullptr) noexcept;

// The file's bytes for records listed from the list's head to its tail.
// False only when memory runs out.
bool AccessDataSerialize(std::span<const AccessRecord> records, std::vector<u8>& out) noexcept;

// Serialises, then replaces the file at path (CP932) atomically: the buffer is
// complete before the old file is touched, and on any failure the old file
// stays byte-identical.  False on failure, which is not logged.
bool AccessDataWriteFile(const char* path, std::span<const AccessRecord> records) noexcept;
