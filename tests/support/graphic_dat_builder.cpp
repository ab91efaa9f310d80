/*
 * Writes a header, an index by first key byte and then the records, which must be sorted the same
 * way for the index offsets to hold.
 */
#include "support/graphic_dat_builder.h"

#include <algorithm>

#include "core/scrambler.h"
#include "platform/byte_io.h"

namespace advtest {

std::vector<u8> GraphicDat(const std::vector<DatRecord>& records, bool scrambled) {
  std::vector<DatRecord> sorted = records;
  // A stable sort keeps records with the same first byte in the caller's order.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const DatRecord& a, const DatRecord& b) { return u8(a.key[0]) < u8(b.key[0]); });
  adv::ByteWriter w;
  w.u8(scrambled ? '$' : 0);
  for (int i = 1; i < 16; ++i) w.u8(0);
  u32 offset = 0;
  for (u32 c = 0; c < 255; ++c) {
    u16 count = 0;
    for (const DatRecord& r : sorted) count = static_cast<u16>(count + (u8(r.key[0]) == c));
    w.u16(count);
    w.u16(0);
    w.u32(count != 0 ? offset : 0);
    // A record is 132 bytes: three 32-byte names and nine 4-byte values. Groups of 2 and 1 start
    // at 0 and 264.
    offset += count * 132u;
  }
  auto name = [&](const std::string& s) {
    std::string b = s.substr(0, 32);
    b.resize(32, '\0');
    w.text(b);
  };
  for (const DatRecord& r : sorted) {
    name(r.key);
    w.u32(r.flags);
    name(r.file);
    name(r.anime);
    for (i32 v : {r.priority, r.renderMode, r.x, r.y, r.scale}) w.i32(v);
    w.u32(r.colour);
    w.i32(r.centreX);
    w.i32(r.centreY);
  }
  std::vector<u8> bytes = w.take();
  // The 16-byte header stays plain so that its mark can be read first.
  if (scrambled) AdvDataScramble(bytes.data() + 16, static_cast<u32>(bytes.size() - 16));
  return bytes;
}

}  // namespace advtest
