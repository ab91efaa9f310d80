/*
 * Assembles script text into five binary files held in memory: script code, file names, texts,
 * data words and label offsets. Run feeds the source line by line to Line, which tokenizes it and
 * hands it to the directive, data, opcode or command code; these append words to code_ and data_.
 * Values that depend on later lines are left as fixups, and Resolve fills them in after the last
 * line. Errors are gathered rather than thrown, so one run can report many, and output is built
 * only when there are none.
 */
#include "advasm/assembler.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <set>
#include <span>
#include <utility>

#include "advasm/command_reference.h"
#include "core/command_catalogue.h"
#include "core/script_files.h"
#include "platform/win32/codepage.h"

namespace advasm {

// Gives "a.txt:12: error: ..." or the same with "warning".
std::string Diagnostic::text() const {
  return file + ":" + std::to_string(line) + (warning ? ": warning: " : ": error: ") + message;
}

namespace {

using adv::CommandInfo;
using adv::FileRecord;
using adv::OpcodeInfo;
using adv::OpcodeShape;

constexpr u32 kPushWord = 0x0001001Fu;
constexpr u32 kCallWord = 0x00010017u;
constexpr u32 kScriptBase = adv::kScriptSrcHeaderSize;

// Immediates are operand kinds 0 and 10..15: the word itself.
constexpr i64 kImmediateMin = -0x60000000LL;
// The top four bits of a word tell its kind, so a number must land on an immediate one:
// -0x60000000 is 0xA0000000, kind 10, while 0x10000000 would read as kind 1, a user operand.
constexpr i64 kImmediateMax = 0x0FFFFFFFLL;
constexpr i64 kWordMin = -0x80000000LL;
constexpr i64 kWordMax = 0xFFFFFFFFLL;

constexpr u32 kRegisterCount = 255;
constexpr u32 kStackSlots = 64;
constexpr u32 kLocalSlots = 512;
constexpr u32 kOffsetMax = 0xFFF;  // bits 16..27 of an operand word

constexpr u32 kKindUser = 1, kKindSystem = 2, kKindStack = 3, kKindRegister = 4, kKindTemp = 5, kKindMem = 6,
              kKindMemIndirect = 7, kKindLocal = 8, kKindEbp = 9;

// The caller keeps offset within 12 bits and index within 16, as nothing is masked here. temp[r3 +
// ebp + 5] is kind 5, offset 5, index 3: 0x50050003.
constexpr u32 OperandWord(u32 kind, u32 offset, u32 index) { return kind << 28 | offset << 16 | index; }

// ---- tokens

enum class Tok { kIdent, kDirective, kNumber, kText, kFile, kPunct };

// Which field counts depends on kind: number for kNumber, punct for kPunct, text for the rest. A
// minus sign is a token of its own, so number is never negative.
struct Token {
  Tok kind;
  std::string text;  // identifier or directive name; CP932 bytes of a literal
  u64 number = 0;
  char punct = 0;
};

std::string Quote(std::string_view s) { return "'" + std::string(s) + "'"; }

// The cast matters: isalpha on a negative char is undefined, and bytes above 0x7F are negative
// where char is signed.
bool IsIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// "r0".."r254" (and, to report them, any "r<digits>").
bool RegisterName(std::string_view s, u32& n) {
  if (s.size() < 2 || s[0] != 'r') return false;
  for (char c : s.substr(1))
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  // A leading zero makes it an ordinary name: "r01" is no register and may name a label.
  if (s.size() > 2 && s[1] == '0') return false;
  u64 v = 0;
  auto [p, ec] = std::from_chars(s.data() + 1, s.data() + s.size(), v);
  // Anything too large becomes 0x10000, which still fails the callers' range check, so
  // "r99999999999" is reported as a register that does not exist.
  n = ec == std::errc() && v < 0x10000 ? static_cast<u32>(v) : 0x10000;
  return true;
}

// Words with a meaning of their own in operands or at the head of a line; DefineSymbol refuses
// them as names. Matching is exact, so "Mem" is free.
const std::set<std::string_view>& ReservedWords() {
  static const std::set<std::string_view> words = {"user", "sys", "temp", "mem", "stack", "local", "ebp", "data"};
  return words;
}

// Levenshtein distance with a single row: before each step row[j] still holds the value for the
// shorter prefix of a, and diag keeps the one to its left that was just overwritten. "wiat" to
// "wait" costs 2, as a swap counts as two changes.
std::size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diag = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diag = up;
    }
  }
  return row[b.size()];
}

std::string Suggestion(std::string_view name) {
  std::string best;
  // Short names are near too many others for a guess to help.
  std::size_t bestDistance = name.size() >= 6 ? 3 : 2;
  auto consider = [&](std::string_view candidate) {
    std::size_t d = EditDistance(name, candidate);
    // The limit is exclusive: names of six characters or more allow two changes, shorter ones a
    // single change. A tie keeps the earlier candidate, so opcodes win over commands.
    if (d < bestDistance) {
      bestDistance = d;
      best = candidate;
    }
  };
  for (const OpcodeInfo& op : adv::OpcodeCatalogue()) consider(op.mnemonic);
  for (const CommandInfo& c : adv::CommandCatalogue()) consider(c.name);
  return best.empty() ? std::string() : " (did you mean " + Quote(best) + "?)";
}

// ---- values known only at the end

enum class Field : u8 {
  kImmediate,  // the whole word, an immediate operand
  kRaw,        // the whole word, any 32-bit value
  kMemOffset,  // bits 16..27, 0..4095
};

enum class RefKind : u8 { kSymbol, kFile };

// A value not yet known when its word is written. Labels and data may be named before they are
// defined, and a file's number depends on the sorting of all the names.
struct Pending {
  Field field = Field::kImmediate;
  RefKind ref = RefKind::kSymbol;
  std::string name;  // symbol name, or the 32 bytes of a file record
  i64 addend = 0;
};

// Where a pending value goes: at is an index in words into data_ or code_, and line is the line of
// use, which errors name.
struct Fixup {
  bool inData = false;
  std::size_t at = 0;
  Pending what;
  int line = 0;
};

// One parsed operand. With pending set, word holds just what is known so far: 0 for a name or a
// file, or the kind and register of a memory operand. immediate marks a value rather than a place,
// which bars it as a destination.
struct Operand {
  u32 word = 0;
  bool immediate = false;
  std::optional<Pending> pending;
};

enum class SymbolKind : u8 { kLabel, kData };

struct Symbol {
  SymbolKind kind;
  u32 number;    // label number, or the data word index
  u32 position;  // labels: absolute position
  int line;
};

// ---- the assembler

class Assembler {
 public:
  Assembler(std::string_view sourceName, const Options& options, std::vector<Diagnostic>& errors,
            std::vector<Diagnostic>& warnings)
      : sourceName_(sourceName), options_(options), errors_(errors), warnings_(warnings) {}

  // An Assembler is good for one Run, since nothing resets its buffers.
  bool Run(std::string_view source, Output& out);

 private:
  // Both report at line_, so code that runs after the last line must set line_ first.
  void Error(std::string message) { errors_.push_back({std::string(sourceName_), line_, std::move(message)}); }
  void Warning(std::string message) {
    warnings_.push_back({std::string(sourceName_), line_, std::move(message), true});
  }
  void CheckExtension(const std::string& cp932);

  // Tokens
  bool Tokenize(std::string_view text, std::vector<Token>& tokens);
  bool ReadString(std::string_view text, std::size_t& i, std::string& cp932);

  // Cursor over the current line's tokens
  const Token* Peek(std::size_t ahead = 0) const {
    // Null past the end of the line, so callers test before they look at the token. The pointer
    // stays good while pos_ moves, until the next Tokenize.
    return pos_ + ahead < tokens_.size() ? &tokens_[pos_ + ahead] : nullptr;
  }
  bool AtEnd() const { return pos_ >= tokens_.size(); }
  bool IsPunct(char c, std::size_t ahead = 0) const {
    const Token* t = Peek(ahead);
    return t != nullptr && t->kind == Tok::kPunct && t->punct == c;
  }
  bool Accept(char c) {
    if (!IsPunct(c)) return false;
    ++pos_;
    return true;
  }
  bool Expect(char c, std::string_view where) {
    if (Accept(c)) return true;
    Error("expected '" + std::string(1, c) + "' " + std::string(where));
    return false;
  }
  bool ExpectEnd() {
    if (AtEnd()) return true;
    Error("unexpected " + Describe(*Peek()) + " at the end of the line");
    return false;
  }
  static std::string Describe(const Token& t);

  // Statements
  void Line(std::string_view text);
  void Directive(const std::string& name);
  void Data();
  void Opcode(const OpcodeInfo& op);
  void Command(const CommandInfo* command, u32 word, u32 result);
  void CallStatement(u32 result);
  bool DefineSymbol(const std::string& name, SymbolKind kind, u32 position);

  // Operands and values
  bool ParseOperand(Operand& op);
  bool ParseMemoryOperand(const std::string& keyword, Operand& op);
  bool ParseRegister(u32& index, std::string_view what);
  bool ParseSigned(i64& value);
  bool ParseIndex(u32 limit, std::string_view what, u32& value);
  bool ParseMemOffset(Operand& op);
  bool ParseWordValue(Field field, Operand& op);
  bool TextLiteral(const std::string& cp932, Operand& op);
  bool FileLiteral(const std::string& cp932, Operand& op);
  bool ImmediateFits(i64 value, std::string_view what);

  void EmitCode(u32 word) { code_.push_back(word); }
  // The fixup is noted before the push, so code_.size() is the index of the word about to be
  // added.
  void EmitCode(const Operand& op) {
    if (op.pending) fixups_.push_back({false, code_.size(), *op.pending, line_});
    code_.push_back(op.word);
  }
  void EmitData(const Operand& op) {
    if (op.pending) fixups_.push_back({true, data_.size(), *op.pending, line_});
    data_.push_back(op.word);
  }
  // An absolute position in bytes from the start of the script file, header included; code_ counts
  // words of 4 bytes.
  u32 Here() const { return kScriptBase + static_cast<u32>(code_.size() * 4); }

  // End
  void Resolve(const std::map<std::string, u32>& fileIndex);
  u32 DefaultStamp(const Output& out) const;

  std::string_view sourceName_;
  const Options& options_;
  std::vector<Diagnostic>& errors_;
  std::vector<Diagnostic>& warnings_;
  int line_ = 0;
  std::vector<Token> tokens_;
  std::size_t pos_ = 0;

  std::vector<u32> code_;
  std::vector<u32> data_;
  std::vector<adv::TextEntry> texts_;
  // Where the next text will start in Text.dat. It has to match what WriteTextDat lays down,
  // because these offsets are already written into the code.
  u64 textBytes_ = adv::kListHeaderSize;
  std::set<std::string> files_;  // 32-byte records
  std::map<std::string, Symbol> symbols_;
  std::vector<std::string> labelOrder_;
  std::vector<Fixup> fixups_;

  std::optional<std::string> entryLabel_;
  int entryLine_ = 0;
  std::optional<u32> stamp_;
  int stampLine_ = 0;
  // Register number for results where a line names none; 0 until .result.
  u32 defaultResult_ = 0;
};

std::string Assembler::Describe(const Token& t) {
  switch (t.kind) {
    case Tok::kIdent: return Quote(t.text);
    case Tok::kDirective: return Quote("." + t.text);
    case Tok::kNumber: return "number " + std::to_string(t.number);
    case Tok::kText: return "text literal";
    case Tok::kFile: return "file literal";
    case Tok::kPunct: return Quote(std::string(1, t.punct));
  }
  return "token";
}

// A literal's bytes, UTF-8 turned into CP932; \xHH puts a byte in as it is.
bool Assembler::ReadString(std::string_view text, std::size_t& i, std::string& cp932) {
  // On entry i is at the opening quote; on success it is just past the closing one.
  ++i;  // opening quote
  std::string utf8;
  cp932.clear();
  // Converts what has gathered so far and empties the buffer. Run before each \x byte, it keeps
  // the bytes in order and the raw byte out of the conversion.
  auto flush = [&]() {
    std::string converted;
    if (!win32::Utf8ToCp932(utf8, converted)) {
      Error("the literal has a character CP932 cannot spell");
      return false;
    }
    cp932 += converted;
    utf8.clear();
    return true;
  };
  while (i < text.size() && text[i] != '"') {
    char c = text[i++];
    if (c != '\\') {
      utf8 += c;
      continue;
    }
    // A backslash as the last character of the line falls through to the missing-quote error
    // below.
    if (i >= text.size()) break;
    char e = text[i++];
    switch (e) {
      case 'n': utf8 += '\n'; break;
      case 't': utf8 += '\t'; break;
      case 'r': utf8 += '\r'; break;
      case '\\': utf8 += '\\'; break;
      case '"': utf8 += '"'; break;
      case 'x': {
        auto hex = [](char h) -> int {
          if (h >= '0' && h <= '9') return h - '0';
          if (h >= 'a' && h <= 'f') return h - 'a' + 10;
          if (h >= 'A' && h <= 'F') return h - 'A' + 10;
          return -1;
        };
        // Reads exactly two digits, so \x414 is the byte 0x41 followed by the character 4.
        int hi = i < text.size() ? hex(text[i]) : -1;
        int lo = i + 1 < text.size() ? hex(text[i + 1]) : -1;
        if (hi < 0 || lo < 0) {
          Error("\\x needs two hexadecimal digits");
          return false;
        }
        i += 2;
        if (!flush()) return false;
        cp932 += static_cast<char>(hi * 16 + lo);
        break;
      }
      default:
        Error("unknown escape \\" + std::string(1, e) + " (use \\n \\t \\r \\\\ \\\" or \\xHH)");
        return false;
    }
  }
  if (i >= text.size()) {
    Error("the literal has no closing quote");
    return false;
  }
  ++i;  // closing quote
  if (!flush()) return false;
  // Tested on the finished bytes, since \x00 can put one in.
  if (cp932.find('\0') != std::string::npos) {
    Error("a literal cannot hold a NUL byte");
    return false;
  }
  return true;
}

bool Assembler::Tokenize(std::string_view text, std::vector<Token>& tokens) {
  tokens.clear();
  std::size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
    } else if (c == ';') {
      // A semicolon inside a literal never gets here, as ReadString has consumed it.
      break;
    } else if (IsIdentStart(c) || (c == '.' && i + 1 < text.size() && IsIdentStart(text[i + 1]))) {
      const bool directive = c == '.';
      std::size_t start = directive ? i + 1 : i;
      i = start;
      while (i < text.size() && IsIdentChar(text[i])) ++i;
      tokens.push_back({directive ? Tok::kDirective : Tok::kIdent, std::string(text.substr(start, i - start))});
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      std::size_t start = i;
      while (i < text.size() && IsIdentChar(text[i])) ++i;
      // Letters are taken along with the digits so that "12ab" is one bad number and not a number
      // followed by a name.
      std::string_view digits = text.substr(start, i - start);
      int base = 10;
      if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits.remove_prefix(2);
      }
      u64 v = 0;
      auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, base);
      if (ec == std::errc::result_out_of_range || (ec == std::errc() && v > 0xFFFFFFFFull)) {
        Error("the number " + std::string(text.substr(start, i - start)) + " does not fit 32 bits");
        return false;
      }
      if (ec != std::errc() || p != digits.data() + digits.size()) {
        Error("bad number " + Quote(text.substr(start, i - start)));
        return false;
      }
      tokens.push_back({Tok::kNumber, {}, v});
    } else if (c == '"' || (c == '@' && i + 1 < text.size() && text[i + 1] == '"')) {
      const bool file = c == '@';
      if (file) ++i;
      std::string bytes;
      if (!ReadString(text, i, bytes)) return false;
      tokens.push_back({file ? Tok::kFile : Tok::kText, std::move(bytes)});
    } else if (std::strchr(",[]+-:=", c) != nullptr) {
      tokens.push_back({Tok::kPunct, {}, 0, c});
      ++i;
    } else {
      Error("unexpected character " + Quote(std::string(1, c)));
      return false;
    }
  }
  return true;
}

// Labels and data share one table, so a name can serve for just one of them. position matters for
// labels; data passes 0.
bool Assembler::DefineSymbol(const std::string& name, SymbolKind kind, u32 position) {
  u32 reg = 0;
  if (RegisterName(name, reg) || ReservedWords().contains(name)) {
    Error(Quote(name) + " is a reserved word and cannot name a " + (kind == SymbolKind::kLabel ? "label" : "data"));
    return false;
  }
  auto it = symbols_.find(name);
  if (it != symbols_.end()) {
    Error(Quote(name) + " is already defined at line " + std::to_string(it->second.line));
    return false;
  }
  Symbol s{kind, 0, position, line_};
  if (kind == SymbolKind::kLabel) {
    // Numbered after the push, so the first label is 1. Data takes the index its first word is
    // about to get.
    labelOrder_.push_back(name);
    s.number = static_cast<u32>(labelOrder_.size());
  } else {
    s.number = static_cast<u32>(data_.size());
  }
  symbols_.emplace(name, s);
  return true;
}

bool Assembler::ImmediateFits(i64 value, std::string_view what) {
  if (value >= kImmediateMin && value <= kImmediateMax) return true;
  Error(std::string(what) + " " + std::to_string(value) +
        " does not fit an immediate (-0x60000000..0x0FFFFFFF); keep it in Mem.dat with data and read it with mem[...]");
  return false;
}

// No range check here: the value may be anything from -0xFFFFFFFF to 0xFFFFFFFF, and the callers
// hold it to their own limits.
bool Assembler::ParseSigned(i64& value) {
  const bool negative = Accept('-');
  const Token* t = Peek();
  if (t == nullptr || t->kind != Tok::kNumber) {
    Error(negative ? "expected a number after '-'" : "expected a number");
    return false;
  }
  ++pos_;
  value = negative ? -static_cast<i64>(t->number) : static_cast<i64>(t->number);
  return true;
}

// limit is the first number refused: with 64 stack slots, 63 passes and 64 does not.
bool Assembler::ParseIndex(u32 limit, std::string_view what, u32& value) {
  const Token* t = Peek();
  if (t == nullptr || t->kind != Tok::kNumber) {
    Error("expected " + std::string(what) + " number");
    return false;
  }
  ++pos_;
  if (t->number >= limit) {
    Error(std::string(what) + " " + std::to_string(t->number) + " is out of range (0.." + std::to_string(limit - 1) +
          ")");
    return false;
  }
  value = static_cast<u32>(t->number);
  return true;
}

bool Assembler::ParseRegister(u32& index, std::string_view what) {
  const Token* t = Peek();
  if (t == nullptr || t->kind != Tok::kIdent || !RegisterName(t->text, index)) {
    Error("expected a register (r0..r254) " + std::string(what));
    return false;
  }
  ++pos_;
  if (index >= kRegisterCount) {
    Error("register " + Quote(t->text) + " does not exist (r0..r254)");
    return false;
  }
  return true;
}

// After "mem[rN +": a number, a data name, or a data name plus a number.
bool Assembler::ParseMemOffset(Operand& op) {
  const Token* t = Peek();
  if (t != nullptr && t->kind == Tok::kNumber) {
    ++pos_;
    if (t->number > kOffsetMax) {
      Error("the Mem.dat offset " + std::to_string(t->number) + " does not fit (0..4095)");
      return false;
    }
    // ORs into a word whose offset bits are still 0, so the caller must have set kind and index
    // before.
    op.word |= static_cast<u32>(t->number) << 16;
    return true;
  }
  if (t == nullptr || t->kind != Tok::kIdent) {
    Error("expected a Mem.dat word number or data name");
    return false;
  }
  ++pos_;
  // The 0..4095 check has to wait for Resolve, since the data word's index may not be known yet.
  Pending p{Field::kMemOffset, RefKind::kSymbol, t->text, 0};
  if (Accept('+')) {
    const Token* n = Peek();
    if (n == nullptr || n->kind != Tok::kNumber) {
      Error("expected a number after '+'");
      return false;
    }
    ++pos_;
    p.addend = static_cast<i64>(n->number);
  }
  op.pending = std::move(p);
  return true;
}

bool Assembler::ParseMemoryOperand(const std::string& keyword, Operand& op) {
  if (!Expect('[', "after " + Quote(keyword))) return false;
  u32 index = 0;
  // stack and local take a plain number as the index, the others a register.
  if (keyword == "stack" || keyword == "local") {
    const bool stack = keyword == "stack";
    if (!ParseIndex(stack ? kStackSlots : kLocalSlots, stack ? "stack slot" : "local", index)) return false;
    op.word = OperandWord(stack ? kKindStack : kKindLocal, 0, index);
    return Expect(']', "to close " + Quote(keyword + "["));
  }
  if (!ParseRegister(index, "as the index of " + Quote(keyword + "[...]"))) return false;
  if (keyword == "user" || keyword == "sys") {
    op.word = OperandWord(keyword == "user" ? kKindUser : kKindSystem, 0, index);
  } else if (keyword == "temp") {
    op.word = OperandWord(kKindTemp, 0, index);
    if (Accept('+')) {
      const Token* t = Peek();
      if (t == nullptr || t->kind != Tok::kIdent || t->text != "ebp") {
        Error("temp[...] takes rN or rN + ebp + offset");
        return false;
      }
      ++pos_;
      if (!Accept('+')) {
        Error("temp[rN + ebp] needs an offset of 1..4095: an offset of 0 means ebp is not added");
        return false;
      }
      const Token* n = Peek();
      if (n == nullptr || n->kind != Tok::kNumber || n->number == 0 || n->number > kOffsetMax) {
        Error("the ebp offset of temp[...] must be a number of 1..4095");
        return false;
      }
      ++pos_;
      op.word |= static_cast<u32>(n->number) << 16;
    }
  } else {  // mem
    // A data name works as the offset: with table at word 8, mem[r2 + table + 1] ends up as
    // 0x60090002.
    op.word = OperandWord(kKindMem, 0, index);
    if (Accept('+')) {
      const Token* t = Peek();
      // A second mem[ turns the operand into the indirect kind: mem[r2 + mem[5]] becomes
      // 0x70050002. The whole word is set anew first, as ParseMemOffset just adds the offset.
      if (t != nullptr && t->kind == Tok::kIdent && t->text == "mem" && IsPunct('[', 1)) {
        pos_ += 2;
        op.word = OperandWord(kKindMemIndirect, 0, index);
        if (!ParseMemOffset(op)) return false;
        if (!Expect(']', "to close the inner mem[")) return false;
      } else if (!ParseMemOffset(op)) {
        return false;
      }
    }
  }
  return Expect(']', "to close " + Quote(keyword + "["));
}

// The value of a text is its byte offset in Text.dat. Each literal gets an entry of its own, even
// when the same text came before.
bool Assembler::TextLiteral(const std::string& cp932, Operand& op) {
  const u64 offset = textBytes_;
  if (offset >= adv::kValueNone) {
    Error("Text.dat has grown past the largest text value");
    return false;
  }
  texts_.push_back({static_cast<u32>(texts_.size()), cp932});
  // An entry takes 4 bytes, the text and one more byte: after "abc" the next text starts 8 bytes
  // further on.
  textBytes_ = offset + 4 + cp932.size() + 1;
  op.word = static_cast<u32>(offset);
  op.immediate = true;
  return true;
}

// The extensions the engine tries, in its order, after a picture's or a
// sound's name (graphics/pictures.cpp, sound/sound_state.cpp).
constexpr const char* kPictureExtensions[] = {".pgd", ".mpg", ".tga", ".bmp", ".png", ".jpg"};
constexpr const char* kSoundExtensions[] = {".ogg", ".wav"};

// A file name that ends in an extension the engine adds itself would be
// looked for as "pic.png.png": worth a warning, not an error.
void Assembler::CheckExtension(const std::string& cp932) {
  if (cp932.starts_with("http")) return;  // an address, kept as written
  auto tries = [&](std::span<const char* const> extensions) {
    for (const char* ext : extensions) {
      const std::size_t n = std::strlen(ext);
      if (cp932.size() <= n) continue;
      bool same = true;
      for (std::size_t i = 0; i < n; ++i)
        same = same && std::tolower(static_cast<unsigned char>(cp932[cp932.size() - n + i])) == ext[i];
      if (same) return true;
    }
    return false;
  };
  std::span<const char* const> order;
  if (tries(kPictureExtensions)) order = kPictureExtensions;
  else if (tries(kSoundExtensions)) order = kSoundExtensions;
  else return;
  std::string list;
  for (std::size_t i = 0; i < order.size(); ++i) list += std::string(i == 0 ? "" : ", ") + order[i];
  Warning("@\"" + win32::Cp932ToUtf8Lossy(cp932) + "\": file names go without their extension; the engine tries " +
          list + " in that order");
}

bool Assembler::FileLiteral(const std::string& cp932, Operand& op) {
  CheckExtension(cp932);
  FileRecord record;
  if (!adv::FileNameFromText(cp932, record)) {
    Error("the file name is " + std::to_string(cp932.size()) + " bytes long; a File.dat name holds at most 31");
    return false;
  }
  // The whole record serves as the key, so the same name used twice shares one entry; its index is
  // settled once all the files are known.
  std::string key(record.begin(), record.end());
  files_.insert(key);
  op.pending = Pending{Field::kImmediate, RefKind::kFile, std::move(key), 0};
  op.immediate = true;
  return true;
}

// Tries the forms in turn: number, literal, register, ebp, memory operand, and last a plain name.
// A failed form reports its own error, so callers just return.
bool Assembler::ParseOperand(Operand& op) {
  op = {};
  const Token* t = Peek();
  if (t == nullptr) {
    Error("expected an operand");
    return false;
  }
  if (t->kind == Tok::kNumber || IsPunct('-')) {
    i64 v = 0;
    if (!ParseSigned(v) || !ImmediateFits(v, "the number")) return false;
    op.word = static_cast<u32>(v);
    op.immediate = true;
    return true;
  }
  if (t->kind == Tok::kText || t->kind == Tok::kFile) {
    ++pos_;
    return t->kind == Tok::kText ? TextLiteral(t->text, op) : FileLiteral(t->text, op);
  }
  if (t->kind != Tok::kIdent) {
    Error("expected an operand, not " + Describe(*t));
    return false;
  }
  const std::string name = t->text;
  u32 reg = 0;
  if (RegisterName(name, reg)) {
    ++pos_;
    if (reg >= kRegisterCount) {
      Error("register " + Quote(name) + " does not exist (r0..r254)");
      return false;
    }
    op.word = OperandWord(kKindRegister, 0, reg);
    return true;
  }
  // "ebp" is among the reserved words too but takes no brackets, so it has to be handled before
  // the test for those.
  if (name == "ebp") {
    ++pos_;
    op.word = OperandWord(kKindEbp, 0, 0);
    return true;
  }
  if (ReservedWords().contains(name) && name != "data") {
    ++pos_;
    return ParseMemoryOperand(name, op);
  }
  ++pos_;
  // A name stands for a number, not a place: the label's number or the data's word index, which
  // Resolve fills in over the 0.
  op.pending = Pending{Field::kImmediate, RefKind::kSymbol, name, 0};
  op.immediate = true;
  return true;
}

// A data word or .word: a number of 32 bits, or anything an immediate operand takes.
bool Assembler::ParseWordValue(Field field, Operand& op) {
  op = {};
  const Token* t = Peek();
  // A plain number skips ImmediateFits: 0x7FFFFFFF is fine as a data word but not as an operand.
  if (t != nullptr && (t->kind == Tok::kNumber || IsPunct('-'))) {
    i64 v = 0;
    if (!ParseSigned(v)) return false;
    if (v < kWordMin || v > kWordMax) {
      Error("the value " + std::to_string(v) + " does not fit 32 bits");
      return false;
    }
    op.word = static_cast<u32>(v);
    return true;
  }
  if (!ParseOperand(op)) return false;
  if (!op.immediate) {
    Error("expected a number, a name or a literal, not an operand");
    return false;
  }
  // With kRaw, Resolve puts the value in without the immediate range check.
  if (op.pending) op.pending->field = field;
  return true;
}

void Assembler::Directive(const std::string& name) {
  if (name == "entry") {
    const Token* t = Peek();
    if (t == nullptr || t->kind != Tok::kIdent) {
      Error(".entry needs a label");
      return;
    }
    ++pos_;
    if (entryLabel_) {
      Error(".entry is already given at line " + std::to_string(entryLine_));
      return;
    }
    // Just the name is kept, so the label may be defined later; Run looks it up.
    entryLabel_ = t->text;
    entryLine_ = line_;
  } else if (name == "stamp") {
    const Token* t = Peek();
    if (t == nullptr || t->kind != Tok::kNumber) {
      Error(".stamp needs a number of 32 bits");
      return;
    }
    ++pos_;
    if (stamp_) {
      Error(".stamp is already given at line " + std::to_string(stampLine_));
      return;
    }
    stamp_ = static_cast<u32>(t->number);
    stampLine_ = line_;
  } else if (name == "result") {
    u32 reg = 0;
    if (!ParseRegister(reg, "after .result")) return;
    // Takes effect from the next line on, not for calls above.
    defaultResult_ = reg;
  } else if (name == "word") {
    do {
      Operand op;
      if (!ParseWordValue(Field::kRaw, op)) return;
      EmitCode(op);
    } while (Accept(','));
  } else {
    Error("unknown directive " + Quote("." + name) + " (.entry, .stamp, .result, .word)");
    return;
  }
  ExpectEnd();
}

void Assembler::Data() {
  // The '=' one token ahead tells "data NAME = ..." from a list whose first value is a name.
  if (Peek() != nullptr && Peek()->kind == Tok::kIdent && IsPunct('=', 1)) {
    std::string name = Peek()->text;
    pos_ += 2;
    // Defined before the values are read, so the name gets the index of the first of them.
    if (!DefineSymbol(name, SymbolKind::kData, 0)) return;
  }
  if (AtEnd()) {
    Error("data needs at least one value");
    return;
  }
  do {
    Operand op;
    if (!ParseWordValue(Field::kRaw, op)) return;
    EmitData(op);
  } while (Accept(','));
  ExpectEnd();
}

void Assembler::Opcode(const OpcodeInfo& op) {
  // Names and literals count as immediates, so a label or a text is refused as a destination as
  // well.
  auto destination = [&](const Operand& a) {
    if (!a.immediate) return true;
    Error("the destination of " + Quote(op.mnemonic) + " cannot be an immediate");
    return false;
  };
  switch (op.shape) {
    case OpcodeShape::kNone:
      if (!ExpectEnd()) return;
      EmitCode(op.word());
      return;
    case OpcodeShape::kTwoOperands: {
      Operand a, b;
      // Everything is parsed before the first word goes out, so a faulty line adds nothing to the
      // code.
      if (!ParseOperand(a) || !Expect(',', "between the operands of " + Quote(op.mnemonic)) || !ParseOperand(b) ||
          !ExpectEnd() || !destination(a))
        return;
      EmitCode(op.word());
      EmitCode(a);
      EmitCode(b);
      return;
    }
    case OpcodeShape::kOneOperand: {
      Operand a;
      if (!ParseOperand(a) || !ExpectEnd()) return;
      if (op.index == 30 && !destination(a)) return;  // pop writes its operand
      EmitCode(op.word());
      EmitCode(a);
      return;
    }
    case OpcodeShape::kLabelAndOperand: {
      Operand label, c;
      // The label is a bare word, not an operand, so it is read without the immediate range check.
      // If top is the first label, "jz top, r1" gives the opcode word, then 1, then 0x40000001.
      if (!ParseWordValue(Field::kRaw, label) || !Expect(',', "after the label of 'jz'") || !ParseOperand(c) ||
          !ExpectEnd())
        return;
      EmitCode(op.word());
      EmitCode(label);
      EmitCode(c);
      return;
    }
    case OpcodeShape::kRawRegister: {
      u32 reg = 0;
      if (!ParseRegister(reg, "for " + Quote(op.mnemonic)) || !ExpectEnd()) return;
      EmitCode(op.word());
      // The register goes in as a bare number: r5 is 5 here, where an operand would be 0x40000005.
      EmitCode(reg);
      return;
    }
    case OpcodeShape::kCall:
      CallStatement(defaultResult_);
      return;
  }
}

// "call NAME args" names a command explicitly (push, pop, mul and div are
// opcodes and commands both); "call WORD" calls a bare command word.
void Assembler::CallStatement(u32 result) {
  const Token* t = Peek();
  if (t != nullptr && t->kind == Tok::kNumber) {
    ++pos_;
    // The null entry turns off argument parsing and the count check, so anything after the word is
    // an error.
    Command(nullptr, static_cast<u32>(t->number), result);
    return;
  }
  if (t == nullptr || t->kind != Tok::kIdent) {
    Error("call needs a command name or a command word");
    return;
  }
  ++pos_;
  const CommandInfo* c = adv::FindCommand(t->text);
  if (c == nullptr) {
    Error("unknown command " + Quote(t->text) + Suggestion(t->text));
    return;
  }
  Command(c, c->word(), result);
}

// Pushes the arguments so that argument 1 is popped first, then op_call.
// A bare command word (no catalogue entry) takes no arguments here: the
// script pushes them itself.
void Assembler::Command(const CommandInfo* command, u32 word, u32 result) {
  std::vector<Operand> args;
  if (command != nullptr && !AtEnd()) {
    do {
      Operand a;
      if (!ParseOperand(a)) return;
      args.push_back(std::move(a));
    } while (Accept(','));
  }
  if (!ExpectEnd()) return;
  if (command != nullptr && args.size() != command->arguments) {
    const CommandDoc* doc = FindCommandDoc(command->name);
    const std::string names =
        doc != nullptr && command->arguments != 0 ? " (" + std::string(doc->arguments) + ")" : "";
    Error(Quote(command->name) + " takes " + std::to_string(command->arguments) + " argument" +
          (command->arguments == 1 ? "" : "s") + names + ", not " + std::to_string(args.size()));
    return;
  }
  // Two arguments a and b give push b, push a, call: two words for each push, then the call word,
  // the command word and the bare result register, seven in all.
  for (std::size_t i = args.size(); i-- > 0;) {
    EmitCode(kPushWord);
    EmitCode(args[i]);
  }
  EmitCode(kCallWord);
  EmitCode(word);
  EmitCode(result);
}

void Assembler::Line(std::string_view text) {
  // A line that fails here defines no labels either, so uses of them can bring undefined-label
  // errors of their own.
  if (!Tokenize(text, tokens_)) return;
  pos_ = 0;
  // Labels: "name:" at the start, any number of them.
  bool labelled = false;
  while (Peek() != nullptr && Peek()->kind == Tok::kIdent && IsPunct(':', 1)) {
    // A refused label does not stop the line: the rest is still checked for errors.
    DefineSymbol(Peek()->text, SymbolKind::kLabel, Here());
    pos_ += 2;
    labelled = true;
  }
  if (AtEnd()) return;
  const Token& head = *Peek();
  if (head.kind == Tok::kDirective) {
    ++pos_;
    Directive(head.text);
    return;
  }
  if (head.kind != Tok::kIdent) {
    Error("expected an instruction, not " + Describe(head));
    return;
  }
  if (head.text == "data") {
    if (labelled) {
      Error("a label marks code, not data: name data with \"data NAME = ...\"");
      return;
    }
    ++pos_;
    Data();
    return;
  }
  // "rN = command ...": the command's result goes to rN.
  u32 result = defaultResult_;
  bool assigned = false;
  if (IsPunct('=', 1)) {
    if (!ParseRegister(result, "before '='")) return;
    ++pos_;
    assigned = true;
  }
  const Token* name = Peek();
  if (name == nullptr || name->kind != Tok::kIdent) {
    Error("expected a command after '='");
    return;
  }
  ++pos_;
  const OpcodeInfo* op = adv::FindOpcodeByMnemonic(name->text);
  // This comes before the opcode test below, since call is the one opcode that may follow "rN =".
  if (op != nullptr && op->shape == OpcodeShape::kCall) {
    CallStatement(result);
    return;
  }
  // A name that is both opcode and command means the opcode on its own and the command after "rN
  // =": "div ..." against "r1 = div ...".
  if (op != nullptr && !assigned) {
    Opcode(*op);
    return;
  }
  const CommandInfo* c = adv::FindCommand(name->text);
  if (c != nullptr) {
    Command(c, c->word(), result);
    return;
  }
  if (op != nullptr) {
    Error(Quote(name->text) + " is an opcode and gives no result");
    return;
  }
  Error("unknown instruction or command " + Quote(name->text) + Suggestion(name->text));
}

// Runs once after the last line, when each label, data name and file has its number. A failed
// lookup moves on to the next fixup, so each bad use is reported.
void Assembler::Resolve(const std::map<std::string, u32>& fileIndex) {
  for (const Fixup& f : fixups_) {
    line_ = f.line;
    i64 value = 0;
    if (f.what.ref == RefKind::kFile) {
      // Never missing, because FileLiteral put the key into files_ when it made this reference.
      value = fileIndex.at(f.what.name);
    } else {
      auto it = symbols_.find(f.what.name);
      if (it == symbols_.end()) {
        Error("undefined label " + Quote(f.what.name));
        continue;
      }
      // A label's number is no data index, so using it as a Mem.dat offset would reach an
      // unrelated word.
      if (f.what.field == Field::kMemOffset && it->second.kind != SymbolKind::kData) {
        Error(Quote(f.what.name) + " is a label, not a data name");
        continue;
      }
      value = it->second.number;
    }
    value += f.what.addend;
    u32& word = f.inData ? data_[f.at] : code_[f.at];
    switch (f.what.field) {
      case Field::kImmediate:
        if (ImmediateFits(value, "the value")) word = static_cast<u32>(value);
        break;
      case Field::kRaw:
        word = static_cast<u32>(value);
        break;
      case Field::kMemOffset:
        if (value > kOffsetMax) {
          Error("Mem.dat word " + std::to_string(value) + " lies beyond what an operand reaches (0..4095)");
          break;
        }
        // Just the offset is added; kind and register are in the word already.
        word |= static_cast<u32>(value) << 16;
        break;
    }
  }
}

// FNV-1a over everything the game reads: a changed script gets a new stamp,
// the same script always the same one.
u32 Assembler::DefaultStamp(const Output& out) const {
  u32 h = 2166136261u;
  auto mix = [&](const std::vector<u8>& bytes, std::size_t from) {
    for (std::size_t i = from; i < bytes.size(); ++i) h = (h ^ bytes[i]) * 16777619u;
  };
  // The first 8 bytes of the script are left out; Run has written it with a stamp of 0 by then.
  mix(out.scriptSrc, 8);
  mix(out.fileDat, 0);
  mix(out.textDat, 0);
  mix(out.memDat, 0);
  mix(out.pointDat, 0);
  return h;
}

bool Assembler::Run(std::string_view source, Output& out) {
  if (source.starts_with("\xEF\xBB\xBF")) source.remove_prefix(3);
  // An empty source still goes round once, so line_ is at least 1 and the no-code error has a line
  // to name.
  while (!source.empty() || line_ == 0) {
    ++line_;
    std::size_t nl = source.find('\n');
    std::string_view text = source.substr(0, nl);
    Line(text);
    if (nl == std::string_view::npos) break;
    source.remove_prefix(nl + 1);
  }
  const int lastLine = line_;

  // Files sorted as File.dat keeps them; record 0 is the empty name, so a
  // file value of 0 never names a real file.
  std::map<std::string, u32> fileIndex;
  std::vector<FileRecord> records;
  if (!files_.empty()) {
    files_.insert(std::string(adv::kFileRecordSize, '\0'));
    // The set hands the names out in order, so each record's place in the list is the index that
    // Resolve writes.
    for (const std::string& f : files_) {
      fileIndex.emplace(f, static_cast<u32>(records.size()));
      FileRecord r;
      std::memcpy(r.data(), f.data(), r.size());
      records.push_back(r);
    }
  }
  Resolve(fileIndex);

  // Without .entry the script starts at its first word.
  u32 entry = kScriptBase;
  if (entryLabel_) {
    line_ = entryLine_;
    auto it = symbols_.find(*entryLabel_);
    if (it == symbols_.end()) {
      Error("undefined label " + Quote(*entryLabel_));
    } else if (it->second.kind != SymbolKind::kLabel) {
      Error(Quote(*entryLabel_) + " is a data name, not a label");
    } else if (it->second.position >= Here()) {
      // Here() is now the end of the code, so a label at that position marks nothing to run.
      Error("the entry label " + Quote(*entryLabel_) + " has no code after it");
    } else {
      entry = it->second.position;
    }
  }
  if (code_.empty()) {
    line_ = lastLine;
    Error("the script has no code");
  }
  std::stable_sort(warnings_.begin(), warnings_.end(),
                   [](const Diagnostic& a, const Diagnostic& b) { return a.line < b.line; });
  if (!errors_.empty()) {
    // Resolve and the entry check add their errors after those of the parsing, so sorting puts
    // them back in line order; a stable sort keeps several on one line as they came.
    std::stable_sort(errors_.begin(), errors_.end(),
                     [](const Diagnostic& a, const Diagnostic& b) { return a.line < b.line; });
    return false;
  }

  std::vector<u32> labelOffsets;
  for (const std::string& name : labelOrder_) {
    const Symbol& s = symbols_.at(name);
    // The offsets count from the first code word, without the header; label n is entry n - 1 of
    // the list.
    labelOffsets.push_back(s.position - kScriptBase);
    out.labelNumbers[name] = s.number;
    out.labelPositions[name] = s.position;
  }
  // The stamp covers the plain files, so scrambling does not change it.
  out.scriptSrc = adv::WriteScriptSrc(0, entry, code_);
  out.fileDat = adv::WriteFileDat(records, false);
  out.textDat = adv::WriteTextDat(texts_, false);
  out.memDat = adv::WriteMemDat(data_, false);
  out.pointDat = adv::WritePointDat(labelOffsets, false);
  // A stamp from the options wins over .stamp, and the hash is used when neither is given.
  u32 stamp = options_.stamp ? *options_.stamp : stamp_ ? *stamp_ : DefaultStamp(out);
  // Written again now that the stamp is known; the hash needed the finished files first.
  out.scriptSrc = adv::WriteScriptSrc(stamp, entry, code_);
  if (options_.scramble) {
    out.fileDat = adv::WriteFileDat(records, true);
    out.textDat = adv::WriteTextDat(texts_, true);
    out.memDat = adv::WriteMemDat(data_, true);
    out.pointDat = adv::WritePointDat(labelOffsets, true);
  }
  return true;
}

}  // namespace

bool Assemble(std::string_view source, std::string_view sourceName, const Options& options, Output& out,
              std::vector<Diagnostic>& errors) {
  std::vector<Diagnostic> warnings;
  return Assemble(source, sourceName, options, out, errors, warnings);
}

bool Assemble(std::string_view source, std::string_view sourceName, const Options& options, Output& out,
              std::vector<Diagnostic>& errors, std::vector<Diagnostic>& warnings) {
  errors.clear();
  warnings.clear();
  // out is touched only on success; on failure it keeps what the caller had.
  Output result;
  Assembler assembler(sourceName, options, errors, warnings);
  if (!assembler.Run(source, result)) return false;
  out = std::move(result);
  return true;
}

}  // namespace advasm
