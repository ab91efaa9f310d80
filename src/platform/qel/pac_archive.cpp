/*
 * Reads, checks and writes a flat archive: a header, an index of offset, size and name per member,
 * then the members' bytes end to end. PacReadIndex loads the header and index from a handle and
 * passes them to PacParseIndex, which fills the PacIndex that find searches. Parsing, lookup and
 * writing share one name folding, so a change to it affects which stored names can be found.
 * PacWrite settles every size before writing, because the index precedes the data, and builds a
 * temporary file that replaces the target only when complete.
 */
#include "platform/qel/pac_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/byte_io.h"
#include "platform/posix_write.h"
#include "platform/win32/codepage.h"
#include "platform/win32/files.h"

namespace qel {

// A malformed name gives the same null as an absent one. The pointer refers into entries, so it is
// good only while that vector is left unchanged.
const PacEntry* PacIndex::find(std::string_view cp932Name) const {
  std::string key;
  if (!PacFoldName(cp932Name, key)) return nullptr;
  auto it = byKey.find(key);
  return it == byKey.end() ? nullptr : &entries[it->second];
}

namespace {

// Both forms of a relative name: its components joined by one "\\", and
// with ASCII upper-cased outside CP932 pairs when `fold` is set.
bool Normalize(std::string_view name, std::string& key, bool fold) {
  // For example "bg//./Title.bmp" gives "BG\TITLE.BMP" with fold and "bg\Title.bmp" without. A
  // ".." component is refused wherever it stands, not resolved, so "a\..\b" fails. On false, key
  // may hold a partial result.
  key.clear();
  if (name.size() >= 2 && name[1] == ':') return false;  // a drive
  if (!name.empty() && (name[0] == '\\' || name[0] == '/')) return false;
  std::string component;
  // Ends one component, at each separator and once more after the last byte. Empty and "."
  // components vanish, which is how doubled and trailing separators are absorbed.
  auto flush = [&]() -> bool {
    if (component == "..") return false;
    if (!component.empty() && component != ".") {
      if (!key.empty()) key.push_back('\\');
      key += component;
    }
    component.clear();
    return true;
  };
  for (std::size_t i = 0; i < name.size(); ++i) {
    auto c = static_cast<unsigned char>(name[i]);
    // A pair is consumed whole before the separator and case tests, because its second byte can
    // equal a backslash or a lower-case letter. In 0x83 0x5C the 0x5C belongs to the character;
    // treating it as a separator would split the name.
    if (win32::IsCp932Lead(c)) {
      if (i + 1 >= name.size()) return false;
      auto t = static_cast<unsigned char>(name[i + 1]);
      if (t < 0x40 || t == 0x7F || t > 0xFC) return false;
      component.push_back(static_cast<char>(c));
      component.push_back(static_cast<char>(t));
      ++i;
      continue;
    }
    if (c < 0x20 || c == 0x7F || c == 0x80 || c >= 0xFD) return false;
    if (c == '\\' || c == '/') {
      if (!flush()) return false;
      continue;
    }
    component.push_back(fold && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c));
  }
  if (!flush()) return false;
  // Names such as "" or "." contain no component and are refused.
  return !key.empty();
}

}  // namespace

bool PacFoldName(std::string_view name, std::string& key) { return Normalize(name, key, true); }

bool PacTidyName(std::string_view name, std::string& tidy) { return Normalize(name, tidy, false); }

bool PacParseIndex(std::span<const std::uint8_t> head, std::uint64_t fileSize, PacIndex& out,
                   std::string& error) {
  out = {};
  adv::ByteReader r(head);
  std::string_view magic = r.text(4);
  std::uint32_t version = r.u32();
  std::uint32_t count = r.u32();
  std::uint32_t indexBytes = r.u32();
  // The file size test also protects the subtraction below, which would wrap for a file smaller
  // than the header.
  if (!r.ok() || fileSize < kPacHeaderSize) {
    error = "file shorter than the archive header";
    return false;
  }
  if (magic != "APAC") {
    error = "not an archive (bad magic)";
    return false;
  }
  if (version != kPacVersion) {
    error = "unsupported archive version " + std::to_string(version);
    return false;
  }
  if (indexBytes > kPacMaxIndexBytes || indexBytes > fileSize - kPacHeaderSize) {
    error = "index size " + std::to_string(indexBytes) + " runs past the end of the file";
    return false;
  }
  // The smallest entry is 11 bytes: checked before reserving anything.
  if (count > indexBytes / 11) {
    error = "entry count " + std::to_string(count) + " does not fit the index";
    return false;
  }
  if (head.size() < kPacHeaderSize + indexBytes) {
    error = "index truncated";
    return false;
  }
  adv::ByteReader index(head.subspan(kPacHeaderSize, indexBytes));
  const std::uint64_t dataStart = kPacHeaderSize + std::uint64_t{indexBytes};
  // The count has been bounded by the index size, so this reservation is too: an index of 110
  // bytes allows at most 10 entries, at 4 + 4 + 2 bytes plus one name byte each.
  out.entries.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    PacEntry e;
    e.offset = index.u32();
    e.size = index.u32();
    std::uint16_t nameLength = index.u16();
    std::string_view name = index.text(nameLength);
    if (!index.ok()) {
      error = "entry " + std::to_string(i) + " runs past the end of the index";
      return false;
    }
    std::string key;
    if (nameLength == 0 || nameLength > kPacMaxNameBytes || !PacFoldName(name, key)) {
      error = "entry " + std::to_string(i) + " has a malformed name";
      return false;
    }
    // The sum is taken in 64 bits: offset 0xFFFFFFF0 with size 0x20 would wrap to 0x10 in 32 bits
    // and look valid. An empty member may sit exactly at the end of the file.
    if (e.offset < dataStart || std::uint64_t{e.offset} + e.size > fileSize) {
      error = "entry " + std::to_string(i) + " (offset " + std::to_string(e.offset) + ", size " +
              std::to_string(e.size) + ") lies outside the file's " + std::to_string(fileSize) + " bytes";
      return false;
    }
    e.name.assign(name);
    // The first of two names that fold alike wins, as a lookup would find it.
    out.byKey.emplace(std::move(key), out.entries.size());
    // A duplicate still takes its place in entries; only byKey leaves it out, as emplace keeps the
    // existing key. The position was taken from size() before this push, so the two steps must
    // stay in this order.
    out.entries.push_back(std::move(e));
  }
  // The count and the index size must agree exactly, so leftover bytes refuse the archive.
  if (index.remaining() != 0) {
    error = "index has " + std::to_string(index.remaining()) + " bytes after its last entry";
    return false;
  }
  return true;
}

bool PacReadIndex(HANDLE file, PacIndex& out, std::string& error) {
  DWORD high = 0;
  // 0xFFFFFFFF is both the failure value and a possible low half of a real size. Only the last
  // error tells them apart, so a stale one has to be cleared first.
  SetLastError(ERROR_SUCCESS);
  DWORD low = GetFileSize(file, &high);
  if (low == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) {
    error = "cannot read the file size";
    return false;
  }
  const std::uint64_t fileSize = (std::uint64_t{high} << 32) | low;
  if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) {
    error = "cannot seek to the header";
    return false;
  }
  std::vector<std::uint8_t> head(kPacHeaderSize);
  DWORD got = 0;
  if (!ReadFile(file, head.data(), kPacHeaderSize, &got, nullptr) || got != kPacHeaderSize) {
    error = "file shorter than the archive header";
    return false;
  }
  adv::ByteReader r(head);
  // Skips magic, version and count to get at the index size, which decides how much more to read.
  // PacParseIndex checks all four fields afterwards.
  r.skip(12);
  std::uint32_t indexBytes = r.u32();
  if (indexBytes > kPacMaxIndexBytes || indexBytes > fileSize - kPacHeaderSize) {
    // Let the parser give the message; it sees the same numbers.
    return PacParseIndex(head, fileSize, out, error);
  }
  // The index size has been checked against the cap and the file size by now, which bounds this
  // allocation.
  head.resize(kPacHeaderSize + indexBytes);
  if (indexBytes && (!ReadFile(file, head.data() + kPacHeaderSize, indexBytes, &got, nullptr) || got != indexBytes)) {
    error = "index truncated";
    return false;
  }
  return PacParseIndex(head, fileSize, out, error);
}

bool PacWrite(const std::string& realPath, const std::vector<PacSource>& members, std::string& error) {
  adv::ByteWriter index;
  // Maps each folded name to its original spelling, so a clash can be reported with both names as
  // given. Members such as "a.txt" and "A.TXT" are refused, since a lookup would reach only the
  // first.
  std::unordered_map<std::string, std::string> seen;
  std::vector<std::uint64_t> sizes;
  std::uint64_t indexBytes = 0;
  for (const auto& m : members) {
    std::string key;
    if (m.name.size() > kPacMaxNameBytes || !PacFoldName(m.name, key)) {
      error = "malformed member name: " + win32::Cp932ToUtf8Lossy(m.name);
      return false;
    }
    if (auto [it, fresh] = seen.emplace(key, m.name); !fresh) {
      error = "two members fold to one name: " + win32::Cp932ToUtf8Lossy(it->second) + " and " +
              win32::Cp932ToUtf8Lossy(m.name);
      return false;
    }
    struct stat st {};
    if (::stat(m.realPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      error = "cannot read " + m.realPath;
      return false;
    }
    // This size is final: the index is built from it, and the copy loop must deliver exactly that
    // many bytes.
    sizes.push_back(static_cast<std::uint64_t>(st.st_size));
    // 4 bytes of offset, 4 of size and 2 of name length precede the name, so "A.TXT" takes 15.
    indexBytes += 10 + m.name.size();
  }
  // The first member starts right behind the index. Two members "A.TXT" and "B.TXT" of 100 and 50
  // bytes make a 30-byte index and start at kPacHeaderSize + 30 and kPacHeaderSize + 130.
  std::uint64_t offset = kPacHeaderSize + indexBytes;
  for (std::size_t i = 0; i < members.size(); ++i) {
    // Offsets and sizes are stored in 32 bits, so the end of each member is checked before the
    // narrowing casts.
    if (offset + sizes[i] > 0xFFFFFFFFull) {
      error = "archive would exceed 4 GiB";
      return false;
    }
    index.u32(static_cast<std::uint32_t>(offset));
    index.u32(static_cast<std::uint32_t>(sizes[i]));
    index.u16(static_cast<std::uint16_t>(members[i].name.size()));
    index.text(members[i].name);
    offset += sizes[i];
  }
  adv::ByteWriter header;
  header.text("APAC");
  header.u32(kPacVersion);
  header.u32(static_cast<std::uint32_t>(members.size()));
  header.u32(static_cast<std::uint32_t>(indexBytes));

  // The temporary file is created beside the target, because rename works only within one file
  // system.
  std::string temp = realPath + ".tmp-XXXXXX";
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    error = "cannot create " + temp + ": " + std::strerror(errno);
    return false;
  }
  bool ok = adv::WriteAllFd(fd, header.data().data(), header.size()) == 0 &&
            adv::WriteAllFd(fd, index.data().data(), index.size()) == 0;
  std::vector<char> buffer(1 << 16);
  for (std::size_t i = 0; ok && i < members.size(); ++i) {
    int in = ::open(members[i].realPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
      ok = false;
      break;
    }
    std::uint64_t left = sizes[i];
    while (ok && left) {
      ssize_t n = ::read(in, buffer.data(), buffer.size());
      // A read interrupted by a signal is repeated and does not count as a failure.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ok = false;  // the file shrank while packing
        break;
      }
      // If the file grew since it was measured, the surplus is cut off; writing it would shift
      // every later member away from its recorded offset.
      std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(left, static_cast<std::uint64_t>(n)));
      ok = adv::WriteAllFd(fd, buffer.data(), take) == 0;
      left -= take;
    }
    ::close(in);
  }
  // mkostemp creates the file readable by its owner only, hence the mode change. Syncing before
  // the rename keeps a crash from leaving the final name on data that never reached the disk.
  ok = ok && ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
  // close stands on the left so that it runs even when ok is already false; its own failure counts
  // as a failed write.
  ok = ::close(fd) == 0 && ok;
  if (ok && ::rename(temp.c_str(), realPath.c_str()) == 0) return true;
  error = "cannot write " + realPath + ": " + std::strerror(errno);
  ::unlink(temp.c_str());
  return false;
}

}  // namespace qel
