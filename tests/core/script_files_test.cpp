// The compiled-script file formats: the word scrambler, the Script.src and
// list-file parsers, the pure fetches and the writers.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "core/scrambler.h"
#include "core/script_files.h"
#include "platform/byte_io.h"

namespace {

using Bytes = std::vector<u8>;

// Keeps the bytes as given, without upper-casing, so it can state expected results independently
// of FileNameFromText and build names such as "name0003" that must not match. Input beyond 32
// bytes is cut.
adv::FileRecord Name(std::string_view s) {
  adv::FileRecord r{};
  std::memcpy(r.data(), s.data(), std::min(s.size(), r.size()));
  return r;
}

// Reads one word at a byte offset, so the tests can check a file's layout without using the
// parsers under test.
u32 U32At(const Bytes& b, std::size_t at) {
  adv::ByteReader r(b);
  r.seek(at);
  return r.u32();
}

// ---- scrambler

TEST(Scrambler, KnownAnswerFreezesCounterAndKeys) {
  // Word 0: 0 ^ K2 ^ K1 = 0x76AC4C66, low byte 0x66 rotated right by 3 -> 0xCC.
  // Word 1: 0x04030201 ^ K2 ^ K1 = 0x72AF4E67, 0x67 rotated right by 4 -> 0x76.
  // The two trailing bytes stay plain.
  const Bytes plain = {0x00, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0xAA, 0xBB};
  // Words are stored low byte first, so the rotated byte is the first of its group: 0x76AC4C66
  // becomes CC 4C AC 76.
  const Bytes scrambled = {0xCC, 0x4C, 0xAC, 0x76, 0x76, 0x4E, 0xAF, 0x72, 0xAA, 0xBB};
  Bytes b = plain;
  AdvDataScramble(b.data(), static_cast<u32>(b.size()));
  EXPECT_EQ(b, scrambled);
  AdvDataDescramble(b.data(), static_cast<u32>(b.size()));
  EXPECT_EQ(b, plain);
}

// All nine words are zero and get the same XOR, so a difference between them can come only from
// the rotation. The low byte 0x66 becomes 0xCC in word 0, rotated by 3, and stays 0x66 in word 1,
// rotated by 4.
TEST(Scrambler, RotationCounterRepeatsEveryEightWords) {
  Bytes b(4 * 9, 0);
  AdvDataScramble(b.data(), static_cast<u32>(b.size()));
  EXPECT_TRUE(std::equal(b.begin(), b.begin() + 4, b.begin() + 32)) << "word 8 rotates like word 0";
  EXPECT_FALSE(std::equal(b.begin(), b.begin() + 4, b.begin() + 4)) << "word 1 rotates by one more";
}

TEST(Scrambler, RoundTripsEveryLengthAndLeavesTheTailPlain) {
  // Covers lengths with no whole word, with one or two, and with tails of 0 to 3 bytes. The last
  // length is a large buffer with a three-byte tail.
  std::vector<u32> lengths = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, (1u << 20) + 3};
  for (u32 len : lengths) {
    Bytes plain(len);
    for (u32 i = 0; i < len; ++i) plain[i] = static_cast<u8>(i * 37 + 11);
    Bytes b = plain;
    AdvDataScramble(b.data(), len);
    // Rounds down to whole words: for length 7 this is 4, and the last three bytes must come
    // through unchanged.
    const u32 whole = len / 4 * 4;
    EXPECT_TRUE(std::equal(b.begin() + whole, b.end(), plain.begin() + whole)) << "tail of length " << len;
    // Below four bytes there is no word to scramble, so the data rightly equals the plain copy.
    if (whole > 0) {
      EXPECT_NE(b, plain) << "length " << len;
    }
    AdvDataDescramble(b.data(), len);
    EXPECT_EQ(b, plain) << "length " << len;
  }
}

// ---- Script.src

Bytes Script(std::string_view magic, u32 entry, u32 codeWords, u32 extraBytes = 0) {
  adv::ByteWriter w;
  w.text(magic);
  w.u32(0xCAFEF00D);
  w.u32(entry);
  for (u32 i = 0; i < codeWords; ++i) w.u32(0x00010016);
  for (u32 i = 0; i < extraBytes; ++i) w.u8(0);
  return w.take();
}

TEST(ScriptSrc, AcceptsAnEntryOnAnyCodeWord) {
  // Three code words give a file of 24 bytes, and these are the offsets of its first, middle and
  // last word.
  for (u32 entry : {12u, 16u, 20u}) {
    Bytes s = Script("Sv20", entry, 3);
    adv::ScriptSrcInfo info;
    EXPECT_EQ(adv::ParseScriptSrc(s, info), nullptr) << "entry " << entry;
    EXPECT_EQ(info.stamp, 0xCAFEF00Du);
    EXPECT_EQ(info.entry, entry);
    EXPECT_EQ(info.codeWords, 3u);
  }
}

TEST(ScriptSrc, RefusesMalformedFiles) {
  // A header without code is 12 bytes, so removing one leaves it incomplete.
  Bytes cut = Script("Sv20", 12, 0);
  cut.pop_back();
  struct Case {
    const char* what;
    Bytes file;
  };
  // With two code words the file is 20 bytes long, so entry 20 is just past the last word.
  // 0xFFFFFFF0 is a multiple of 4, which means the range check has to refuse it and not the
  // alignment check.
  const Case cases[] = {
      {"empty", {}},
      {"shorter than the header", cut},
      {"wrong magic", Script("Sv21", 12, 2)},
      {"no code", Script("Sv20", 12, 0)},
      {"not whole words", Script("Sv20", 12, 2, 2)},
      {"entry inside the header", Script("Sv20", 8, 2)},
      {"entry at the end of the code", Script("Sv20", 20, 2)},
      {"entry far outside", Script("Sv20", 0xFFFFFFF0u, 2)},
      {"entry between words", Script("Sv20", 14, 2)},
  };
  for (const Case& c : cases) {
    adv::ScriptSrcInfo info;
    const char* problem = adv::ParseScriptSrc(c.file, info);
    EXPECT_NE(problem, nullptr) << c.what;
  }
}

// ---- list files

TEST(ListFile, RefusesAFileShorterThanItsHeader) {
  // The list header takes 16 bytes, so 15 is the longest size to refuse. The '$' fill looks like
  // the scrambled mark, yet the bytes must stay unchanged.
  for (std::size_t size : {0u, 1u, 15u}) {
    Bytes b(size, '$');
    adv::ListFileHeader h;
    EXPECT_NE(adv::PrepareListFile(b, h), nullptr) << size;
    EXPECT_EQ(b, Bytes(size, '$')) << "nothing is touched";
  }
}

TEST(ListFile, ScrambledAndPlainCopiesPrepareToTheSameBody) {
  const u32 words[] = {1, 0xFFFFFFFF, 0x12345678, 42, 7};
  Bytes plain = adv::WriteMemDat(words, false);
  Bytes scrambled = adv::WriteMemDat(words, true);
  // A '$' in the first byte is what tells PrepareListFile that the body is scrambled.
  ASSERT_EQ(scrambled[0], '$');
  EXPECT_NE(scrambled, plain);

  adv::ListFileHeader h;
  ASSERT_EQ(adv::PrepareListFile(scrambled, h), nullptr);
  EXPECT_TRUE(h.scrambled);
  EXPECT_EQ(h.count, 5u);
  EXPECT_EQ(scrambled[0], '$') << "the header stays as read";
  // Preparing descrambles the body but leaves the '$' in place. The first byte is evened out here
  // so that the rest can be compared in one step.
  scrambled[0] = plain[0];
  EXPECT_EQ(scrambled, plain);

  Bytes again = plain;
  ASSERT_EQ(adv::PrepareListFile(again, h), nullptr);
  EXPECT_FALSE(h.scrambled);
  EXPECT_EQ(again, plain) << "a plain body is left alone";
}

TEST(ListFile, WritersPutTheCountAtTwelveAndZerosBeforeIt) {
  const u32 offsets[] = {36, 100};
  Bytes point = adv::WritePointDat(offsets, false);
  // A 16-byte header plus two words of 4 bytes.
  ASSERT_EQ(point.size(), 24u);
  EXPECT_EQ(Bytes(point.begin(), point.begin() + 12), Bytes(12, 0));
  EXPECT_EQ(U32At(point, 12), 2u);
  EXPECT_EQ(U32At(point, 16), 100u) << "the last label comes first";
  EXPECT_EQ(U32At(point, 20), 36u) << "label 1 is the last word";
}

TEST(ListFile, CheckFindsDisagreementsWithTheFormat) {
  // The empty name comes first because records are compared as bytes and zeros sort lowest.
  const adv::FileRecord sorted[] = {Name(""), Name("A"), Name("B")};
  const adv::FileRecord unsorted[] = {Name("B"), Name("A")};
  const adv::TextEntry texts[] = {{0, "abc"}, {1, ""}};
  const u32 words[] = {1, 2};
  Bytes fileDat = adv::WriteFileDat(sorted, false);
  Bytes textDat = adv::WriteTextDat(texts, false);
  Bytes memDat = adv::WriteMemDat(words, false);

  // An empty string means the checker found no disagreement. These three files are the bases for
  // the damaged copies below, so they must pass first.
  EXPECT_EQ(adv::CheckListFile(adv::ListKind::kFile, fileDat), "");
  EXPECT_EQ(adv::CheckListFile(adv::ListKind::kText, textDat), "");
  EXPECT_EQ(adv::CheckListFile(adv::ListKind::kMem, memDat), "");

  struct Case {
    const char* what;
    adv::ListKind kind;
    Bytes file;
  };
  // Byte 12 is the low byte of the header count, which is 3 in the intact file.
  Bytes wrongCount = fileDat;
  wrongCount[12] = 9;
  Bytes partial = memDat;
  partial.push_back(0);
  // The second text is empty, so the byte removed is its whole content, the NUL.
  Bytes unterminated = textDat;
  unterminated.pop_back();
  Bytes textCount = textDat;
  textCount[12] = 3;
  // Two bytes after the last entry are too few for another 4-byte text number.
  Bytes cutEntry = textDat;
  cutEntry.insert(cutEntry.end(), {1, 2});
  const Case cases[] = {
      {"header count", adv::ListKind::kFile, wrongCount},
      {"unsorted", adv::ListKind::kFile, adv::WriteFileDat(unsorted, false)},
      {"partial record", adv::ListKind::kMem, partial},
      {"text without NUL", adv::ListKind::kText, unterminated},
      {"text count", adv::ListKind::kText, textCount},
      {"cut-off entry", adv::ListKind::kText, cutEntry},
      {"short file", adv::ListKind::kPoint, Bytes(3, 0)},
  };
  for (const Case& c : cases) EXPECT_NE(adv::CheckListFile(c.kind, c.file), "") << c.what;
}

// ---- labels

TEST(LabelFetch, ReadsLabelsBackwardsFromTheEnd) {
  const u32 offsets[] = {36, 100, 7};
  const Bytes point = adv::WritePointDat(offsets, false);
  struct Case {
    u32 label;
    u32 offset;
    bool problem;
  };
  // The word for a label lies label * 4 bytes before the end. For 0x40000001 that product wraps to
  // 4 in 32 bits, which would pass for label 1, so the number has to be checked before it is
  // multiplied.
  const Case cases[] = {
      {0, 0, false},  {1, 36, false},  {2, 100, false},         {3, 7, false},
      {4, 0, true},   {1000, 0, true}, {0x40000001u, 0, true},  {0xFFFFFFFFu, 0, true},
  };
  for (const Case& c : cases) {
    adv::LabelOffset r = adv::ScriptLabelOffset(point, c.label);
    EXPECT_EQ(r.offset, c.offset) << "label " << c.label;
    EXPECT_EQ(r.problem != nullptr, c.problem) << "label " << c.label;
  }
  EXPECT_EQ(U32At(point, point.size() - 4), 36u) << "label 1 is the last word of the file";
}

TEST(LabelFetch, APointDatWithoutLabelsNamesNothing) {
  // An empty file, one shorter than the header and one with a header alone. Label 0 means no label
  // and is no problem even here, while label 1 is.
  for (const Bytes& point : {Bytes{}, Bytes(10, 0), adv::WritePointDat({}, false)}) {
    EXPECT_EQ(adv::ScriptLabelOffset(point, 0).problem, nullptr);
    adv::LabelOffset r = adv::ScriptLabelOffset(point, 1);
    EXPECT_EQ(r.offset, 0u);
    EXPECT_NE(r.problem, nullptr) << "size " << point.size();
  }
}

// ---- texts

// Text.dat: {0, "abc"} at 16, {1, "日本"} at 24, then {2, "xy"} with no NUL
// at 33, ending the file at 39.
Bytes SampleTextDat() {
  const adv::TextEntry texts[] = {{0, "abc"}, {1, "\x93\xFA\x96\x7B"}};
  // The writer ends its texts with a NUL, so the unterminated third entry is appended by hand. The
  // header count stays at 2, and the fetches at 33 below still succeed because they go by the file
  // size.
  Bytes b = adv::WriteTextDat(texts, false);
  adv::ByteWriter w;
  w.bytes(b);
  w.u32(2);
  w.text("xy");
  return w.take();
}

TEST(TextFetch, FillsTextArgsSafely) {
  const Bytes t = SampleTextDat();
  ASSERT_EQ(t.size(), 39u);
  struct Case {
    const char* what;
    u32 value;
    std::size_t destSize;
    Bytes expected;  // the rest of the destination is zero
    bool problem;
  };
  // A destination of 6 bytes holds the number, one character and the NUL. From offset 37 just "xy"
  // is left, and it falls into the number field without being reported. Register and scratch
  // values are a problem for this fetch, which is given the Text.dat bytes and no string
  // registers.
  const Case cases[] = {
      {"none", adv::kValueNone, 12, {}, false},
      {"first entry", 16, 12, {0, 0, 0, 0, 'a', 'b', 'c'}, false},
      {"double-byte entry", 24, 12, {1, 0, 0, 0, 0x93, 0xFA, 0x96, 0x7B}, false},
      {"cut by the destination, still terminated", 16, 6, {0, 0, 0, 0, 'a'}, false},
      {"entry that ends with the file", 33, 12, {2, 0, 0, 0, 'x', 'y'}, false},
      {"offset in the last bytes", 37, 12, {'x', 'y'}, false},
      {"offset at the end", 39, 12, {}, true},
      {"offset past the end", 0x0FFFFFFEu, 12, {}, true},
      {"offset in the header", 4, 12, {}, true},
      {"string register", 0x10000003u, 12, {}, true},
      {"scratch string", adv::kValueScratch, 12, {}, true},
  };
  for (const Case& c : cases) {
    // Filled with 0xEE so that the zeros expected below must come from the fetch, including in the
    // cases it refuses.
    Bytes dest(c.destSize, 0xEE);
    const char* problem = adv::ScriptTextAt(t, c.value, dest);
    Bytes expected = c.expected;
    expected.resize(c.destSize, 0);
    EXPECT_EQ(dest, expected) << c.what;
    EXPECT_EQ(problem != nullptr, c.problem) << c.what;
  }
}

TEST(TextFetch, ViewsAnEntryWithoutCopying) {
  const Bytes t = SampleTextDat();
  adv::TextView v;
  ASSERT_TRUE(adv::ScriptTextView(t, 24, v));
  EXPECT_EQ(v.textNo, 1u);
  EXPECT_EQ(v.text, "\x93\xFA\x96\x7B");
  EXPECT_TRUE(v.terminated);
  ASSERT_TRUE(adv::ScriptTextView(t, 33, v));
  EXPECT_EQ(v.text, "xy");
  EXPECT_FALSE(v.terminated);
  // Offset 36 leaves 3 bytes. The view needs the full 4-byte number, whereas ScriptTextAt accepts
  // such an offset and copies what is there.
  EXPECT_FALSE(adv::ScriptTextView(t, 36, v)) << "no room for the text number";
  EXPECT_FALSE(adv::ScriptTextView(t, 8, v));
}

// ---- file names

TEST(FileNames, UpperCasesAsciiButNeverTheSecondByte) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Bytes are handled from left to right: one that starts a double-byte character is copied
  // together with its successor, so the 0x61 after 0x82 stays while the x after it becomes X. The
  // text ends at its first NUL, so "ab" is all that counts of the five bytes given.
  const Case cases[] = {
      {"bg01", "BG01"},
      {"bg_\x82\x61x", "BG_\x82\x61X"},  // 0x61 is the trail byte of a double-byte character
      {"\xB1z", "\xB1z"},                // a half-width katakana byte skips the next one too
      {"a\x82", "A\x82"},                // a lead byte at the end
      {"http://h/x", "http://h/x"},
      {"httpFoo", "httpFoo"},
      {"HTTP://h", "HTTP://H"},  // only lower-case "http" is left as it is
      {std::string("ab\0cd", 5), "AB"},
      {"", ""},
      {std::string(31, 'q'), std::string(31, 'Q')},
  };
  for (const Case& c : cases) {
    adv::FileRecord r;
    // The fill shows that the bytes after the name are cleared as well, since whole records are
    // compared.
    r.fill(0xEE);
    ASSERT_TRUE(adv::FileNameFromText(c.in, r)) << c.in;
    EXPECT_EQ(r, Name(c.out)) << c.in;
  }
}

TEST(FileNames, RefusesNamesThatDoNotFit) {
  adv::FileRecord r;
  r.fill(0xEE);
  EXPECT_FALSE(adv::FileNameFromText(std::string(32, 'a'), r));
  // A refused name leaves an empty record, not the old content or a cut-off name.
  EXPECT_EQ(r, adv::FileRecord{});
}

TEST(FileNames, RecordFetchStaysInsideFileDat) {
  const adv::FileRecord records[] = {Name(""), Name("BG01"), Name("SE")};
  const Bytes f = adv::WriteFileDat(records, false);
  struct Case {
    u32 value;
    adv::FileRecord expected;
    bool problem;
  };
  // Records 0 to 2 exist, so 3 is the first index refused. None and the scratch value give an
  // empty record without a problem, while a string register is reported because this fetch sees
  // File.dat alone.
  const Case cases[] = {
      {0, Name(""), false},
      {1, Name("BG01"), false},
      {2, Name("SE"), false},
      {3, {}, true},
      {0x0FFFFFFEu, {}, true},
      {adv::kValueNone, {}, false},
      {adv::kValueScratch, {}, false},
      {0x10000001u, {}, true},
  };
  for (const Case& c : cases) {
    adv::FileRecord r;
    r.fill(0xEE);
    const char* problem = adv::ScriptFileRecord(f, c.value, r);
    EXPECT_EQ(r, c.expected) << c.value;
    EXPECT_EQ(problem != nullptr, c.problem) << c.value;
  }
}

TEST(FileListFind, AnEmptyFileDatFindsNothing) {
  const adv::FileRecord probe = Name("A");
  EXPECT_EQ(AdvFileListFind(adv::WriteFileDat({}, false), probe), -1);
  // Five bytes do not even hold the header, so the record count must not be worked out by
  // subtracting 16 from the size.
  EXPECT_EQ(AdvFileListFind(Bytes(5, 0), probe), -1) << "shorter than its header";
  EXPECT_EQ(AdvFileListFind(Bytes(), probe), -1);
}

TEST(FileListFind, FindsEveryNameOfALongSortedList) {
  std::vector<adv::FileRecord> records;
  for (int i = 0; i < 1000; ++i) {
    char buf[32];
    // Four digits with leading zeros keep byte order equal to numeric order, so the list is sorted
    // as built. Steps of 3 leave gaps for names that must be missed.
    std::snprintf(buf, sizeof buf, "NAME%04d", i * 3);
    records.push_back(Name(buf));
  }
  // Bytes of 0x80 and more sort after ASCII: the comparison is unsigned.
  records.push_back(Name("\x82\x60"));
  // Follows 0x82 in unsigned order, so the list stays sorted and this is its last record.
  records.push_back(Name("\xE0\x40X"));
  const Bytes f = adv::WriteFileDat(records, false);
  for (std::size_t i = 0; i < records.size(); ++i) EXPECT_EQ(AdvFileListFind(f, records[i]), static_cast<i32>(i));
  u8 raw[32] = {'N', 'A', 'M', 'E', '0', '0', '0', '3'};
  EXPECT_EQ(AdvFileListFind(f, raw), 1) << "a plain 32-byte array";

  adv::FileRecord afterNul = Name("NAME0003");
  // The name still reads NAME0003 up to its NUL, but the search compares all 32 bytes, so a stray
  // byte behind the NUL makes it a different name.
  afterNul[20] = 'X';
  // Covers a gap between two names, a longer and a shorter form of existing ones, a different
  // case, and names that would sort before the first record or between the ASCII and the
  // double-byte ones.
  const adv::FileRecord misses[] = {Name("NAME0004"), Name("NAME00030"), Name("NAME000"), Name("name0003"),
                                    afterNul,         Name("\x82"),      Name(""),        Name("ZZZ")};
  for (const adv::FileRecord& m : misses) EXPECT_EQ(AdvFileListFind(f, m), -1);
}

TEST(FileListFind, SearchesByTheFileSizeNotTheHeaderCount) {
  const adv::FileRecord records[] = {Name("A"), Name("B"), Name("C")};
  Bytes f = adv::WriteFileDat(records, false);
  // The header now claims one record where three exist, and C at index 2 must still be found.
  f[12] = 1;  // the count only sizes flag arrays
  EXPECT_EQ(AdvFileListFind(f, Name("C")), 2);
  // Removes one byte of C, which leaves two whole records. B is now the last that can be found.
  f.resize(f.size() - 1);  // a partial last record is not searched
  EXPECT_EQ(AdvFileListFind(f, Name("C")), -1);
  EXPECT_EQ(AdvFileListFind(f, Name("B")), 1);
}

// ---- Mem.dat

TEST(MemDat, ReadsWordsAfterTheHeaderOnly) {
  const u32 words[] = {5, 0xFFFFFFFFu};
  const Bytes m = adv::WriteMemDat(words, false);
  // Starts at a value that is neither of the stored words nor 0, so the checks show that w is
  // written by a successful read and also reset to 0 by a failed one.
  u32 w = 1;
  EXPECT_TRUE(adv::MemDatWord(m, 0, w));
  EXPECT_EQ(w, 5u);
  EXPECT_TRUE(adv::MemDatWord(m, 1, w));
  EXPECT_EQ(w, 0xFFFFFFFFu);
  EXPECT_FALSE(adv::MemDatWord(m, 2, w));
  EXPECT_EQ(w, 0u);
  // Eight bytes are less than the header, so even word 0 is refused and the count is 0.
  EXPECT_FALSE(adv::MemDatWord(Bytes(8, 1), 0, w));
  EXPECT_EQ(adv::MemDatWordCount(Bytes(8, 1)), 0u);
}

}  // namespace
