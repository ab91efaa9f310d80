// The shared string, path and monitor helpers: the values and counts they
// give, CP932 pairs whose trail byte is a "\" or a separator, lone lead bytes
// before the NUL, and destinations that must not be overrun.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/win_string_utils.h"
#include "platform/win32/monitors.h"
#include "support/sandbox.h"

namespace {

// "表" and "ソ": CP932 pairs whose second byte is 0x5C.
#define HYOU "\x95\x5C"
#define SO "\x83\x5C"

// A destination with guard bytes after its capacity, so that a write beyond
// it shows.
struct Guarded {
  explicit Guarded(std::size_t capacity) : bytes(capacity + 8, '#'), capacity(capacity) {}
  char* data() { return bytes.data(); }
  std::string text() const { return std::string(bytes.data(), strnlen(bytes.data(), capacity)); }
  bool guardIntact() const { return bytes.substr(capacity) == std::string(8, '#'); }
  std::string bytes;
  std::size_t capacity;
};

// AdvStrParseHex / AdvStrParseInt

struct NumberCase {
  const char* text;
  u32 value;
  u32 count;
};

TEST(ParseHex, ValueAndCount) {
  const NumberCase cases[] = {
      {"0x1F", 31, 4},
      {"ff8000", 16744448, 6},
      {"FF", 255, 2},
      {"1x2", 2, 3},
      {"80FF0000", 0x80FF0000u, 8},
      {"#80FF0000", 0, 0},      // callers pass the text after the "#"
      {"12g4", 0x12, 2},
      {"x", 0, 1},
      {"", 0, 0},
      {"123456789A", 0x3456789Au, 10},  // more than 8 digits keep the last 8
      {"FFFFFFFFFF", 0xFFFFFFFFu, 10},
      {"\x95\x5C" "1", 0, 0},
      {"A\x80", 10, 1},          // a lone high byte ends the run
  };
  for (const auto& c : cases) {
    u32 count = 99;
    EXPECT_EQ(AdvStrParseHex(c.text, &count), c.value) << c.text;
    EXPECT_EQ(count, c.count) << c.text;
  }
  EXPECT_EQ(AdvStrParseHex("7f", nullptr), 127u) << "the count may be absent";
}

TEST(ParseInt, ValueAndDigitCount) {
  const NumberCase cases[] = {
      {"-42abc", static_cast<u32>(-42), 2},
      {"+7", 7, 1},
      {" 5", 0, 0},
      {"", 0, 0},
      {"-", 0, 0},
      {"+-3", 0, 0},
      {"0012", 12, 4},
      {"2147483647", 2147483647u, 10},
      {"-2147483648", 0x80000000u, 10},
      {"4294967296", 0, 10},         // wraps modulo 2^32
      {"4294967297", 1, 10},
      {"-4294967295", 1, 10},
  };
  for (const auto& c : cases) {
    u32 count = 99;
    EXPECT_EQ(AdvStrParseInt(c.text, &count), static_cast<i32>(c.value)) << c.text;
    EXPECT_EQ(count, c.count) << c.text;
  }
}

// AdvStrLineLength

TEST(LineLength, CountsUpToAndIncludingTheLineEnding) {
  const struct {
    const char* text;
    u32 length;
  } cases[] = {
      {"ab\r\ncd", 4}, {"ab", 2}, {"ab\ncd", 3}, {"ab\rcd", 3}, {"ab\n\r", 3},
      {"\r\n", 2},     {"", 0},   {HYOU "\n", 3}, {"\x95", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(AdvStrLineLength(c.text), c.length) << c.text;
}

// AdvStrStripChars

TEST(StripChars, KeepsBytesOutsideTheSet) {
  const char crlfBlankTab[] = "\r\n \t";
  const struct {
    std::string buffer;
    const char* set;
    u32 setCount;
    u32 n;
    std::string kept;
  } cases[] = {
      {"a\tb\r\n", crlfBlankTab, 4, 5, "ab"},
      {"a\tb\r\nxyz", crlfBlankTab, 4, 5, "ab"},        // bytes after n are dropped
      {"Company\tName", "\t", 1, 12, "CompanyName"},
      {"a b", crlfBlankTab, 2, 3, "a b"},               // only setCount bytes of the set
      {"ab\0cd", crlfBlankTab, 4, 5, "ab"},             // n reaching past the NUL
      {HYOU SO, "\\", 1, 4, "\x95\x83"},                // byte by byte: trail bytes match
      {"\t\t", "\t", 1, 2, ""},
      {"abc", nullptr, 0, 3, "abc"},
  };
  for (const auto& c : cases) {
    char buffer[kAdvPathBytes];
    std::memset(buffer, 'Z', sizeof buffer);
    std::memcpy(buffer, c.buffer.data(), c.buffer.size());
    buffer[c.buffer.size()] = '\0';
    EXPECT_EQ(AdvStrStripChars(buffer, c.set, c.n, c.setCount), c.kept.size()) << c.buffer;
    EXPECT_EQ(std::string(buffer), c.kept) << c.buffer;
    EXPECT_EQ(std::count(buffer + c.kept.size(), buffer + sizeof buffer, '\0'),
              static_cast<long>(sizeof buffer - c.kept.size()))
        << "the rest of the buffer is cleared: " << c.buffer;
  }
}

TEST(StripChars, StaysInsideItsBuffer) {
  // An unterminated buffer and an n larger than it: the scan stops one byte
  // short so the terminator fits, and nothing past the buffer is touched.
  Guarded g(6);
  std::memset(g.data(), 'a', 6);
  EXPECT_EQ(AdvStrStripChars(g.data(), "\t", 1000, 1, 6), 5u);
  EXPECT_EQ(g.text(), "aaaaa");
  EXPECT_TRUE(g.guardIntact());
  EXPECT_EQ(AdvStrStripChars(g.data(), "\t", 3, 1, 0), 0u);
  EXPECT_TRUE(g.guardIntact());
}

// AdvStrTokenCopy

struct TokenCase {
  std::string source;
  const char* delimiters;
  u32 limit;
  std::size_t capacity;
  std::string token;
  u32 result;
};

TEST(TokenCopy, CopiesUpToADelimiter) {
  const TokenCase cases[] = {
      {"ab,cd", ",", 100, 64, "ab", 3},
      {"ab", ",", 100, 64, "ab", 3},
      {"", ",", 100, 64, "", 1},
      {",cd", ",", 100, 64, "", 1},
      {"key = value", " =", 100, 64, "key", 4},
      {"%-5d rest", " ", 100, 64, "%-5d", 5},
      // The trail 0x5C of a pair is not a delimiter; the "\" after it is.
      {HYOU SO "\\x", "\\", 100, 64, HYOU SO, 5},
      {"a" HYOU "," "b", ",", 100, 64, "a" HYOU, 4},
      // Half-width katakana take their follower too: the "," after "ｱ" is swallowed.
      {"\xB1,b,c", ",", 100, 64, "\xB1,b", 4},
      // A lead byte right before the NUL is taken alone and ends the text.
      {"ab\x95", ",", 100, 64, "ab\x95", 4},
      {"\x81", ",", 100, 64, "\x81", 2},
      // The limit: stop once more than limit bytes are copied.
      {"abcdef", ",", 2, 64, "abc", 4},
      {"a" HYOU "cd", ",", 1, 64, "a" HYOU, 4},
      {"abcdef", ",", 0, 64, "a", 2},
  };
  for (const auto& c : cases) {
    Guarded g(c.capacity);
    EXPECT_EQ(AdvStrTokenCopy(g.data(), c.source.c_str(), c.delimiters, c.limit, c.capacity), c.result)
        << c.source;
    EXPECT_EQ(g.text(), c.token) << c.source;
    EXPECT_TRUE(g.guardIntact()) << c.source;
  }
}

TEST(TokenCopy, NeverWritesBeyondTheDestination) {
  // Exact capacities: a token that fits with its NUL, one that does not, and
  // a pair that would straddle the end (it is left out whole).
  const TokenCase cases[] = {
      {"abc,d", ",", 100, 4, "abc", 4},
      {"abcd,e", ",", 100, 4, "abc", 4},
      {"ab" HYOU ",", ",", 100, 4, "ab", 3},
      {"ab" HYOU ",", ",", 100, 5, "ab" HYOU, 5},
      {"abcdef", ",", 3, 4, "abc", 4},  // the limit would let a fourth byte in
      {"abc", ",", 100, 1, "", 1},
      {"abc", ",", 100, 0, "", 1},
  };
  for (const auto& c : cases) {
    Guarded g(c.capacity);
    EXPECT_EQ(AdvStrTokenCopy(g.data(), c.source.c_str(), c.delimiters, c.limit, c.capacity), c.result)
        << c.source << " in " << c.capacity;
    if (c.capacity > 0) {
      EXPECT_EQ(g.text(), c.token) << c.source << " in " << c.capacity;
    }
    EXPECT_TRUE(g.guardIntact()) << c.source << " in " << c.capacity;
  }
}

TEST(TokenCopy, StepsThroughATextByItsResult) {
  const char* text = "one,\x95\x5C,three";
  std::vector<std::string> tokens;
  for (const char* p = text;;) {
    char token[16];
    const u32 used = AdvStrTokenCopy(token, p, ",", 100, sizeof token);
    tokens.push_back(token);
    if (p[used - 1] == '\0') break;
    p += used;
  }
  EXPECT_EQ(tokens, (std::vector<std::string>{"one", HYOU, "three"}));
}

// AdvStrFieldGet

struct FieldCase {
  std::string text;
  u32 n;
  char separator;
  std::string field;  // "<untouched>" when the result is 0
  u32 result;
};

TEST(FieldGet, TakesFieldN) {
  const FieldCase cases[] = {
      {"a/b/c", 0, '/', "a", 2},
      {"a/b/c", 1, '/', "b", 2},
      {"a/b/c", 2, '/', "c", 2},
      {"a/b/c", 3, '/', "<untouched>", 0},
      {"a/b/c", 40, '/', "<untouched>", 0},
      {"a//c", 1, '/', "", 1},
      {"a/b/", 2, '/', "", 1},
      {"", 0, '/', "", 1},
      {"", 1, '/', "<untouched>", 0},
      {"Company/Sub", 1, '/', "Sub", 4},
      {"file.pgd,0,1|2", 2, ',', "1|2", 4},
      {"1|2", 1, '|', "2", 2},
      // Pairs whose trail is the separator are skipped whole, in the walk
      // and in the copy.
      {HYOU "\\" SO "\\c", 1, '\\', SO, 3},
      {HYOU "\\" SO "\\c", 2, '\\', "c", 2},
      {HYOU SO, 1, '\\', "<untouched>", 0},
      {HYOU SO, 0, '\\', HYOU SO, 5},
      // A lone lead byte at the end ends the text.
      {"a/\x95", 1, '/', "\x95", 2},
      {"a\x95", 1, '/', "<untouched>", 0},
      {"\x95", 1, '\0', "<untouched>", 0},
  };
  for (const auto& c : cases) {
    char dest[32];
    std::strcpy(dest, "<untouched>");
    EXPECT_EQ(AdvStrFieldGet(dest, c.text.c_str(), c.n, sizeof dest, c.separator), c.result)
        << c.text << " field " << c.n;
    EXPECT_EQ(std::string(dest), c.field) << c.text << " field " << c.n;
  }
}

TEST(FieldGet, CutsAFieldToItsDestination) {
  const struct {
    std::string text;
    std::size_t capacity;
    std::string field;
    u32 result;
  } cases[] = {
      {"abc/d", 4, "abc", 4},
      {"abcd/e", 4, "abc", 4},
      {"ab" HYOU "/e", 4, "ab", 3},  // the pair does not fit and stays out whole
      {"ab" HYOU "/e", 5, "ab" HYOU, 5},
      {"abc", 1, "", 1},
  };
  for (const auto& c : cases) {
    Guarded g(c.capacity);
    EXPECT_EQ(AdvStrFieldGet(g.data(), c.text.c_str(), 0, c.capacity, '/'), c.result) << c.text;
    EXPECT_EQ(g.text(), c.field) << c.text;
    EXPECT_TRUE(g.guardIntact()) << c.text;
  }
  Guarded none(0);
  EXPECT_EQ(AdvStrFieldGet(none.data(), "abc", 0, 0, '/'), 1u);
  EXPECT_TRUE(none.guardIntact());
}

// AdvPathExists

TEST(PathExists, TellsFilesFromFolders) {
  advtest::Sandbox box;
  box.writeGameFile("data/a.txt", "a");
  box.writeGameFile("\xE8\xA1\xA8/x.txt", "x");  // UTF-8 "表": its CP932 trail byte is "\"
  std::filesystem::create_directories(box.game() + "/save/sub");
  const struct {
    const char* path;
    u32 kind;
  } cases[] = {
      {"data", 2},
      {"data\\a.txt", 1},
      {"DATA\\A.TXT", 1},
      {"data\\missing.txt", 0},
      {"missing\\a.txt", 0},
      {"data\\*.txt", 1},
      {"data\\*.png", 0},
      {"save\\s*", 2},
      {HYOU, 2},
      {HYOU "\\x.txt", 1},
      {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(AdvPathExists(c.path), c.kind) << c.path;
  EXPECT_EQ(AdvPathExists(box.virtualPath("data").c_str()), 2u);
}

// AdvMonitorEnumProc over EnumDisplayMonitors

class MonitorTest : public ::testing::Test {
 protected:
  void TearDown() override { win32::SetDisplayMonitors({}); }

  static MonitorQuery Query(POINT p) {
    return {MonitorFromPoint(p, MONITOR_DEFAULTTONEAREST), -1, {0, 0, 0, 0}, kMonitorQueryByHandle};
  }
  static void Run(MonitorQuery& q) {
    ASSERT_TRUE(EnumDisplayMonitors(nullptr, nullptr, AdvMonitorEnumProc, reinterpret_cast<LPARAM>(&q)));
  }
};

TEST_F(MonitorTest, HeadlessHasOnePrimaryDisplay) {
  MonitorQuery q = Query({100, 100});
  Run(q);
  EXPECT_EQ(q.index, 0);
  EXPECT_EQ(std::vector<i32>(q.rect, q.rect + 4), (std::vector<i32>{0, 0, 1280, 720}));
}

TEST_F(MonitorTest, FindsTheTargetsPositionAndRectangle) {
  win32::SetDisplayMonitors({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true},
                             {{1920, 0, 3840, 1080}, {1920, 0, 3840, 1080}, false},
                             {{-1280, 0, 0, 1024}, {-1280, 0, 0, 1024}, false}});
  const struct {
    POINT point;
    i32 index;
    std::vector<i32> rect;
  } cases[] = {
      {{2000, 500}, 1, {1920, 0, 3840, 1080}},
      {{10, 10}, 0, {0, 0, 1920, 1080}},
      {{-5, 0}, 2, {-1280, 0, 0, 1024}},
      {{5000, 500}, 1, {1920, 0, 3840, 1080}},  // off every display: the nearest
  };
  for (const auto& c : cases) {
    MonitorQuery q = Query(c.point);
    Run(q);
    EXPECT_EQ(q.index, c.index) << c.point.x;
    EXPECT_EQ(std::vector<i32>(q.rect, q.rect + 4), c.rect) << c.point.x;
  }
}

struct Counting {
  MonitorQuery query;
  int calls = 0;
};

BOOL CountingProc(HMONITOR m, HDC dc, RECT* r, LPARAM data) {
  auto* c = reinterpret_cast<Counting*>(data);
  ++c->calls;
  return AdvMonitorEnumProc(m, dc, r, reinterpret_cast<LPARAM>(&c->query));
}

TEST_F(MonitorTest, StopsAtTheTargetAndIgnoresOtherModes) {
  win32::SetDisplayMonitors({{{0, 0, 800, 600}, {0, 0, 800, 600}, true},
                             {{800, 0, 1600, 600}, {800, 0, 1600, 600}, false},
                             {{1600, 0, 2400, 600}, {1600, 0, 2400, 600}, false}});
  Counting found{Query({900, 10})};
  EnumDisplayMonitors(nullptr, nullptr, CountingProc, reinterpret_cast<LPARAM>(&found));
  EXPECT_EQ(found.calls, 2);
  EXPECT_EQ(found.query.index, 1);

  Counting other{Query({900, 10})};
  other.query.mode = 0;
  EnumDisplayMonitors(nullptr, nullptr, CountingProc, reinterpret_cast<LPARAM>(&other));
  EXPECT_EQ(other.calls, 1);
  EXPECT_EQ(other.query.index, -1);
  EXPECT_EQ(std::vector<i32>(other.query.rect, other.query.rect + 4), (std::vector<i32>{0, 0, 0, 0}));
}

TEST_F(MonitorTest, AStaleHandleIsNoDisplay) {
  const HMONITOR before = MonitorFromPoint({10, 10}, MONITOR_DEFAULTTONEAREST);
  win32::SetDisplayMonitors({{{0, 0, 640, 480}, {0, 0, 640, 480}, true}});
  MONITORINFO info{};
  info.cbSize = sizeof info;
  EXPECT_FALSE(GetMonitorInfoA(before, &info));
  MonitorQuery q{before, -1, {7, 7, 7, 7}, kMonitorQueryByHandle};
  Run(q);
  EXPECT_EQ(q.index, 0) << "counted, but not found";
  EXPECT_EQ(std::vector<i32>(q.rect, q.rect + 4), (std::vector<i32>{7, 7, 7, 7}));

  const HMONITOR now = MonitorFromPoint({10, 10}, MONITOR_DEFAULTTONULL);
  ASSERT_TRUE(GetMonitorInfoA(now, &info));
  EXPECT_EQ(info.dwFlags, MONITORINFOF_PRIMARY);
  EXPECT_EQ(info.rcMonitor.right, 640);
  EXPECT_EQ(MonitorFromPoint({700, 10}, MONITOR_DEFAULTTONULL), nullptr);
  info.cbSize = 36;
  EXPECT_FALSE(GetMonitorInfoA(now, &info)) << "only the 40-byte record";
}

}  // namespace
