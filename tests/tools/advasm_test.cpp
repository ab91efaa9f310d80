// advasm: sources assembled in-process to the exact bytes of the five files,
// its errors with line numbers, scrambled output, and the command line.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "advasm/assembler.h"
#include "advasm/command_reference.h"
#include "core/command_catalogue.h"
#include "core/scrambler.h"
#include "core/script_files.h"
#include "platform/byte_io.h"
#include "support/sandbox.h"

namespace {

using Bytes = std::vector<u8>;
using Words = std::vector<u32>;

// Most tests assemble through this helper, always under the file name "t.adv". The errors are
// joined into the failure message so a broken source explains itself. A function that returns a
// value cannot use ASSERT, so after a failed assembly the test goes on with whatever `out` holds.
advasm::Output Assemble(const std::string& source, advasm::Options options = {}) {
  advasm::Output out;
  std::vector<advasm::Diagnostic> errors;
  bool ok = advasm::Assemble(source, "t.adv", options, out, errors);
  std::string all;
  for (const auto& e : errors) all += e.text() + "\n";
  EXPECT_TRUE(ok) << all;
  return out;
}

// The counterpart of Assemble for sources that must fail. It hands the diagnostics back unchecked,
// so callers test that the list is not empty before they index it.
std::vector<advasm::Diagnostic> Errors(const std::string& source) {
  advasm::Output out;
  std::vector<advasm::Diagnostic> errors;
  EXPECT_FALSE(advasm::Assemble(source, "t.adv", {}, out, errors)) << source;
  EXPECT_TRUE(out.scriptSrc.empty()) << "no output on error";
  return errors;
}

// Packs each word as four bytes, lowest first: 12 becomes 0C 00 00 00.
Bytes LittleEndian(std::initializer_list<u32> words) {
  adv::ByteWriter w;
  for (u32 x : words) w.u32(x);
  return w.take();
}

// Takes `a` by value, so the caller's bytes stay as they were and calls can be nested.
Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A plain list file opens with twelve zero bytes and the entry count, 16 bytes in all. That is why
// the first text entry in these tests has offset 16.
Bytes Header(u32 count) { return LittleEndian({0, 0, 0, count}); }

// The code words of a Script.src.
Words Code(const Bytes& script) {
  Words w;
  adv::ByteReader r(script);
  // Skips the four signature bytes, the stamp and the entry position. What is left is read as
  // whole words; a tail of fewer than four bytes would be dropped.
  r.skip(12);
  while (r.remaining() >= 4) w.push_back(r.u32());
  return w;
}

// For tests that care only about the encoding; the stamp and the four list files are ignored.
Words CodeOf(const std::string& source) { return Code(Assemble(source).scriptSrc); }

// ---- the five files, byte for byte

TEST(AdvasmOutput, FirstFixtureComesOutByteForByte) {
  advasm::Options options;
  // A fixed stamp lets the whole Script.src be written out below; without one it would depend on
  // the content.
  options.stamp = 0x12345678;
  const advasm::Output out = Assemble(
      "; gosub and ret around one add\n"
      "    mov r0, 5\n"
      "    mov sys[r0], 1234\n"
      "    gosub L1\n"
      "    end\n"
      "L1: add user[r1], 1\n"
      "    ret\n",
      options);
  // After the signature come the stamp and the entry position, 12, which is the first byte after
  // this header. The top hex digit of an operand tells its kind: 4 for a register, 2 for sys, 1
  // for user. The gosub holds the label's number, not its address. Thirteen code words make 52
  // bytes, and with the 12 of the header 64.
  const Bytes script = Concat(Bytes{'S', 'v', '2', '0'},
                              LittleEndian({0x12345678, 12,                                  //
                                            0x00010001, 0x40000000, 0x00000005,              // mov r0, 5
                                            0x00010001, 0x20000000, 0x000004D2,              // mov sys[r0], 1234
                                            0x0001000B, 0x00000001,                          // gosub L1
                                            0x00010015,                                      // end
                                            0x00010002, 0x10000001, 0x00000001,              // L1: add user[r1], 1
                                            0x00010018}));                                   // ret
  ASSERT_EQ(script.size(), 64u);
  EXPECT_EQ(out.scriptSrc, script);
  // L1 follows nine words of code, so Point.dat holds 9 * 4 = 36, counted from the start of the
  // code and not of the file.
  EXPECT_EQ(out.pointDat, Concat(Header(1), LittleEndian({36})));
  EXPECT_EQ(out.fileDat, Header(0)) << "no file names, no records";
  EXPECT_EQ(out.textDat, Header(0));
  EXPECT_EQ(out.memDat, Header(0));
  EXPECT_EQ(out.labelNumbers.at("L1"), 1u);
  // The same place counted from the start of the file: 12 + 36 = 48.
  EXPECT_EQ(out.labelPositions.at("L1"), 48u);
}

TEST(AdvasmOutput, EncodesEveryOperandKind) {
  struct Case {
    const char* source;
    Words words;
  };
  // Digits 1 to 9 at the top of a word mark operand kinds, so immediates run from -0x60000000
  // (0xA0000000) up to 0x0FFFFFFF. An indexed operand keeps its offset in the twelve bits above
  // the low half: mem[r4 + 4095] is 6, FFF, 0004, and temp[r2 + ebp + 3] is 5, 003, 0002. `not`
  // and `neg` take a bare register number, while `pop` takes a full operand, 0x40000002 for r2.
  // `.word` puts its values into the code unchanged.
  const Case cases[] = {
      {"mov r0, -1", {0x00010001, 0x40000000, 0xFFFFFFFF}},
      {"mov r1, -0x60000000", {0x00010001, 0x40000001, 0xA0000000}},
      {"mov r254, 0x0FFFFFFF", {0x00010001, 0x400000FE, 0x0FFFFFFF}},
      {"mov user[r2], sys[r3]", {0x00010001, 0x10000002, 0x20000003}},
      {"mov temp[r1], temp[r2 + ebp + 3]", {0x00010001, 0x50000001, 0x50030002}},
      {"mov stack[63], local[511]", {0x00010001, 0x3000003F, 0x800001FF}},
      {"mov ebp, mem[r4]", {0x00010001, 0x90000000, 0x60000004}},
      {"mov r1, mem[r4 + 4095]", {0x00010001, 0x40000001, 0x6FFF0004}},
      {"mov r1, mem[r4 + mem[7]]", {0x00010001, 0x40000001, 0x70070004}},
      {"mod r1, 2", {0x0001001A, 0x40000001, 2}},
      {"shl r1, 2", {0x0001001B, 0x40000001, 2}},
      {"sar r1, 2", {0x0001001C, 0x40000001, 2}},
      {"land r1, r2", {0x00010013, 0x40000001, 0x40000002}},
      {"lor r1, r2", {0x00010012, 0x40000001, 0x40000002}},
      {"not r7", {0x00010014, 7}},
      {"neg r254", {0x0001001D, 254}},
      {"push 3", {0x0001001F, 3}},
      {"pop r2", {0x0001001E, 0x40000002}},
      {"enter 2", {0x00010020, 2}},
      {"leave 2", {0x00010021, 2}},
      {"jmp r5", {0x00010009, 0x40000005}},
      {"nop", {0x00010016}},
      {"run_reset", {0x00010019}},
      {".word 0x00180000, -1", {0x00180000, 0xFFFFFFFF}},
  };
  // The whole code is compared, so a stray extra word fails the case too. The source is printed to
  // tell which row broke.
  for (const Case& c : cases) EXPECT_EQ(CodeOf(c.source), c.words) << c.source;
}

TEST(AdvasmOutput, LabelsAreNumberedInOrderOfDefinition) {
  // `later` is used before `first` is defined, yet it gets number 2, because only definitions
  // count. `also` names the same place and still gets a number of its own, 3.
  const advasm::Output out = Assemble(
      "    jz later, r1\n"  // a forward reference
      "first:\n"
      "    jmp first\n"
      "later: also:\n"
      "    gosub also\n"
      "    end\n");
  // The jz takes three words and the jmp two, so `first` lies 12 bytes into the code and the other
  // two labels 20.
  EXPECT_EQ(Code(out.scriptSrc),
            (Words{0x0001000A, 2, 0x40000001, 0x00010009, 1, 0x0001000B, 3, 0x00010015}));
  // Label n at size - 4n: the body holds label 3 first.
  EXPECT_EQ(out.pointDat, Concat(Header(3), LittleEndian({20, 20, 12})));
}

TEST(AdvasmOutput, CommandsPushTheirArgumentsLastFirst) {
  struct Case {
    const char* source;
    Words words;
  };
  // Each argument becomes a push (0x0001001F and the operand), the last one first, so the first
  // argument is pushed last. Then come 0x00010017, the command's word and the bare number of the
  // result register, 0 when none is named. `call push` picks the command where plain `push` would
  // be the opcode. `.result r9` changes the register for later commands that name none, but `r1 =`
  // still overrides it. A label passed as an argument becomes its number.
  const Case cases[] = {
      {"text r1, 2, 3, user[r4]",
       {0x0001001F, 0x10000004, 0x0001001F, 3, 0x0001001F, 2, 0x0001001F, 0x40000001,  //
        0x00010017, 0x00020002, 0}},
      {"r3 = get_tick", {0x00010017, 0x00120079, 3}},
      {"r9 = random 1, 6", {0x0001001F, 6, 0x0001001F, 1, 0x00010017, 0x00140000, 9}},
      {"call push", {0x00010017, 0x00090015, 0}},
      {"r1 = mul 20000, 5000", {0x0001001F, 5000, 0x0001001F, 20000, 0x00010017, 0x0014000A, 1}},
      {"r2 = call div r1, 3", {0x0001001F, 3, 0x0001001F, 0x40000001, 0x00010017, 0x0014000B, 2}},
      {"call 0x00030000", {0x00010017, 0x00030000, 0}},
      {".result r9\nget_tick\nr1 = get_tick", {0x00010017, 0x00120079, 9, 0x00010017, 0x00120079, 1}},
      {"lbl: create_thread lbl", {0x0001001F, 1, 0x00010017, 0x00150000, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(CodeOf(c.source), c.words) << c.source;
}

TEST(AdvasmOutput, TextLiteralsBecomeTextDatEntries) {
  const advasm::Output out = Assemble(
      "set_window_title \"a\"\n"
      "set_window_title \"日本\"\n"
      "set_window_title \"a\"\n"
      "set_window_title \"\\x82\\xA0\\n\"\n");
  // Each literal is its own entry, numbered in source order; the value is its offset.
  const Bytes expected = Concat(Header(4), Bytes{0, 0, 0, 0, 'a', 0,                    // 16
                                                 1, 0, 0, 0, 0x93, 0xFA, 0x96, 0x7B, 0,  // 22
                                                 2, 0, 0, 0, 'a', 0,                     // 31
                                                 3, 0, 0, 0, 0x82, 0xA0, '\n', 0});      // 37
  EXPECT_EQ(out.textDat, expected);
  const Words code = Code(out.scriptSrc);
  // Each line makes five words: push, offset, call, command and result register. The offsets are
  // therefore at 1, 6, 11 and 16.
  ASSERT_EQ(code.size(), 20u);
  EXPECT_EQ(code[1], 16u);
  EXPECT_EQ(code[6], 22u);
  EXPECT_EQ(code[11], 31u);
  EXPECT_EQ(code[16], 37u);
}

TEST(AdvasmOutput, FileNamesAreUpperCasedSortedAndShared) {
  // "bg01" and "BG01" must end up as one record, while the web address keeps its small letters. In
  // the last name 0x61 is the second byte of a two-byte character and must survive, although it
  // looks like 'a'; only the real 'a' after it turns into 'A'.
  const advasm::Output out = Assemble(
      "push @\"bg02\"\n"
      "push @\"BG01\"\n"
      "push @\"bg01\"\n"
      "push @\"http://h/X\"\n"
      "push @\"\"\n"
      "push @\"\\x82\\x61a\"\n");
  // A record is always 32 bytes, padded with zeros, so a name of up to 31 bytes keeps a zero at
  // its end.
  auto record = [](std::string_view s) {
    Bytes r(32, 0);
    std::copy(s.begin(), s.end(), r.begin());
    return r;
  };
  Bytes expected = Header(5);
  // The order is by unsigned byte value: 0x82 comes after 'h'. With signed characters it would
  // sort first.
  for (const char* name : {"", "BG01", "BG02", "http://h/X", "\x82\x61\x41"}) expected = Concat(expected, record(name));
  EXPECT_EQ(out.fileDat, expected);
  // The pushes hold record numbers in source order: BG02 is 2, both spellings of BG01 are 1, the
  // address is 3 and the empty name 0.
  EXPECT_EQ(Code(out.scriptSrc),
            (Words{0x0001001F, 2, 0x0001001F, 1, 0x0001001F, 1, 0x0001001F, 3, 0x0001001F, 0, 0x0001001F, 4}));
}

TEST(AdvasmOutput, DataWordsAndNamesGoToMemDat) {
  // `table` is used before it is defined, so data names must resolve forward as labels do.
  const advasm::Output out = Assemble(
      "start: mov r0, mem[r1 + table + 2]\n"
      "    mov r2, table\n"
      "    end\n"
      "data 7\n"
      "data table = 1, -1, 0xFFFFFFFF, start, \"x\", @\"f\"\n");
  // `table` starts at word 1, after the lone 7. In a data list a label gives its number, a text
  // its offset in Text.dat (16 for the first) and a file name its record number, which is 1 here
  // even though the source names no other file.
  EXPECT_EQ(out.memDat, Concat(Header(7), LittleEndian({7, 1, 0xFFFFFFFF, 0xFFFFFFFF, 1, 16, 1})));
  // The index adds up when assembled: table (1) + 2 = 3, giving 0x60030001. Used by itself,
  // `table` is the plain immediate 1.
  EXPECT_EQ(Code(out.scriptSrc), (Words{0x00010001, 0x40000000, 0x60030001, 0x00010001, 0x40000002, 1, 0x00010015}));
}

TEST(AdvasmOutput, EntryAndStamp) {
  const std::string source = ".stamp 0xABCD\n.entry go\n  end\ngo: nop\n";
  advasm::Output out = Assemble(source);
  // Bytes 4 to 7 are the stamp and 8 to 11 the entry position. `go` follows the single word of
  // `end`, so it lies at 12 + 4 = 16.
  EXPECT_EQ(Bytes(out.scriptSrc.begin() + 4, out.scriptSrc.begin() + 12), LittleEndian({0xABCD, 16}));

  advasm::Options options;
  options.stamp = 7;
  out = Assemble(source, options);
  EXPECT_EQ(Bytes(out.scriptSrc.begin() + 4, out.scriptSrc.begin() + 8), LittleEndian({7})) << "the option wins";
}

TEST(AdvasmOutput, DefaultStampFollowsTheContent) {
  // `again` differs from `a` by a comment alone, so the two files must be equal in every byte,
  // stamp included. `b` changes the code. `c` keeps the code of `a` and adds only a data word, so
  // a different stamp there can come only from the lists.
  const Bytes a = Assemble("mov r0, 1\nend\n").scriptSrc;
  const Bytes again = Assemble("mov r0, 1 ; the same code\nend\n").scriptSrc;
  const Bytes b = Assemble("mov r0, 2\nend\n").scriptSrc;
  const Bytes c = Assemble("mov r0, 1\nend\ndata 5\n").scriptSrc;
  EXPECT_EQ(a, again);
  EXPECT_NE(Bytes(a.begin() + 4, a.begin() + 8), Bytes(b.begin() + 4, b.begin() + 8));
  EXPECT_NE(Bytes(a.begin() + 4, a.begin() + 8), Bytes(c.begin() + 4, c.begin() + 8)) << "lists count too";
}

TEST(AdvasmOutput, ScrambledListsDescrambleToThePlainOnes) {
  // The source fills all four lists: a file name, two texts, data words and one label. An empty
  // list would have no body to scramble, and the size check below would stop the test.
  const std::string source =
      "L: text @\"voice01\", \"名前\", \"本文です\", 0\n"
      "   jmp L\n"
      "data 1, 2, 3, 0x12345678, 5\n";
  const advasm::Output plain = Assemble(source);
  advasm::Options options;
  options.scramble = true;
  const advasm::Output scrambled = Assemble(source, options);
  // No stamp is given, so equality here also shows that the default one does not depend on the
  // scramble option.
  EXPECT_EQ(scrambled.scriptSrc, plain.scriptSrc) << "Script.src is never scrambled, the stamp is the same";
  // Pointers to members let one loop pick the same list from both outputs.
  const Bytes advasm::Output::*lists[] = {&advasm::Output::fileDat, &advasm::Output::textDat,
                                          &advasm::Output::memDat, &advasm::Output::pointDat};
  for (auto member : lists) {
    // A copy, because PrepareListFile works on the bytes in place.
    Bytes s = scrambled.*member;
    const Bytes& p = plain.*member;
    ASSERT_GT(p.size(), 16u);
    EXPECT_EQ(s[0], '$');
    // Only the first byte of the header changes; the rest, with the entry count at 12 to 15, stays
    // readable in a scrambled file.
    EXPECT_EQ(Bytes(s.begin() + 1, s.begin() + 16), Bytes(p.begin() + 1, p.begin() + 16));
    EXPECT_NE(s, p);
    adv::ListFileHeader h;
    // A null return means success. The marker in the first byte is then set back by hand, so the
    // comparison can cover the whole file.
    ASSERT_EQ(adv::PrepareListFile(s, h), nullptr);
    s[0] = p[0];
    EXPECT_EQ(s, p);
  }
}

TEST(AdvasmOutput, TheReadmeExampleAssembles) {
  // Climbs from tests/tools/advasm_test.cpp over tools and tests to the project root. The source
  // tree must still be where it was at compile time.
  const std::filesystem::path readme =
      std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "tools/advasm/README.md";
  std::ifstream in(readme);
  ASSERT_TRUE(in) << readme;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t heading = text.find("## Example");
  ASSERT_NE(heading, std::string::npos);
  // The example has to be the first block under the heading, with no language name after its
  // opening backticks: the search wants a line end right there, and the 4 steps over the three
  // backticks and that line end.
  const std::size_t start = text.find("```\n", heading) + 4;
  const std::size_t end = text.find("```", start);
  const advasm::Output out = Assemble(text.substr(start, end - start));
  EXPECT_FALSE(out.scriptSrc.empty());
}

// ---- errors

TEST(AdvasmErrors, EachIsReportedAtItsLine) {
  struct Case {
    const char* bad;  // assembled as line 3, after two good lines
    const char* message;
  };
  // Several rows sit just past a limit: 0x10000000 and -0x60000001 are one beyond the immediates,
  // stack[64] and local[512] one beyond the last slot, and 4096 needs a thirteenth bit. temp[r1 +
  // ebp] is refused without an offset; plain temp[r1] is the form that has zeros there. The long
  // file name has 34 characters, more than a 32-byte record can hold with its closing zero.
  const Case cases[] = {
      {"foo 1", "unknown instruction or command 'foo'"},
      {"text_shwo 1", "did you mean 'text_show'"},
      {"call nothing", "unknown command 'nothing'"},
      {"text 1, 2", "'text' takes 4 arguments (voice, name, body, time), not 2"},
      {"sp_set @\"bg\", 0, 10", "'sp_set' takes 4 arguments (picture, layer, x, y), not 3"},
      {"text_hide", "'text_hide' takes 1 argument (wait), not 0"},
      {"get_tick 1", "'get_tick' takes 0 arguments, not 1"},
      {"jmp nowhere", "undefined label 'nowhere'"},
      {"ok:", "'ok' is already defined at line 1"},
      {"user: nop", "reserved word"},
      {"mov r0, 0x10000000", "does not fit an immediate"},
      {"mov r0, -0x60000001", "does not fit an immediate"},
      {"mov r0, 0x100000000", "does not fit 32 bits"},
      {"mov r255, 1", "register 'r255' does not exist"},
      {"mov 1, r0", "destination of 'mov' cannot be an immediate"},
      {"pop 4", "destination of 'pop' cannot be an immediate"},
      {"mov r0, user[5]", "expected a register"},
      {"mov r0, temp[r1 + ebp]", "needs an offset"},
      {"mov r0, stack[64]", "out of range"},
      {"mov r0, local[512]", "out of range"},
      {"mov r0, mem[r1 + 4096]", "does not fit (0..4095)"},
      {"mov r0, mem[r1 + ok]", "'ok' is a label, not a data name"},
      {"mov r0", "expected ','"},
      {"mov r0, 1, 2", "at the end of the line"},
      {"end 1", "at the end of the line"},
      {"not 5", "expected a register"},
      {"r1 = mov r0, 1", "'mov' is an opcode and gives no result"},
      {"set_window_title \"\xF0\x9F\x98\x80\"", "CP932 cannot spell"},
      {"set_window_title \"open", "no closing quote"},
      {"set_window_title \"a\\qb\"", "unknown escape"},
      {"set_window_title \"a\\x00\"", "NUL byte"},
      {"push @\"0123456789012345678901234567890123\"", "at most 31"},
      {"x: data 1", "a label marks code"},
      {"data", "at least one value"},
      {".entry nowhere", "undefined label 'nowhere'"},
      {".bogus", "unknown directive"},
      {"mov r0, $", "unexpected character"},
  };
  for (const Case& c : cases) {
    const std::string source = std::string("ok: nop\nnop\n") + c.bad + "\nend\n";
    const auto errors = Errors(source);
    // An ASSERT, since the checks below read errors[0]. Only that first error and a part of its
    // message are compared, so later errors and the wording around that part are free to change.
    ASSERT_FALSE(errors.empty()) << c.bad;
    EXPECT_EQ(errors[0].line, 3) << c.bad;
    EXPECT_NE(errors[0].message.find(c.message), std::string::npos) << c.bad << " gave: " << errors[0].message;
    EXPECT_EQ(errors[0].file, "t.adv");
  }
}

TEST(AdvasmErrors, WholeScriptProblems) {
  // Returns an empty string when there is no error at all, so the search below fails the check
  // instead of reading past an empty list.
  auto first = [](const std::string& source) {
    const auto errors = Errors(source);
    return errors.empty() ? std::string() : errors[0].message;
  };
  EXPECT_NE(first("; nothing but a comment\n\n").find("no code"), std::string::npos);
  EXPECT_NE(first("data 1\n").find("no code"), std::string::npos);
  // The label is defined, so this is not the undefined-label error; it stands after the last
  // instruction, where there is nothing to start at.
  EXPECT_NE(first(".entry last\nnop\nlast:\n").find("has no code after it"), std::string::npos);
  // Naming the same label again is still refused.
  EXPECT_NE(first(".entry a\na: nop\n.entry a\n").find(".entry is already given at line 1"), std::string::npos);
  EXPECT_NE(first(".stamp 1\nnop\n.stamp 2\n").find(".stamp is already given at line 1"), std::string::npos);
}

TEST(AdvasmErrors, AllErrorsAreReportedInLineOrder) {
  const auto errors = Errors(
      "nop\n"
      "jmp missing\n"  // found only at the end
      "nop\n"
      "text 1\n"
      "bad_name\n");
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(errors[0].line, 2);
  EXPECT_EQ(errors[1].line, 4);
  EXPECT_EQ(errors[2].line, 5);
  EXPECT_EQ(errors[0].text(), "t.adv:2: error: undefined label 'missing'");
}

// ---- warnings

std::vector<advasm::Diagnostic> Warnings(const std::string& source) {
  advasm::Output out;
  std::vector<advasm::Diagnostic> errors, warnings;
  // This overload keeps warnings in a list of their own, so `errors` stays empty when there is
  // nothing but a warning.
  EXPECT_TRUE(advasm::Assemble(source, "t.adv", {}, out, errors, warnings)) << source;
  EXPECT_TRUE(errors.empty());
  EXPECT_FALSE(out.scriptSrc.empty()) << "a warning does not stop the output";
  return warnings;
}

TEST(AdvasmWarnings, AFileNameWithAnExtensionSaysWhatTheEngineTries) {
  // The list of extensions depends on what the argument is: pictures and movies for sp_set, sounds
  // for se_play_ex. ".WAV" is recognised in capitals, and the message repeats the name as it was
  // written.
  const auto w = Warnings("nop\nsp_set @\"bg/pic.png\", 0, 10, 0\nse_play_ex -1, @\"chime.WAV\", 0, 0, 0\nend\n");
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(w[0].line, 2);
  EXPECT_TRUE(w[0].warning);
  EXPECT_EQ(w[0].text(),
            "t.adv:2: warning: @\"bg/pic.png\": file names go without their extension; the engine tries .pgd, "
            ".mpg, .tga, .bmp, .png, .jpg in that order");
  EXPECT_EQ(w[1].line, 3);
  EXPECT_EQ(w[1].message,
            "@\"chime.WAV\": file names go without their extension; the engine tries .ogg, .wav in that order");
}

TEST(AdvasmWarnings, NamesWithoutAnExtensionAndAddressesPassQuietly) {
  // None of these is a file name with a known extension: "chara.a" has a dot but no such ending,
  // "png" has no dot, one is a web address, and "pic.png" is a text to show, not a file.
  EXPECT_TRUE(Warnings("sp_set @\"bg01\", 0, 10, 0\n"
                       "sp_set @\"#FF28365A\", 1, 10, 0\n"
                       "data @\"chara.a\", @\"png\", @\"http://example.com/a.png\"\n"
                       "text 0, 0, \"pic.png\", 0\n"
                       "end\n")
                  .empty());
}

TEST(AdvasmWarnings, TheSameNameWarnsAtEachUseAlongsideErrors) {
  advasm::Output out;
  std::vector<advasm::Diagnostic> errors, warnings;
  // Warnings come back even when assembly fails. Equal names share one record in File.dat, so a
  // warning made per record would show up once here, not twice.
  EXPECT_FALSE(advasm::Assemble("push @\"a.jpg\"\ntext 1\npush @\"a.jpg\"\n", "t.adv", {}, out, errors, warnings));
  ASSERT_EQ(errors.size(), 1u);
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0].line, 1);
  EXPECT_EQ(warnings[1].line, 3);
}

// ---- the command reference

TEST(AdvasmReference, DemoUsesAreFoundAtTheirFirstLine) {
  // Names inside comments and quotes do not count, nor does `push` as an opcode. A second sp_set
  // adds nothing, labels before a command are stepped over, and the result keeps the order of
  // first use.
  const auto uses = advasm::CommandUses(
      "; sp_set in a comment\n"
      "start: sp_set @\"a\", 0, 10, 0   ; run\n"
      "    push 1\n"                    // the opcode, not the command
      "    r1 = mul 2, 3\n"
      "    call push\n"
      "    text 0, 0, \"sp_cls 1\", 0\n"
      "    sp_set @\"b\", 0, 10, 0\n"
      "a: b: run 0, 0, 0\n"
      "    jmp start\n");
  const std::vector<std::pair<std::string, int>> expected = {
      {"sp_set", 2}, {"mul", 4}, {"push", 5}, {"text", 6}, {"run", 8}};
  EXPECT_EQ(uses, expected);
}

TEST(AdvasmReference, MarkdownLinksEachCommandToItsExample) {
  const std::string md = advasm::ReferenceMarkdown("nop\n\nsp_cls 3\n", "../demo/main.adv");
  EXPECT_NE(md.find("## Layers and sprites (category 3)\n"), std::string::npos);
  EXPECT_NE(md.find("| `sp_cls` | layer |  | "), std::string::npos);
  EXPECT_NE(md.find(" | [main.adv:3](../demo/main.adv#L3) |\n"), std::string::npos);
  EXPECT_NE(md.find("| `is_sp` | layer | 1 when the layer holds a picture, else 0 | "), std::string::npos);
  EXPECT_EQ(md.find("](../demo/main.adv#L1)"), std::string::npos) << "an opcode is no example";
  // A command the reference does not describe yet is listed by name and
  // argument count, outside the tables; once every command is described the
  // list is gone.
  const adv::CommandInfo* undescribed = nullptr;
  // Looks for the first command without a description. The test then holds both while descriptions
  // are being added and when they are complete, with no list to update here.
  for (const adv::CommandInfo& c : adv::CommandCatalogue()) {
    if (advasm::FindCommandDoc(c.name) == nullptr) {
      undescribed = &c;
      break;
    }
  }
  if (undescribed == nullptr) {
    EXPECT_EQ(md.find("Not built yet"), std::string::npos);
  } else {
    const std::string name(undescribed->name);
    EXPECT_NE(md.find("`" + name + "` (" + std::to_string(undescribed->arguments) + ")"), std::string::npos);
    EXPECT_EQ(md.find("| `" + name + "` |"), std::string::npos);
  }
}

TEST(AdvasmReference, ArgumentNamesSplitAtCommas) {
  const advasm::CommandDoc* doc = advasm::FindCommandDoc("sp_set");
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(advasm::ArgumentNames(*doc), (std::vector<std::string_view>{"picture", "layer", "x", "y"}));
  // A command without arguments must give an empty list, not one empty name.
  const advasm::CommandDoc* none = advasm::FindCommandDoc("run_no_wait");
  ASSERT_NE(none, nullptr);
  EXPECT_TRUE(advasm::ArgumentNames(*none).empty());
  EXPECT_EQ(advasm::FindCommandDoc("no_such_command"), nullptr);
}

// ---- the command line

int RunAdvasm(const std::string& args) {
  // Both outputs are thrown away, as callers look only at the exit code. The arguments pass
  // through the shell unquoted, so paths must not contain spaces.
  std::string command = std::string(ADV_ADVASM_PATH) + " " + args + " >/dev/null 2>&1";
  int status = std::system(command.c_str());
  // -1 stands for a program that did not exit by itself, so a crash cannot pass for one of the
  // codes 0, 1 or 2.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(AdvasmCli, WritesTheFiveFilesTheLibraryMakes) {
  advtest::Sandbox box;
  const std::string source = "L: text 0, 0, \"はい\", 0\n  gosub L\n  end\ndata 9\n";
  const std::string path = box.writeGameFile("s.adv", source);
  const std::string out = box.root() + "/built";
  ASSERT_EQ(RunAdvasm("--scramble --stamp 0x99 " + path + " " + out), 0);

  // The options must match the command line above, since the files are compared byte for byte with
  // what the library makes from them.
  advasm::Options options;
  options.scramble = true;
  options.stamp = 0x99;
  const advasm::Output expected = Assemble(source, options);
  // The order must be that of kOutputFileNames, because the loop pairs the two by index.
  const Bytes* files[] = {&expected.scriptSrc, &expected.fileDat, &expected.textDat, &expected.memDat,
                          &expected.pointDat};
  for (std::size_t i = 0; i < advasm::kOutputFileNames.size(); ++i) {
    const std::string bytes = advtest::Sandbox::readReal(out + "/" + advasm::kOutputFileNames[i]);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), *files[i]) << advasm::kOutputFileNames[i];
  }
  std::size_t entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(out)) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 5u) << "no temporary file is left behind";
}

TEST(AdvasmCli, WritesNothingOnError) {
  advtest::Sandbox box;
  const std::string bad = box.writeGameFile("bad.adv", "nop\ntext 1\n");
  const std::string fresh = box.root() + "/fresh";
  // An error in the source gives 1, and the output folder is not even created.
  EXPECT_EQ(RunAdvasm(bad + " " + fresh), 1);
  EXPECT_FALSE(std::filesystem::exists(fresh));

  // An earlier good build stays exactly as it was.
  const std::string good = box.writeGameFile("good.adv", "nop\nend\n");
  const std::string out = box.root() + "/out";
  ASSERT_EQ(RunAdvasm(good + " " + out), 0);
  const std::string before = advtest::Sandbox::readReal(out + "/Script.src");
  EXPECT_EQ(RunAdvasm(bad + " " + out), 1);
  EXPECT_EQ(advtest::Sandbox::readReal(out + "/Script.src"), before);
}

TEST(AdvasmCli, RefusesABadCommandLine) {
  advtest::Sandbox box;
  const std::string good = box.writeGameFile("good.adv", "end\n");
  // 2 means the command line itself is wrong; 1 means it was understood but a file could not be
  // used. The stamp 0x100000000 is one more than 32 bits can hold.
  EXPECT_EQ(RunAdvasm(""), 2);
  EXPECT_EQ(RunAdvasm(good), 2);
  EXPECT_EQ(RunAdvasm("--stamp 0x100000000 " + good + " " + box.root() + "/o"), 2);
  EXPECT_EQ(RunAdvasm("--frobnicate " + good + " " + box.root() + "/o"), 2);
  EXPECT_EQ(RunAdvasm(box.root() + "/missing.adv " + box.root() + "/o"), 1);
  EXPECT_FALSE(std::filesystem::exists(box.root() + "/o"));
  EXPECT_EQ(RunAdvasm("--markdown " + good + " " + box.root() + "/o"), 2);
  EXPECT_EQ(RunAdvasm("--list-commands " + good), 2);
  EXPECT_EQ(RunAdvasm("--list-commands --demo " + good), 2) << "--demo goes with --markdown";
  // These options do go together, so the run gets as far as opening the demo, and the missing file
  // gives 1.
  EXPECT_EQ(RunAdvasm("--list-commands --markdown --demo " + box.root() + "/missing.adv"), 1);
  EXPECT_FALSE(std::filesystem::exists(box.root() + "/o"));
}

TEST(AdvasmCli, PrintsWarningsAndStillWrites) {
  advtest::Sandbox box;
  const std::string path = box.writeGameFile("w.adv", "nop\nsp_set @\"bg.png\", 0, 10, 0\nend\n");
  const std::string out = box.root() + "/out";
  const std::string log = box.root() + "/stderr.txt";
  // RunAdvasm would discard the messages, so this test builds its own command and sends the error
  // stream to a file.
  const std::string command = std::string(ADV_ADVASM_PATH) + " " + path + " " + out + " 2>" + log;
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(std::filesystem::exists(out + "/Script.src"));
  // The log must equal the warning exactly, so any further output would fail. The line starts with
  // the path as given on the command line.
  EXPECT_EQ(advtest::Sandbox::readReal(log),
            path + ":2: warning: @\"bg.png\": file names go without their extension; the engine tries .pgd, "
                   ".mpg, .tga, .bmp, .png, .jpg in that order\n");
}

}  // namespace
