// The fixed-span writer: the growing writer's bytes, and a write that does
// not fit is refused whole, never cut or written past the span.
#include <gtest/gtest.h>

#include <vector>

#include "platform/byte_io.h"

namespace {

template <class W>
void WriteFields(W& w) {
  w.u8(0x01);
  w.u16(0x0302);
  w.u32(0x07060504u);
  w.i32(-2);
  w.f32(1.5f);
  const std::uint8_t raw[3] = {0xAA, 0xBB, 0xCC};
  w.bytes(raw);
  w.text("xyz");
}

TEST(SpanWriter, WritesTheGrowingWritersBytes) {
  adv::ByteWriter grown;
  WriteFields(grown);
  std::vector<std::uint8_t> out(grown.size(), 0);
  adv::SpanWriter fixed(out);
  WriteFields(fixed);
  EXPECT_TRUE(fixed.full());
  EXPECT_EQ(out, grown.data());
}

TEST(SpanWriter, AWriteThatDoesNotFitIsRefusedWhole) {
  adv::ByteWriter grown;
  WriteFields(grown);
  const std::size_t n = grown.size();
  // Room for all but the last byte: "xyz" is refused, everything before it
  // is written, and the byte past the span is never touched.
  std::vector<std::uint8_t> out(n, 0xEE);
  adv::SpanWriter fixed({out.data(), n - 1});
  WriteFields(fixed);
  EXPECT_FALSE(fixed.ok());
  EXPECT_FALSE(fixed.full());
  EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.end() - 3),
            std::vector<std::uint8_t>(grown.data().begin(), grown.data().end() - 3));
  EXPECT_EQ(std::vector<std::uint8_t>(out.end() - 3, out.end()), std::vector<std::uint8_t>(3, 0xEE));
  // A refused writer stays refused, even for a field that would fit; an
  // empty span (a piece that had no room) refuses the first write.
  adv::SpanWriter none({});
  none.u8(1);
  EXPECT_FALSE(none.ok());
  std::uint8_t two[2] = {0, 0};
  adv::SpanWriter small(two);
  small.u32(0x01020304u);
  small.u8(9);
  EXPECT_FALSE(small.ok());
  EXPECT_EQ(two[0], 0);
  EXPECT_EQ(two[1], 0);
}

}  // namespace
