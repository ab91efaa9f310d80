// Fuzzes the ".mix" voice-list reader: the first two bytes give the member
// size the archive reports (which need not match the bytes there are), the
// rest is the member's content.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "fuzz_support.h"
#include "sound/sound_names.h"
#include "sound/voice_list.h"

namespace {

struct Source {
  std::span<const std::uint8_t> rest;
};

u32 Read(void* source, void* buf, u32 toRead) noexcept {
  auto& s = *static_cast<Source*>(source);
  const std::size_t n = std::min<std::size_t>(toRead, s.rest.size());
  std::memcpy(buf, s.rest.data(), n);
  s.rest = s.rest.subspan(n);
  return static_cast<u32>(n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> in(data, size);
  const auto head = adv_fuzz::Take(in, 2);
  const u32 memberSize = head.size() == 2 ? u32{head[0]} | u32{head[1]} << 8 : 0;
  Source source{in};
  VoiceList list;
  AdvVoiceListTake(Read, &source, memberSize, list);
  adv_fuzz::Check(list.count <= kVoiceListMembers);
  adv_fuzz::Check(list.count * kVoiceListFieldBytes <= std::min<std::size_t>(in.size(), memberSize + 31u));
  for (u32 i = 0; i < list.count; ++i) {
    char* name = list.names[i];
    adv_fuzz::Check(name[kSoundNameSize - 1] == '\0');
    // What playing a member does with its name must stay inside the field.
    AdvSoundNameUpper(name, kSoundNameSize);
    char key[kSoundNameSize];
    AdvSoundNameCopy(key, name);
    adv_fuzz::Check(AdvSoundPrefixIs(key, name, true));
  }
  return 0;
}
