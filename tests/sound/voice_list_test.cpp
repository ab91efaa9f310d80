// The ".mix" reader: whole 32-byte fields, at most eight, bounded by the
// member size and by short reads, every name terminated inside its field.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "sound/voice_list.h"
#include "support/sandbox.h"
#include "support/sound_files.h"

namespace {

// The data MemoryRead serves and how far it has got. at must not pass bytes.size(), because what
// is left is found by an unsigned subtraction.
struct Memory {
  std::string bytes;
  std::size_t at = 0;
};

// Gives at most what is left and returns that count, so the end of the data shows as a short read
// and after that as 0. Reads of 32 from 70 bytes return 32, 32 and 6.
u32 MemoryRead(void* source, void* buf, u32 toRead) noexcept {
  auto& m = *static_cast<Memory*>(source);
  const std::size_t n = std::min<std::size_t>(toRead, m.bytes.size() - m.at);
  std::memcpy(buf, m.bytes.data() + m.at, n);
  m.at += n;
  return static_cast<u32>(n);
}

std::vector<std::string> Names(const VoiceList& list) {
  std::vector<std::string> out;
  for (u32 i = 0; i < list.count; ++i) out.emplace_back(list.names[i]);
  return out;
}

struct Case {
  const char* what;
  std::string bytes;
  u32 memberSize;
  std::vector<std::string> names;
};

TEST(VoiceListTake, FieldsAreBoundedByCountSizeAndShortReads) {
  const std::string three = advtest::MixBytes({"vo_a01", "vo_b01", "vo_c01"});
  std::vector<std::string> nine;
  for (int i = 0; i < 9; ++i) nine.push_back("n" + std::to_string(i));
  const std::string nineBytes = advtest::MixBytes(nine);
  // The 70-byte case is two whole fields and 6 bytes over, which make no name. Size 33 lies past
  // the start of the second field at byte 32, so that field is still taken; size 64 ends just
  // where the third would start.
  const Case cases[] = {
      {"three members", three, static_cast<u32>(three.size()), {"vo_a01", "vo_b01", "vo_c01"}},
      {"a short last field is no member", three.substr(0, 70), 70, {"vo_a01", "vo_b01"}},
      {"the member size ends the list before the data does", three, 64, {"vo_a01", "vo_b01"}},
      {"a size inside a field still reads that field", three, 33, {"vo_a01", "vo_b01"}},
      {"member size 0", three, 0, {}},
      {"more than eight fields", nineBytes, static_cast<u32>(nineBytes.size()),
       {"n0", "n1", "n2", "n3", "n4", "n5", "n6", "n7"}},
      {"empty file", "", 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Memory m{c.bytes};
    VoiceList list;
    AdvVoiceListTake(MemoryRead, &m, c.memberSize, list);
    EXPECT_EQ(Names(list), c.names);
  }
}

TEST(VoiceListTake, ANameFillingItsFieldIsCutAtByte31) {
  // Adding the char '\0' appends a real zero byte, so the second field is 31 bytes plus its own
  // terminator and the whole is 64 bytes. Only the first name has to lose a byte.
  Memory m{std::string(32, 'A') + std::string(31, '\x82') + '\0'};
  VoiceList list;
  AdvVoiceListTake(MemoryRead, &m, 64, list);
  ASSERT_EQ(list.count, 2u);
  EXPECT_EQ(std::string(list.names[0]), std::string(31, 'A'));
  EXPECT_EQ(list.names[0][31], '\0');
  EXPECT_EQ(std::string(list.names[1]).size(), 31u);
}

TEST(VoiceListLoad, OpensTheListOfTheNameThroughTheFileLayer) {
  advtest::Sandbox box;
  box.writeGameFile("duo.mix", advtest::MixBytes({"vo_a01", "vo_b01"}));
  VoiceList list;
  ASSERT_TRUE(AdvVoiceListLoad("DUO", list));
  EXPECT_EQ(Names(list), (std::vector<std::string>{"vo_a01", "vo_b01"}));
  // The list still holds two names from the load above, so the count of 0 shows that a failed load
  // empties it.
  EXPECT_FALSE(AdvVoiceListLoad("NONE", list));
  EXPECT_EQ(list.count, 0u);
  EXPECT_FALSE(AdvVoiceListLoad(std::string(300, 'x').c_str(), list)) << "a name that cannot be a path";
}

}  // namespace
