// CP932 <-> UTF-8: the mappings the engine depends on, strictness for paths,
// "?" and U+FFFD substitution at the display and OS-name edges, and the whole
// public conversion tables.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "platform/win32/codepage.h"

namespace {

// Encodes by hand, so the expected strings do not depend on the converter under test. U+8868 takes
// the three-byte branch and gives E8 A1 A8; U+1F600 takes the last one and gives F0 9F 98 80. The
// argument is not checked, so surrogates would be encoded too.
std::string Utf8Of(char32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | (cp >> 6));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (cp >> 18));
    s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return s;
}

// Makes failed comparisons readable, as raw CP932 bytes would garble the log. The loop variable is
// unsigned because a negative char would be widened and print as FFFFFF81 instead of 81.
std::string Hex(const std::string& bytes) {
  std::string out;
  char buf[4];
  for (unsigned char c : bytes) {
    std::snprintf(buf, sizeof buf, "%02X ", c);
    out += buf;
  }
  return out;
}

// Lays out a table code as it stands in a string, high byte first: 0x815F gives 81 5F, while 0x5C
// stays a single byte.
std::string Bytes(unsigned code) {
  std::string s;
  if (code > 0xFF) s += static_cast<char>(code >> 8);
  s += static_cast<char>(code & 0xFF);
  return s;
}

TEST(Codepage, ConverterOpens) { EXPECT_TRUE(win32::CodepageAvailable()); }

// Each row converts both ways: CP932 -> UTF-8 gives `utf8`, and UTF-8 -> CP932
// gives `back` (Windows' choice where one character has several codes).
struct MappingCase {
  // Also used as the test's name suffix, so it has to be unique and made of letters and digits.
  const char* name;
  std::string cp932;
  std::string utf8;
  std::string back;
};

class CodepageMapping : public ::testing::TestWithParam<MappingCase> {};

// The way back starts from the table's `utf8`, not from the first result, so a wrong decode cannot
// hide or cause a wrong encode.
TEST_P(CodepageMapping, ConvertsBothWays) {
  const MappingCase& c = GetParam();
  std::string utf8, cp932;
  ASSERT_TRUE(win32::Cp932ToUtf8(c.cp932, utf8)) << Hex(c.cp932);
  EXPECT_EQ(Hex(utf8), Hex(c.utf8));
  ASSERT_TRUE(win32::Utf8ToCp932(c.utf8, cp932));
  EXPECT_EQ(Hex(cp932), Hex(c.back));
}

// Several rows put 5C or 7C in the second half of a character. In 83 5C 5C the first 5C belongs to
// the kana and the second is a real backslash, which a search byte by byte would confuse. `back`
// differs from `cp932` in the two rows with duplicate codes: 87 90 returns as 81 E0, and EE EF ED
// 40 as FA 40 FA 5C.
INSTANTIATE_TEST_SUITE_P(
    Table, CodepageMapping,
    ::testing::Values(
        MappingCase{"BackslashStaysBackslash", "\x5C", "\\", "\x5C"},
        MappingCase{"TildeStaysTilde", "\x7E", "~", "\x7E"},
        MappingCase{"FullwidthReverseSolidus", "\x81\x5F", Utf8Of(0xFF3C), "\x81\x5F"},
        MappingCase{"FullwidthTilde", "\x81\x60", Utf8Of(0xFF5E), "\x81\x60"},
        MappingCase{"NecDuplicateEncodesToJisRow", "\x87\x90", Utf8Of(0x2252), "\x81\xE0"},
        MappingCase{"JisApproximatelyEqual", "\x81\xE0", Utf8Of(0x2252), "\x81\xE0"},
        MappingCase{"UserDefinedArea", "\xF0\x40", Utf8Of(0xE000), "\xF0\x40"},
        MappingCase{"UserDefinedAreaEnd", "\xF0\x40\xF9\xFC", Utf8Of(0xE000) + Utf8Of(0xE757), "\xF0\x40\xF9\xFC"},
        MappingCase{"TrailByte5CInsideKanji", "\x95\x5C\x8E\xA6", Utf8Of(0x8868) + Utf8Of(0x793A), "\x95\x5C\x8E\xA6"},
        MappingCase{"So5CThenRealBackslash", "\x83\x5C\x5C", Utf8Of(0x30BD) + "\\", "\x83\x5C\x5C"},
        MappingCase{"WindowsPath", "C:\\\x83\x51\x81\x5B\x83\x80\\\x95\x5C.ini",
                    "C:\\" + Utf8Of(0x30B2) + Utf8Of(0x30FC) + Utf8Of(0x30E0) + "\\" + Utf8Of(0x8868) + ".ini",
                    "C:\\\x83\x51\x81\x5B\x83\x80\\\x95\x5C.ini"},
        MappingCase{"TrailByte7C", "\x83\x7C\x7C", Utf8Of(0x30DD) + "|", "\x83\x7C\x7C"},
        MappingCase{"HalfWidthKatakanaAreSingleBytes", "\xB1\xB2\xB3\xDE",
                    Utf8Of(0xFF71) + Utf8Of(0xFF72) + Utf8Of(0xFF73) + Utf8Of(0xFF9E), "\xB1\xB2\xB3\xDE"},
        MappingCase{"SameByteTwoMeanings", "\x81\xA1\xA1", Utf8Of(0x25A0) + Utf8Of(0xFF61), "\x81\xA1\xA1"},
        MappingCase{"NecSelectedIbmEncodesToIbm", "\xEE\xEF\xED\x40", Utf8Of(0x2170) + Utf8Of(0x7E8A),
                    "\xFA\x40\xFA\x5C"},
        MappingCase{"NecRow13", "\x87\x40\x87\x54\x87\x8A", Utf8Of(0x2460) + Utf8Of(0x2160) + Utf8Of(0x3231),
                    "\x87\x40\x87\x54\x87\x8A"}),
    [](const ::testing::TestParamInfo<MappingCase>& param) { return std::string(param.param.name); });

// Paths into the OS: a byte that does not convert is refused, never dropped
// or replaced, so two names cannot collapse into one.
TEST(Codepage, StrictDecodeRefusesBadBytes) {
  const std::pair<const char*, std::string> bad[] = {
      {"lone lead byte at the end", "abc\x95"},
      {"lead byte before a blank", "\x81\x20"},
      {"undefined single byte 80", "a\x80"},
      {"undefined single byte A0", "\xA0"},
      {"undefined single byte FD", "\xFD"},
      {"gap in NEC row 13", "\x87\x5E"},
      {"past the last mapped code", "\xFC\x4C"},
  };
  for (const auto& [what, bytes] : bad) {
    // The marker text shows that a refusal leaves the caller's string as it was, with no
    // half-converted result in it.
    std::string out = "untouched";
    EXPECT_FALSE(win32::Cp932ToUtf8(bytes, out)) << what;
    EXPECT_EQ(out, "untouched") << what;
  }
}

TEST(Codepage, StrictEncodeRefusesWhatCp932Lacks) {
  const std::pair<const char*, std::string> bad[] = {
      {"emoji", Utf8Of(0x1F600)},
      {"invalid UTF-8", "a\xFF"},
      // Best-fit rows of the encoder are not the character: a yen sign would
      // become a path separator, a wave dash a fullwidth tilde.
      {"yen sign best fit", Utf8Of(0x00A5)},
      {"overline best fit", Utf8Of(0x203E)},
      {"wave dash best fit", Utf8Of(0x301C)},
      {"em dash best fit", Utf8Of(0x2014)},
  };
  for (const auto& [what, text] : bad) {
    std::string out = "untouched";
    // A best-fit row counts as a refusal too: U+00A5 must not come back as 5C, although the
    // encoder's table offers that.
    EXPECT_FALSE(win32::Utf8ToCp932(text, out)) << what;
    EXPECT_EQ(out, "untouched") << what;
  }
}

TEST(Codepage, LossyEncodeGivesOneQuestionMarkPerCharacter) {
  // A game folder named with an emoji: the virtual name gets "?" and start-up
  // can refuse it as Windows would.
  EXPECT_EQ(win32::Utf8ToCp932Lossy("game" + Utf8Of(0x1F600) + "x"), "game?x");
  // The emoji is four bytes of UTF-8 but one character, so it gives one "?", and the kanji on both
  // sides keep their two bytes.
  EXPECT_EQ(win32::Utf8ToCp932Lossy(Utf8Of(0x8868) + Utf8Of(0x1F600) + Utf8Of(0x8868)), "\x95\x5C?\x95\x5C");
  EXPECT_EQ(win32::Utf8ToCp932Lossy(Utf8Of(0x00A5) + "a"), "?a") << "never a backslash";
  // C3 announces a second byte and "(" is not one. Just the C3 is replaced; the "(" is read again
  // as a character of its own.
  EXPECT_EQ(win32::Utf8ToCp932Lossy("a\xC3(b"), "a?(b") << "one ? per invalid byte";
  EXPECT_EQ(win32::Utf8ToCp932Lossy("\xED\xA0\x80"), "???") << "a surrogate is three invalid bytes";
  EXPECT_EQ(win32::Utf8ToCp932Lossy("plain"), "plain");
}

TEST(Codepage, LossyDecodeGivesReplacementPerBadByte) {
  const std::string fffd = Utf8Of(0xFFFD);
  // The literal is split because "\x80b" would be read as a single, longer hex escape.
  EXPECT_EQ(win32::Cp932ToUtf8Lossy("a\x80" "b"), "a" + fffd + "b");
  EXPECT_EQ(win32::Cp932ToUtf8Lossy("ok\x95"), "ok" + fffd);
  EXPECT_EQ(win32::Cp932ToUtf8Lossy("\x95\x5C"), Utf8Of(0x8868));
  EXPECT_EQ(win32::Cp932ToUtf8Lossy(""), "");
}

TEST(Codepage, LeadBytesAreTheDbcsRanges) {
  // An int counter, since an unsigned char would wrap from 255 to 0 and the loop would not end.
  for (int c = 0; c < 256; ++c) {
    const bool lead = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    EXPECT_EQ(win32::IsCp932Lead(static_cast<unsigned char>(c)), lead) << c;
  }
}

// ---- the public tables, read where they are kept (never copied here)

std::string TablePath(const char* file) { return std::string(ADV_SHARED_TESTDATA) + "/cp932/" + file; }

// CP932.TXT: byte code -> code point; undefined rows are left out.
bool ReadCp932Txt(std::map<unsigned, char32_t>& out) {
  std::ifstream in(TablePath("CP932.TXT"));
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    unsigned code = 0, cp = 0;
    // Both numbers have to be there: a row with just the byte code makes sscanf return 1 and is
    // skipped. What follows the second number is ignored.
    if (std::sscanf(line.c_str(), "0x%x\t0x%x", &code, &cp) == 2) out[code] = static_cast<char32_t>(cp);
  }
  return !out.empty();
}

// The two maps are not each other's inverse: several codes can decode to one character, and the
// encoding side also holds look-alikes such as U+00A5 to 5C.
struct BestFit {
  std::map<unsigned, char32_t> bytesToUnicode;  // MBTABLE + DBCSTABLEs
  std::map<char32_t, unsigned> unicodeToBytes;  // WCTABLE
};

// Reads the file as sections: a heading sets `section`, and the number rows below are stored by
// that setting. The same two-column row means bytes to character under MBTABLE and DBCSTABLE, but
// character to bytes under WCTABLE.
bool ReadBestFit(BestFit& out) {
  std::ifstream in(TablePath("bestfit932.txt"));
  if (!in) return false;
  std::string line;
  enum { None, Mb, Dbcs, Wc } section = None;
  unsigned lead = 0;
  while (std::getline(in, line)) {
    unsigned a = 0, b = 0;
    if (line.rfind("MBTABLE", 0) == 0) {
      section = Mb;
    } else if (line.rfind("DBCSTABLE", 0) == 0) {
      section = Dbcs;
      const auto at = line.find("LeadByte = 0x");
      // 13 is the length of "LeadByte = 0x", so the parse starts at the hex digits. The value
      // stays in force for the rows that follow until the next DBCSTABLE heading.
      lead = at == std::string::npos ? 0 : static_cast<unsigned>(std::stoul(line.substr(at + 13), nullptr, 16));
    } else if (line.rfind("WCTABLE", 0) == 0) {
      section = Wc;
    } else if (line.rfind("DBCSRANGE", 0) == 0 || line.rfind("ENDCODEPAGE", 0) == 0) {
      // Number pairs after these headings belong to none of the tables; without the reset they
      // would be stored as mappings of the section before.
      section = None;
    } else if (std::sscanf(line.c_str(), "0x%x\t0x%x", &a, &b) == 2) {
      if (section == Mb) out.bytesToUnicode[a] = static_cast<char32_t>(b);
      // The rows of a DBCSTABLE give just the trail byte: under lead 0x81 the row 0x5F becomes
      // code 0x815F.
      if (section == Dbcs) out.bytesToUnicode[(lead << 8) | a] = static_cast<char32_t>(b);
      if (section == Wc) out.unicodeToBytes[static_cast<char32_t>(a)] = b;
    }
  }
  return !out.unicodeToBytes.empty();
}

// 0xE000 to 0xE757 is 1880 characters: ten lead bytes, F0 to F9, with 188 trail bytes each.
bool IsUserDefined(char32_t cp) { return cp >= 0xE000 && cp <= 0xE757; }

TEST(CodepageTables, EveryDefinedCodeDecodesAsMicrosoftsTable) {
  std::map<unsigned, char32_t> table;
  if (!ReadCp932Txt(table)) GTEST_SKIP() << "CP932.TXT not found under " << ADV_SHARED_TESTDATA;
  // A missing table skips the test, but one that was read in part fails it; otherwise the loop
  // would pass on the few rows it got.
  ASSERT_EQ(table.size(), 7915u) << "the table was not read whole";
  int wrong = 0;
  for (const auto& [code, cp] : table) {
    std::string utf8;
    if (!win32::Cp932ToUtf8(Bytes(code), utf8) || utf8 != Utf8Of(cp)) {
      // Details are printed for the first ten mismatches, while `wrong` goes on counting, so a
      // broken converter does not flood the log.
      if (++wrong <= 10) ADD_FAILURE() << "code " << Hex(Bytes(code)) << " -> " << Hex(utf8);
    }
  }
  EXPECT_EQ(wrong, 0);
}

// Every two-byte sequence the table does not define is refused, except the
// user-defined area (which Windows maps to private use) — so no undefined
// name can reach the disk under a made-up spelling.
TEST(CodepageTables, UndefinedDoubleBytesAreRefused) {
  std::map<unsigned, char32_t> table;
  BestFit fit;
  if (!ReadCp932Txt(table) || !ReadBestFit(fit)) GTEST_SKIP() << "tables not found under " << ADV_SHARED_TESTDATA;
  int wrong = 0;
  for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
    if (!win32::IsCp932Lead(static_cast<unsigned char>(lead))) continue;
    for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
      // 7F is not a trail byte in CP932, so these pairs are left out of the sweep.
      if (trail == 0x7F) continue;
      const unsigned code = (lead << 8) | trail;
      if (table.count(code)) continue;
      std::string utf8;
      const bool ok = win32::Cp932ToUtf8(Bytes(code), utf8);
      const auto fitted = fit.bytesToUnicode.find(code);
      // The best-fit file may hold rows that CP932.TXT lacks. They are accepted just where they
      // lead into the user-defined area, with exactly that character; the remaining undefined
      // codes have to be refused.
      const bool userDefined = fitted != fit.bytesToUnicode.end() && IsUserDefined(fitted->second);
      const bool right = userDefined ? (ok && utf8 == Utf8Of(fitted->second)) : !ok;
      if (!right && ++wrong <= 10) ADD_FAILURE() << "code " << Hex(Bytes(code)) << " ok=" << ok << " " << Hex(utf8);
    }
  }
  EXPECT_EQ(wrong, 0);
}

// Encoding picks the code Windows writes (WCTABLE) for every real character,
// and refuses every best-fit row rather than substituting a look-alike.
TEST(CodepageTables, EncodingFollowsWindowsAndRefusesBestFit) {
  std::map<unsigned, char32_t> table;
  BestFit fit;
  if (!ReadCp932Txt(table) || !ReadBestFit(fit)) GTEST_SKIP() << "tables not found under " << ADV_SHARED_TESTDATA;
  ASSERT_EQ(fit.unicodeToBytes.size(), 9486u) << "the WCTABLE was not read whole";
  // The characters that some byte code really decodes to. Duplicate codes fall together here:
  // 0x8790 and 0x81E0 both give U+2252, which is one entry.
  std::map<char32_t, bool> real;
  for (const auto& [code, cp] : table) real[cp] = true;
  int wrong = 0;
  for (const auto& [cp, code] : fit.unicodeToBytes) {
    if (cp == 0) continue;  // a NUL cannot be part of a name
    std::string out;
    const bool ok = win32::Utf8ToCp932(Utf8Of(cp), out);
    const bool mapped = real.count(cp) || IsUserDefined(cp);
    // A character outside `real` and the user-defined area has a row in the WCTABLE merely as a
    // look-alike, so the right answer for it is a refusal. For the others the bytes have to equal
    // the WCTABLE's choice.
    const bool right = mapped ? (ok && out == Bytes(code)) : !ok;
    if (!right && ++wrong <= 10)
      ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(cp) << " ok=" << ok << " got " << Hex(out)
                    << " want " << (mapped ? Hex(Bytes(code)) : std::string("refusal"));
  }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
