// The ".pac" archive: a 16-byte header, an index of (offset, size, name)
// entries, then the members stored whole and uncompressed.
//
//   0   "APAC"
//   4   u32 version (1)
//   8   u32 entry count
//   12  u32 index size in bytes
//   16  entries: u32 offset, u32 size, u16 name length, name bytes (CP932, "\" between folders)
//   ..  member bytes; every member lies after the index and inside the file
//
// All numbers little-endian.  Names are looked up without ASCII case and with
// "/" and "\" alike; the second byte of a CP932 pair is never folded.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/win32/types.h"

namespace qel {

constexpr std::uint32_t kPacVersion = 1;
constexpr std::size_t kPacHeaderSize = 16;
constexpr std::uint32_t kPacMaxIndexBytes = 64u << 20;
constexpr std::size_t kPacMaxNameBytes = 259;

struct PacEntry {
  std::string name;  // as stored
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
};

struct PacIndex {
  std::vector<PacEntry> entries;
  std::unordered_map<std::string, std::size_t> byKey;  // folded name -> entry

  const PacEntry* find(std::string_view cp932Name) const;
};

// Folds a relative CP932 name into its lookup key: ASCII upper-cased outside
// CP932 pairs, "/" read as "\", empty and "." components dropped.  False for
// a malformed CP932 sequence, a ".." component, a drive or a leading "\".
bool PacFoldName(std::string_view cp932Name, std::string& key);
// The same name with its case kept: the form a location is registered and
// opened by, so that "p\\" and "p" are one location.  False as above.
bool PacTidyName(std::string_view cp932Name, std::string& tidy);

// Parses the header and index.  `head` holds the file's first bytes (at least
// the header and the whole index); `fileSize` is the real size of the file,
// against which every member is checked.  On failure `error` says why.
bool PacParseIndex(std::span<const std::uint8_t> head, std::uint64_t fileSize, PacIndex& out,
                   std::string& error);

// Reads and parses the index of an open archive handle.
bool PacReadIndex(HANDLE file, PacIndex& out, std::string& error);

struct PacSource {
  std::string name;      // CP932 name inside the archive
  std::string realPath;  // file on disk whose bytes become the member
};

// Writes an archive to a real (UTF-8) path, atomically.  Names must fold
// (PacFoldName) and be unique under folding.
bool PacWrite(const std::string& realPath, const std::vector<PacSource>& members, std::string& error);

}  // namespace qel
