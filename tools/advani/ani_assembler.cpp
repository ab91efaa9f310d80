/*
 * Turns the text of an animation program into bytes in one pass over the lines. Assemble cuts off
 * comments, splits each line with Fields and looks its first word up in kOps, then appends one
 * opcode byte and four bytes per operand to a code buffer. A label operand is written as the
 * label's number, so jumps forward need no patching; the offsets go into a table after the code.
 * The first error ends the run with its line number and no bytes.
 */
#include "advani/ani_assembler.h"

#include <charconv>
#include <map>
#include <optional>

namespace advani {

namespace {

struct OpSpec {
  const char* name;
  std::uint8_t code;
  int operands;
  int labelOperand;  // index of the operand that names a label, -1 none
};

// The operand count fixes an operation's length: 1 byte plus 4 for each operand, so "wait" takes 5
// bytes and "circle" 37. Only "jump" and "sub" have an operand that may name a label.
constexpr OpSpec kOps[] = {
    {"move", 0, 4, -1},         {"wait", 1, 1, -1},        {"scale", 2, 2, -1},       {"alpha", 3, 2, -1},
    {"rotate", 4, 4, -1},       {"move_now", 7, 3, -1},    {"wait_random", 8, 2, -1}, {"jump", 10, 1, 0},
    {"sub", 11, 2, 1},          {"rect_pos", 12, 2, -1},   {"rect", 13, 4, -1},       {"move_accel", 14, 4, -1},
    {"move_decel", 15, 4, -1},  {"move_to", 17, 5, -1},    {"move_sine", 18, 4, -1},  {"keep", 19, 0, -1},
    {"seek", 20, 3, -1},        {"circle", 21, 9, -1},     {"circle_once", 22, 9, -1}, {"init", 252, 0, -1},
    {"init_end", 253, 0, -1},   {"pause", 254, 1, -1},     {"end", 255, 0, -1},
};

// Lowest byte first, whatever the host's byte order: 0x102 becomes 02 01 00 00.
void Word(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Blanks, tabs and commas all separate, and blanks after a separator are trimmed, so "1, 2" gives
// two fields. Two commas in a row leave an empty field between them, which Number would refuse.
std::vector<std::string_view> Fields(std::string_view s) {
  std::vector<std::string_view> out;
  while (!(s = Trim(s)).empty()) {
    std::size_t end = s.find_first_of(" \t,");
    out.push_back(s.substr(0, end));
    if (end == std::string_view::npos) break;
    s.remove_prefix(end + 1);
  }
  return out;
}

// Decimal or 0x hex, optionally negative; "forever" is 0xFFFFFFFF.
std::optional<std::uint32_t> Number(std::string_view s) {
  if (s == "forever") return 0xFFFFFFFFu;
  const bool negative = !s.empty() && s.front() == '-';
  if (negative) s.remove_prefix(1);
  int base = 10;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    base = 16;
  }
  std::uint64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size() || v > 0xFFFFFFFFu) return std::nullopt;
  // Negative values go down to -0x80000000 and wrap to two's complement, so -1 and 0xFFFFFFFF give
  // the same word.
  if (negative && v > 0x80000000u) return std::nullopt;
  return negative ? static_cast<std::uint32_t>(0u - static_cast<std::uint32_t>(v)) : static_cast<std::uint32_t>(v);
}

bool Identifier(std::string_view s) {
  if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
  for (char c : s)
    if (!(c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

}  // namespace

AssembleResult Assemble(std::string_view text) {
  AssembleResult r;
  std::vector<std::uint8_t> code;
  std::map<std::string, std::uint32_t, std::less<>> labelIndex;  // in order of first mention
  std::vector<std::optional<std::uint32_t>> labelAt;
  std::vector<int> labelLine;
  std::uint32_t start = 0;
  bool startSet = false;
  // Gives a name its number at the first mention, be it a use or a definition, and remembers that
  // line for the undefined-label error. A new entry in labelAt stays empty until the definition is
  // met.
  const auto index = [&](std::string_view name, int line) {
    auto it = labelIndex.find(name);
    if (it != labelIndex.end()) return it->second;
    const auto n = static_cast<std::uint32_t>(labelAt.size());
    labelIndex.emplace(std::string(name), n);
    labelAt.emplace_back();
    labelLine.push_back(line);
    return n;
  };
  const auto fail = [&](int line, const std::string& what) {
    r.bytes.clear();
    r.error = "line " + std::to_string(line) + ": " + what;
    return r;
  };

  int line = 0;
  while (!text.empty()) {
    ++line;
    const std::size_t nl = text.find('\n');
    std::string_view s = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    if (const std::size_t hash = s.find_first_of("#;"); hash != std::string_view::npos) s = s.substr(0, hash);
    s = Trim(s);
    if (s.empty()) continue;
    if (s.back() == ':') {
      const std::string_view name = Trim(s.substr(0, s.size() - 1));
      if (!Identifier(name)) return fail(line, "bad label name '" + std::string(name) + "'");
      const std::uint32_t n = index(name, line);
      if (labelAt[n]) return fail(line, "label '" + std::string(name) + "' defined twice");
      // The offset counts bytes from the start of the code: after a single "wait 1" a label sits
      // at 5.
      labelAt[n] = static_cast<std::uint32_t>(code.size());
      continue;
    }
    const std::vector<std::string_view> f = Fields(s);
    if (f[0] == "start") {
      if (f.size() != 1) return fail(line, "start takes no operands");
      if (startSet) return fail(line, "a second start");
      start = static_cast<std::uint32_t>(code.size());
      startSet = true;
      continue;
    }
    const OpSpec* op = nullptr;
    for (const OpSpec& o : kOps)
      if (f[0] == o.name) op = &o;
    std::vector<std::uint32_t> operands;
    if (f[0] == "op") {
      // A raw opcode with any operands, for what has no name.
      if (f.size() < 2) return fail(line, "op needs an opcode");
      const auto c = Number(f[1]);
      if (!c || *c > 255) return fail(line, "bad opcode '" + std::string(f[1]) + "'");
      code.push_back(static_cast<std::uint8_t>(*c));
      for (std::size_t i = 2; i < f.size(); ++i) {
        const auto v = Number(f[i]);
        if (!v) return fail(line, "bad number '" + std::string(f[i]) + "'");
        Word(code, *v);
      }
      continue;
    }
    if (op == nullptr) return fail(line, "unknown operation '" + std::string(f[0]) + "'");
    if (static_cast<int>(f.size()) - 1 != op->operands)
      return fail(line, std::string(op->name) + " takes " + std::to_string(op->operands) + " operands");
    code.push_back(op->code);
    for (int i = 0; i < op->operands; ++i) {
      const std::string_view a = f[static_cast<std::size_t>(i) + 1];
      // "forever" would pass as an identifier too, so it is kept out here for Number to read. A
      // plain number in a label's place is written as it stands.
      if (i == op->labelOperand && Identifier(a) && a != "forever") {
        Word(code, index(a, line));
        continue;
      }
      const auto v = Number(a);
      if (!v) return fail(line, "bad number '" + std::string(a) + "'");
      Word(code, *v);
    }
  }
  // Checked after the last line, since a label may be used before it is defined.
  for (const auto& [name, n] : labelIndex)
    if (!labelAt[n]) return fail(labelLine[n], "label '" + name + "' is never defined");
  if (code.empty()) return fail(line, "no operations");
  // Labels from the last to label 0, which sits just before the two trailing words.
  r.bytes = std::move(code);
  // With two labels at 0 and 5 the tail holds 5, 0, then a zero word, then the start offset.
  for (std::size_t i = labelAt.size(); i-- > 0;) Word(r.bytes, *labelAt[i]);
  Word(r.bytes, 0);
  Word(r.bytes, start);
  return r;
}

}  // namespace advani
