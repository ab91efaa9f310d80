/*
 * Converts between access records in memory and the scrambled byte image of the file that holds
 * them. Parsing descrambles a copy, cuts it into 33-byte steps and rebuilds each name through
 * AccessRecordMake, so a parsed record has the same zero-filled form as a newly made one. Writing
 * runs the other way: the records are laid end to end, the finished buffer is scrambled, and the
 * result goes to an atomic file replace.
 */
#include "core/access_data_format.h"

#include <cstring>
#include <new>

#include "core/scrambler.h"
#include "platform/byte_io.h"
#include "platform/win32/atomic_write.h"

bool AccessRecordMake(std::string_view name, u8 flag, AccessRecord& out) noexcept {
  // A name of 31 bytes still leaves room for the terminator, one of 32 does not. An inner NUL
  // would cut the name short when read back.
  if (name.size() >= sizeof out.name || name.find('\0') != std::string_view::npos) return false;
  // Zeroing first supplies both the terminator and the tail, so equal names give equal 32-byte
  // fields.
  out = AccessRecord{};
  std::memcpy(out.name, name.data(), name.size());
  out.flag = flag;
  return true;
}

bool AccessDataParse(std::span<const u8> file, std::vector<AccessRecord>& records, u32* refused) noexcept {
  records.clear();
  u32 bad = 0;
  // The scrambler counts in u32; no real list comes near 4 GiB.
  if (file.size() > 0xFFFFFFFFu) file = file.first(0xFFFFFFFFu);
  try {
    std::vector<u8> plain(file.begin(), file.end());
    // Fewer than 4 bytes are left as they are.
    AdvDataDescramble(plain.data(), static_cast<u32>(plain.size()));
    records.reserve(plain.size() / kAccessRecordBytes);
    adv::ByteReader in(plain);
    while (in.remaining() >= kAccessRecordBytes) {
      std::string_view field = in.text(sizeof AccessRecord::name);
      u8 flag = in.u8();
      std::size_t nul = field.find('\0');
      AccessRecord r;
      // A NUL at offset 5 keeps 5 characters; whatever followed it in the field is replaced by
      // zeros. The flag is already read here, so a refused record leaves the reader at the start
      // of the next one.
      if (nul == std::string_view::npos || !AccessRecordMake(field.substr(0, nul), flag, r)) {
        ++bad;
        continue;
      }
      records.push_back(r);
    }
  } catch (const std::bad_alloc&) {
    records.clear();
    if (refused != nullptr) *refused = bad;
    return false;
  }
  if (refused != nullptr) *refused = bad;
  return true;
}

bool AccessDataSerialize(std::span<const AccessRecord> records, std::vector<u8>& out) noexcept {
  try {
    adv::ByteWriter w;
    for (const AccessRecord& r : records) {
      w.bytes({reinterpret_cast<const u8*>(r.name), sizeof r.name});
      w.u8(r.flag);
    }
    out = w.take();
  } catch (const std::bad_alloc&) {
    return false;
  }
  // Scrambling waits for the whole buffer because words cross records: the second record starts at
  // byte 33, inside the word at 32..35.
  AdvDataScramble(out.data(), static_cast<u32>(out.size()));
  return true;
}

bool AccessDataWriteFile(const char* path, std::span<const AccessRecord> records) noexcept {
  std::vector<u8> bytes;
  if (!AccessDataSerialize(records, bytes)) return false;
  return win32::AtomicWriteFile(path, bytes.data(), bytes.size());
}
