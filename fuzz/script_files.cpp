// Fuzzes the compiled-script readers: Script.src, the four list files (with
// "$" bodies) and every fetch over them.
//
// Input: four little-endian u16 sizes (File.dat, Text.dat, Mem.dat,
// Point.dat, each cut to what is left), those files one after another, then
// Script.src as the rest.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "core/scrambler.h"
#include "core/script_files.h"

#include "fuzz_support.h"

namespace {

using adv_fuzz::Check;
using adv_fuzz::Take;

using Bytes = std::vector<u8>;

// Needs at + 3 inside b, as the index is not checked. Each byte is widened to u32 before its
// shift, so a high top byte never reaches a sign bit.
u32 WordAt(const Bytes& b, std::size_t at) {
  return u32{b[at]} | u32{b[at + 1]} << 8 | u32{b[at + 2]} << 16 | u32{b[at + 3]} << 24;
}

// Labels count from 1, back from the end of the file: in a 24-byte file label 1 is the word at 20
// and label 2 the word at 16. 0x40000000 is tried because times 4 it wraps to 0 in 32 bits.
void Labels(const Bytes& point) {
  const u32 count = adv::PointDatLabelCount(point);
  for (u32 label : {0u, 1u, 2u, count, count + 1, 0x40000000u, 0xFFFFFFFFu}) {
    adv::LabelOffset r = adv::ScriptLabelOffset(point, label);
    if (label == 0 || label > count) {
      Check(r.offset == 0);
      // Label 0 gives offset 0 without a problem; a label past the count gives 0 with one.
      Check((r.problem != nullptr) == (label != 0));
    } else {
      Check(r.problem == nullptr && r.offset == WordAt(point, point.size() - std::size_t{label} * 4));
    }
  }
}

void Texts(const Bytes& text, const Bytes& mem) {
  // An empty text makes the subtractions wrap to values near 0xFFFFFFFF, which are good
  // out-of-range probes.
  std::vector<u32> values = {16, 17, static_cast<u32>(text.size()), static_cast<u32>(text.size()) - 1,
                             static_cast<u32>(text.size()) - 4, adv::kValueNone, adv::kValueScratch, 0x10000003u};
  for (u32 i = 0; i < adv::MemDatWordCount(mem) && i < 8; ++i) {
    u32 w = 0;
    Check(adv::MemDatWord(mem, i, w));
    values.push_back(w);
  }
  for (u32 value : values) {
    for (std::size_t size : {1u, 5u, 64u}) {
      // The 0xEE fill proves that the call itself wrote the closing zero, even where size 1 leaves
      // room for nothing else.
      Bytes dest(size, 0xEE);
      adv::ScriptTextAt(text, value, dest);
      Check(dest.back() == 0);
    }
    adv::TextView view;
    if (adv::ScriptTextView(text, value, view)) {
      const u8* begin = text.data();
      const u8* t = reinterpret_cast<const u8*>(view.text.data());
      // The view must point into text itself, so it lasts only as long as that buffer.
      Check(t >= begin && t + view.text.size() <= begin + text.size());
      Check(std::memchr(view.text.data(), 0, view.text.size()) == nullptr);
    }
  }
}

void Files(const Bytes& file, const Bytes& text) {
  const u32 count = adv::FileDatRecordCount(file);
  // With no records, 0 must already be refused.
  for (u32 n : {0u, 1u, count / 2, count, count + 1}) {
    adv::FileRecord r;
    const char* problem = adv::ScriptFileRecord(file, n, r);
    Check((problem == nullptr) == (n < count));
    const i32 found = AdvFileListFind(file, r);
    if (found >= 0) {
      Check(static_cast<u32>(found) < count);
      // The index may differ from n when records repeat, so bytes are compared. Record 2 starts at
      // 16 + 2 * 32 = 80.
      Check(std::memcmp(file.data() + 16 + static_cast<std::size_t>(found) * 32, r.data(), 32) == 0);
    }
  }
  // Names taken from the texts, as a string register would hold them.
  for (std::size_t at = 16; at < text.size() && at < 16 + 8 * 40; at += 40) {
    std::string_view name(reinterpret_cast<const char*>(text.data()) + at, std::min<std::size_t>(40, text.size() - at));
    adv::FileRecord r;
    if (adv::FileNameFromText(name, r)) {
      Check(r.back() == 0);
      AdvFileListFind(file, r);
    } else {
      // A refused name must leave the record all zero.
      Check(r == adv::FileRecord{});
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const u8> in(data, size);
  std::array<std::size_t, 4> sizes{};
  for (std::size_t& s : sizes) {
    Bytes two = Take(in, 2);
    // A size cut short by the end of input counts as 0.
    s = two.size() == 2 ? std::size_t{two[0]} | std::size_t{two[1]} << 8 : 0;
  }
  std::array<Bytes, 4> lists;
  for (std::size_t i = 0; i < 4; ++i) lists[i] = Take(in, sizes[i]);
  const Bytes script(in.begin(), in.end());

  adv::ScriptSrcInfo info;
  if (adv::ParseScriptSrc(script, info) == nullptr) {
    Check(info.entry >= 12 && info.entry + 4 <= script.size() && info.entry % 4 == 0);
  }

  // Same order as the lists, since one index serves both.
  const adv::ListKind kinds[] = {adv::ListKind::kFile, adv::ListKind::kText, adv::ListKind::kMem,
                                 adv::ListKind::kPoint};
  for (std::size_t i = 0; i < 4; ++i) {
    Bytes& list = lists[i];
    // Preparing works in place, so the comparisons below need the earlier bytes.
    const Bytes original = list;
    adv::ListFileHeader header;
    if (adv::PrepareListFile(list, header) != nullptr) {
      Check(list.size() < 16 && list == original);
      list.clear();  // a short list loads as nothing
      continue;
    }
    Check(std::memcmp(list.data(), original.data(), 16) == 0);
    if (header.scrambled) {
      Bytes back = list;
      // Scrambling is its own inverse: a second pass over the body, past the 16-byte header, must
      // restore the input.
      AdvDataScramble(back.data() + 16, static_cast<u32>(back.size() - 16));
      Check(back == original);
    }
    adv::CheckListFile(kinds[i], list);
  }

  // These wait until all four lists are prepared, because Texts and Files each read two of them.
  Labels(lists[3]);
  Texts(lists[1], lists[2]);
  Files(lists[0], lists[1]);
  return 0;
}
