/*
 * Converts SystemData to and from the bytes of system.dat and works on the two packed flag arrays.
 * Parsing sets the defaults first and overwrites them field by field, so a file cut short leaves
 * the rest at default. Nothing in the file names its fields, so SystemDataParse and
 * SystemDataSerialize must keep the same order: head, settings, speakers, sound, SystemMemory,
 * then each array behind its size word. The bit functions check the index against the span, so a
 * number beyond it is harmless.
 */
#include "core/system_data_format.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/byte_io.h"
#include "platform/qel/qel_debug.h"
#include "platform/win32/atomic_write.h"
#include "platform/win32/files.h"

namespace {

constexpr u8 kHead[2] = {0x1A, 0x00};
constexpr u32 kVolumeEntryBytes = 44;
constexpr u32 kVolumeEntries = 64;

// "システムファイルの読み込みに失敗 [file write error]": the disk filled while writing
constexpr char kMsgSystemWriteError[] =
    "\x83\x56\x83\x58\x83\x65\x83\x80\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xcc\x93\xc7\x82\xdd\x8d\x9e"
    "\x82\xdd\x82\xc9\x8e\xb8\x94\x73 [file write error]";
// "システムファイルの読み込みに失敗 [memory allocate error]": no buffer for the file
constexpr char kMsgSystemWriteNoMemory[] =
    "\x83\x56\x83\x58\x83\x65\x83\x80\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xcc\x93\xc7\x82\xdd\x8d\x9e"
    "\x82\xdd\x82\xc9\x8e\xb8\x94\x73 [memory allocate error]";

// Fields in file order, each taken only when all its bytes are there.  After
// the first missing field nothing more is read: the bytes that remain belong
// to that field, not to the next.
class FieldReader {
 public:
  explicit FieldReader(std::span<const u8> data) : r_(data) {}

  bool complete() const { return complete_; }
  // Gives 0 after a missing field, so leftover bytes that belong to that field are not counted as
  // available.
  std::size_t remaining() const { return complete_ ? r_.remaining() : 0; }

  bool skip(std::size_t n) {
    if (!has(n)) return false;
    r_.skip(n);
    return true;
  }
  template <typename T>
  bool word(T& dst) {
    // On failure dst keeps its value, which is how the defaults survive a short file.
    if (!has(4)) return false;
    dst = static_cast<T>(r_.u32());
    return true;
  }
  bool bytes(void* dst, std::size_t n) {
    if (!has(n)) return false;
    std::span<const u8> b = r_.bytes(n);
    std::memcpy(dst, b.data(), n);
    return true;
  }
  // What is left, all of it; the file is then read to its end.
  std::span<const u8> rest() {
    std::span<const u8> b = r_.bytes(remaining());
    // Makes the parse end as Partial and every later field count as missing: when the read-text
    // size overruns the file, the access array is all zeros.
    complete_ = false;
    return b;
  }

 private:
  bool has(std::size_t n) {
    if (complete_ && r_.remaining() >= n) return true;
    // The failure sticks. With 3 bytes left word() fails, and a 2-byte read after it fails too,
    // although the bytes are there.
    complete_ = false;
    return false;
  }

  adv::ByteReader r_;
  bool complete_ = true;
};

// One of the two arrays: its size word and its bytes.  The array gets at
// least currentBytes, the size for today's Text.dat or File.dat.
void ReadArray(FieldReader& in, std::vector<u8>& dst, u32 currentBytes) {
  u32 n = 0;
  if (!in.word(n)) {
    dst.assign(currentBytes, 0);
    return;
  }
  if (n > in.remaining()) {
    // The size overruns the file: trust the counts, keep the bytes there are.
    std::span<const u8> held = in.rest();
    dst.assign(currentBytes, 0);
    std::copy_n(held.begin(), std::min<std::size_t>(held.size(), currentBytes), dst.begin());
    return;
  }
  // Grows but never shrinks the stored array. With n = 100 and currentBytes = 130, the first 100
  // bytes come from the file and the last 30 stay 0; with n = 150 all 150 are kept.
  dst.assign(std::max(n, currentBytes), 0);
  in.bytes(dst.data(), n);
}

// Leaves the two arrays alone; both callers size them afterwards.
void SetDefaults(SystemData& d, u32 stamp) noexcept {
  d.settings = {};
  i32* w = d.settings.word;
  w[kSettingStamp] = static_cast<i32>(stamp);
  w[kSettingEffects] = 1;
  w[kSettingAspect] = 1;
  w[kSettingLastSlot] = -1;
  w[kSettingAutoTime] = 50;
  w[kSettingTextSpeed] = 50;
  w[kSettingTextBase] = -1;
  w[kSettingWindowAlpha] = -1;
  d.sound = {};
  for (u32 i = 0; i < kVolumeWords; ++i) {
    d.sound.volume[i] = i == kVolumeBgv ? 0 : 5000;
    d.sound.enable[i] = 1;
  }
  d.sound.bgmAutoLevel = 5000;
  d.systemMemory.fill(0);
}

}  // namespace

bool SystemDataDefaults(SystemData& out, u32 stamp, u32 textCount, u32 fileCount, u32* failedArray) noexcept {
  SetDefaults(out, stamp);
  // Holds the index of the array being allocated: 0 for read-text, 1 for access, reported through
  // failedArray when the allocation throws.
  u32 failed = 0;
  try {
    out.readText.assign(SystemReadTextBytes(textCount), 0);
    failed = 1;
    out.access.assign(SystemAccessBytes(fileCount), 0);
  } catch (const std::bad_alloc&) {
    out.readText.clear();
    out.access.clear();
    if (failedArray != nullptr) *failedArray = failed;
    return false;
  }
  return true;
}

SystemDataParseResult SystemDataParse(std::span<const u8> file, u32 stamp, u32 textCount, u32 fileCount,
                                      SystemData& out) noexcept {
  SetDefaults(out, stamp);
  FieldReader in(file);
  in.skip(sizeof kHead);
  // Results are not checked from here on, as the reader remembers the first missing field and
  // complete() reports it at the end.
  for (i32& w : out.settings.word) in.word(w);
  for (SpeakerColor& s : out.settings.speaker) {
    in.word(s.used);
    in.word(s.colour);
    in.word(s.edgeColour);
    in.word(s.nameLength);
    in.bytes(s.name, sizeof s.name);
  }
  SystemSoundSettings& snd = out.sound;
  // The file's order comes from this table, not from the index order; SystemDataSerialize walks
  // the same table.
  for (u32 index : kSoundFileOrder) in.word(snd.volume[index]);
  for (u32 index : kSoundFileOrder) in.word(snd.enable[index]);
  in.word(snd.bgmAutoOn);
  in.word(snd.bgmAutoLevel);
  in.word(snd.bgmAutoMuteFactor);
  // The voice block by its fields, so a file cut inside it keeps the whole
  // entries before the cut.
  u8* block = snd.voiceBlock.data();
  in.bytes(block, 4);
  in.bytes(block + 4, 4);
  // The bound is inclusive: 65 entries of 44 bytes after the 8 bytes above, 2868 in all, which
  // voiceBlock must hold.
  for (u32 i = 0; i <= kVolumeEntries; ++i) in.bytes(block + 8 + i * kVolumeEntryBytes, kVolumeEntryBytes);
  in.word(snd.autopanOn);
  in.word(snd.autopanRange);
  for (i32& w : out.systemMemory) in.word(w);

  try {
    ReadArray(in, out.readText, SystemReadTextBytes(textCount));
  } catch (const std::bad_alloc&) {
    out.readText.clear();
    out.access.clear();
    return {SystemDataStatus::NoMemory, kMsgSystemNoMemory0};
  }
  try {
    ReadArray(in, out.access, SystemAccessBytes(fileCount));
  } catch (const std::bad_alloc&) {
    out.readText.clear();
    out.access.clear();
    return {SystemDataStatus::NoMemory, kMsgSystemNoMemory1};
  }
  // Bytes left over after the access array do not make the result Partial.
  if (!in.complete()) return {SystemDataStatus::Partial, kMsgSystemReadFailed};
  return {SystemDataStatus::Ok, nullptr};
}

bool SystemDataSerialize(const SystemData& d, std::vector<u8>& out) noexcept {
  try {
    adv::ByteWriter w;
    w.bytes(kHead);
    for (i32 v : d.settings.word) w.i32(v);
    for (const SpeakerColor& s : d.settings.speaker) {
      w.u32(s.used);
      w.u32(s.colour);
      w.u32(s.edgeColour);
      w.u32(s.nameLength);
      w.bytes({reinterpret_cast<const u8*>(s.name), sizeof s.name});
    }
    const SystemSoundSettings& snd = d.sound;
    for (u32 index : kSoundFileOrder) w.u32(snd.volume[index]);
    for (u32 index : kSoundFileOrder) w.u32(snd.enable[index]);
    w.u32(snd.bgmAutoOn);
    w.u32(snd.bgmAutoLevel);
    w.u32(snd.bgmAutoMuteFactor);
    w.bytes(snd.voiceBlock);
    w.u32(snd.autopanOn);
    w.u32(snd.autopanRange);
    for (i32 v : d.systemMemory) w.i32(v);
    w.u32(static_cast<u32>(d.readText.size()));
    w.bytes(d.readText);
    w.u32(static_cast<u32>(d.access.size()));
    w.bytes(d.access);
    // Assigned only when everything is written, so running out of memory while building leaves out
    // unchanged.
    out = w.take();
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool SystemDataWriteFile(const char* path, const SystemData& data) noexcept {
  std::vector<u8> bytes;
  if (!SystemDataSerialize(data, bytes)) {
    QelErrorLogPrintf("%s", kMsgSystemWriteNoMemory);
    return false;
  }
  if (!win32::AtomicWriteFile(path, bytes.data(), bytes.size())) {
    // The error code is read before the log call, which could replace it.
    QelErrorLogPrintf("%s", GetLastError() == ERROR_DISK_FULL ? kMsgSystemWriteError : kMsgSystemWriteFailed);
    return false;
  }
  return true;
}

bool SystemReadBitTest(std::span<const u8> bits, u32 text) noexcept {
  // Eight texts share a byte, lowest bit first: text 19 is bit 3 of byte 2.
  u32 byte = text >> 3;
  return byte < bits.size() && (bits[byte] >> (text & 7) & 1) != 0;
}

bool SystemReadBitSet(std::span<u8> bits, u32 text) noexcept {
  u32 byte = text >> 3;
  if (byte >= bits.size()) return false;
  bits[byte] = static_cast<u8>(bits[byte] | 1u << (text & 7));
  return true;
}

u8 SystemAccessStateGet(std::span<const u8> states, u32 file) noexcept {
  // Four files share a byte, two bits each: file 6 is in byte 1, shifted by 4.
  u32 byte = file >> 2;
  if (byte >= states.size()) return 0;
  return static_cast<u8>(states[byte] >> (2 * (file & 3)) & 3);
}

bool SystemAccessStateApply(std::span<u8> states, u32 file, AccessTransition t) noexcept {
  u32 byte = file >> 2;
  if (byte >= states.size()) return false;
  u32 shift = 2 * (file & 3);
  u8 next = AccessStateApply(static_cast<u8>(states[byte] >> shift & 3), t);
  // Clears the file's two bits before setting the new state, so its three neighbours keep theirs.
  // Byte 0x1B with file 1 going from state 2 to 3 becomes 0x1F.
  states[byte] = static_cast<u8>((states[byte] & ~(3u << shift)) | u32{next} << shift);
  return true;
}
