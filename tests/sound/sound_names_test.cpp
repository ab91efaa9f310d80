/*
 * Exercises the fixed-size sound-name field from filling to matching: a copy or a terminator must
 * leave a NUL within the field, prefix tests then read it with or without case folding, and
 * neither cutting nor folding may damage a two-byte character.
 */
#include "sound/sound_names.h"

#include <cstring>

#include <gtest/gtest.h>

namespace {

struct PrefixCase {
  const char* prefix;
  const char* name;
  bool fold;
  bool matches;
};

TEST(SoundNames, PrefixMatchesFoldOrExact) {
  const PrefixCase cases[] = {
      {"VOA", "voa_001", true, true},  {"VOA", "voa_001", false, false}, {"SE_A", "SE_A01", false, true},
      {"SE_A", "se_a01", false, false}, {"", "anything", true, true},     {"VOAB", "VOA", true, false},
      // A trail byte is compared exactly even when it looks like a letter.
      {"\x82" "a", "\x82" "A", true, false}, {"\x82" "a", "\x82" "a", true, true},
  };
  for (const PrefixCase& c : cases) {
    char field[kSoundNameSize];
    AdvSoundNameCopy(field, c.prefix);
    EXPECT_EQ(AdvSoundPrefixIs(field, c.name, c.fold), c.matches) << c.prefix << " / " << c.name;
  }
}

TEST(SoundNames, FieldWithoutNulStopsAt31Bytes) {
  char field[kSoundNameSize];
  std::memset(field, 'A', sizeof field);
  AdvSoundNameTerminate(field);
  EXPECT_EQ(AdvSoundNameLength(field), 31u);
  const std::string name(40, 'a');
  EXPECT_TRUE(AdvSoundPrefixIs(field, name.c_str(), true));
}

TEST(SoundNames, CopyCutsBeforeADanglingLeadByte) {
  // The lead byte alone would still fit as byte 31, with its trail byte falling where the NUL
  // goes, so the copy has to drop both and stop at 30.
  std::string src(30, 'x');
  src += "\x82\xA0";  // a two-byte character across the 31-byte limit
  char field[kSoundNameSize];
  AdvSoundNameCopy(field, src.c_str());
  EXPECT_EQ(AdvSoundNameLength(field), 30u);
}

TEST(SoundNames, UpperLeavesTrailBytes) {
  // The literal is split because a hex escape would otherwise swallow the letters a and b as
  // further digits.
  char name[] = "vo_\x82" "a" "b";
  AdvSoundNameUpper(name, sizeof name);
  EXPECT_STREQ(name, "VO_\x82" "a" "B");
}

}  // namespace
