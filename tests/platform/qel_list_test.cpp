// Tagged lists: head/tail/tag semantics, walks, handles and threads.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/qel/qel.h"

namespace {

// Entries are the addresses of these, named by their letter in the tables.
int g_items[26];

// Letters must lie in 'a' to 'z', since the offset from 'a' indexes g_items directly: 'c' gives
// &g_items[2]. These tests use the ints only for their addresses.
void* Item(char c) { return &g_items[c - 'a']; }

// The inverse of Item. A non-null pointer has to come from g_items, because subtracting the array
// from any other address is undefined. A pointer to g_items[2] gives 'a' + 2, which is "c".
std::string Name(void* p) {
  if (p == nullptr) return "-";
  return std::string(1, static_cast<char>('a' + (static_cast<int*>(p) - g_items)));
}

// One step of a sequence; `want` is the entry name returned ("-" = null), or
// the count / TRUE-FALSE as text.
struct Op {
  enum Kind { Push, PushLast, Pop, PopFirst, Get, Count, Delete } kind;
  // PopFirst and Delete do not use it and their builders leave it 0. In the other kinds 0 is an
  // ordinary tag to match.
  u32 tag;
  char item;  // Push, PushLast, Delete
  u32 n;      // Get
  std::string want;
};

// Both push builders expect success. Apply turns the result into text with std::to_string, so a
// true result has to read "1".
Op Push(u32 tag, char c) { return {Op::Push, tag, c, 0, "1"}; }
Op PushLast(u32 tag, char c) { return {Op::PushLast, tag, c, 0, "1"}; }
Op Pop(u32 tag, std::string want) { return {Op::Pop, tag, 0, 0, std::move(want)}; }
Op PopFirst(std::string want) { return {Op::PopFirst, 0, 0, 0, std::move(want)}; }
Op Get(u32 tag, u32 n, std::string want) { return {Op::Get, tag, 0, n, std::move(want)}; }
Op Count(u32 tag, u32 n) { return {Op::Count, tag, 0, 0, std::to_string(n)}; }
// Has no tag to give: QelListDelete is told only the pointer, and the expected text says whether
// an entry was found.
Op Delete(char c, bool found) { return {Op::Delete, 0, c, 0, found ? "1" : "0"}; }

// The name becomes the suffix of the generated test name, so it must be unique in the table and
// limited to characters gtest accepts there, letters and digits.
struct ListCase {
  const char* name;
  std::vector<Op> ops;
};

// Runs one step against the real list and turns whatever comes back into text. Pointers, counts
// and flags can then all be compared with the one `want` string.
std::string Apply(u32 list, const Op& op) {
  switch (op.kind) {
    case Op::Push:
      return std::to_string(QelListPush(list, Item(op.item), op.tag));
    case Op::PushLast:
      return std::to_string(QelListPushLast(list, Item(op.item), op.tag));
    case Op::Pop:
      return Name(QelListPop(list, op.tag));
    case Op::PopFirst:
      return Name(QelListPopFirst(list));
    case Op::Get:
      return Name(QelListGetData(list, op.tag, op.n));
    case Op::Count:
      return std::to_string(QelListGetDataCount(list, op.tag));
    case Op::Delete:
      return std::to_string(QelListDelete(list, Item(op.item)));
  }
  // Reached only when kind holds none of the listed values. No builder with a fixed result expects
  // "?" and no table entry asks for it, so such a step fails its comparison.
  return "?";
}

class ListSemantics : public ::testing::TestWithParam<ListCase> {};

// Every case starts from a new list, so no entries carry over from one table row to the next.
TEST_P(ListSemantics, SequenceGivesExpectedResults) {
  u32 list = QelListCreate();
  ASSERT_NE(list, 0u);
  const std::vector<Op>& ops = GetParam().ops;
  for (std::size_t i = 0; i < ops.size(); ++i) {
    // EXPECT lets the sequence go on after a mismatch. Later steps work on the list as it then
    // stands, so the first step reported is the one to look at.
    EXPECT_EQ(Apply(list, ops[i]), ops[i].want) << "step " << i;
  }
  QelListRelease(list);
}

// Tag 1 = the draw queue (appended at the tail), tag 2 = call entries (pushed
// at the head), as the engine shares one list between them.
INSTANTIATE_TEST_SUITE_P(
    Table, ListSemantics,
    ::testing::Values(
        ListCase{"PushPutsAtTheHead",
                 {Push(1, 'a'), Push(1, 'b'), Push(1, 'c'), Get(1, 0, "c"), Get(1, 2, "a"),
                  Pop(1, "c"), Pop(1, "b"), Pop(1, "a"), Pop(1, "-")}},
        ListCase{"PushLastPutsAtTheTail",
                 {PushLast(1, 'a'), PushLast(1, 'b'), Push(1, 'z'), PushLast(1, 'c'),
                  Pop(1, "z"), Pop(1, "a"), Pop(1, "b"), Pop(1, "c"), Pop(1, "-")}},
        ListCase{"DrawQueueAndCallEntriesInterleaved",
                 {PushLast(1, 'a'), Push(2, 'x'), PushLast(1, 'b'), Push(2, 'y'), Count(1, 2),
                  Count(2, 2), Pop(2, "y"), Pop(1, "a"), Pop(2, "x"), Count(1, 1), Pop(1, "b"),
                  Pop(1, "-"), Pop(2, "-"), PopFirst("-")}},
        ListCase{"PopByTagSkipsOtherTagsAndKeepsThem",
                 {Push(2, 'x'), Push(1, 'a'), Push(2, 'y'), Pop(1, "a"), Pop(1, "-"),
                  PopFirst("y"), PopFirst("x"), PopFirst("-")}},
        ListCase{"PopFirstTakesTheHeadWhateverItsTag",
                 {PushLast(2, 'x'), PushLast(1, 'a'), Push(3, 'r'), PopFirst("r"),
                  PopFirst("x"), PopFirst("a")}},
        ListCase{"GetDataCountsOnlyItsOwnTagFromTheHead",
                 {Push(1, 'a'), Push(2, 'x'), Push(1, 'b'), Push(2, 'y'), Push(1, 'c'),
                  Get(1, 0, "c"), Get(1, 1, "b"), Get(1, 2, "a"), Get(1, 3, "-"),
                  Get(2, 0, "y"), Get(2, 1, "x"), Get(2, 2, "-"), Count(1, 3), Count(2, 2),
                  Count(0, 0), Count(3, 0)}},
        ListCase{"GetDataDoesNotRemove",
                 {Push(1, 'a'), Get(1, 0, "a"), Get(1, 0, "a"), Count(1, 1), Pop(1, "a")}},
        ListCase{"DeleteRemovesOneEntryAndKeepsTheOrder",
                 {PushLast(1, 'a'), PushLast(2, 'x'), PushLast(1, 'b'), PushLast(1, 'c'),
                  Delete('b', true), Delete('b', false), Count(1, 2), Get(1, 0, "a"),
                  Get(1, 1, "c"), Get(2, 0, "x"), PopFirst("a"), PopFirst("x"),
                  PopFirst("c")}},
        ListCase{"OnePointerUnderTwoTags",
                 {Push(1, 'a'), Push(2, 'a'), Pop(2, "a"), Count(1, 1), Count(2, 0),
                  Pop(1, "a")}},
        ListCase{"TagZeroIsATagLikeAnyOther",
                 {PushLast(0, 'a'), PushLast(256, 'f'), Pop(0, "a"), Pop(0, "-"),
                  Pop(256, "f")}},
        ListCase{"OperationsOnAnEmptyList",
                 {Pop(1, "-"), PopFirst("-"), Get(1, 0, "-"), Count(1, 0),
                  Delete('a', false)}}),
    [](const ::testing::TestParamInfo<ListCase>& p) { return std::string(p.param.name); });

// The list reads a, x, b, y, c from the head, with the two tags alternating, so a walk has to step
// over a foreign entry between any two of its own.
TEST(ListWalk, FindAndFindNextVisitTheTagsEntriesFromTheHead) {
  u32 list = QelListCreate();
  QelListPushLast(list, Item('a'), 1);
  QelListPushLast(list, Item('x'), 2);
  QelListPushLast(list, Item('b'), 1);
  QelListPushLast(list, Item('y'), 2);
  QelListPushLast(list, Item('c'), 1);
  QelListIter it{};
  std::string seen;
  // FindNext is handed only the iterator, so Find must run first and leave in it all that the walk
  // needs. Null ends the loop, and the names gathered on the way show both the order and that
  // nothing was skipped or repeated.
  for (void* p = QelListFind(list, 1, &it); p != nullptr; p = QelListFindNext(&it)) seen += Name(p);
  EXPECT_EQ(seen, "abc");
  EXPECT_EQ(QelListFindNext(&it), nullptr);  // stays at the end
  // The iterator that has just run out is used again: Find starts a new walk with it, here for the
  // other tag.
  EXPECT_EQ(Name(QelListFind(list, 2, &it)), "x");
  EXPECT_EQ(Name(QelListFindNext(&it)), "y");
  // No entry carries tag 9, so Find itself already answers null.
  EXPECT_EQ(QelListFind(list, 9, &it), nullptr);
  QelListRelease(list);
}

TEST(ListHandles, ZeroAndReleasedHandlesAreNoOps) {
  u32 list = QelListCreate();
  QelListPush(list, Item('a'), 1);
  QelListRelease(list);
  // The slot is reused by the next list: the old handle must not reach it.
  u32 reused = QelListCreate();
  // This entry is the witness for the loop below. It has the tag and pointer that the dead handles
  // ask for, so a call that wrongly reached this list would return it, remove it or change the
  // count.
  QelListPush(reused, Item('b'), 1);
  // The same calls are made with the null handle and with the released one, and both have to
  // behave like a list that holds nothing and accepts nothing.
  for (u32 dead : {0u, list}) {
    EXPECT_FALSE(QelListPush(dead, Item('c'), 1));
    EXPECT_FALSE(QelListPushLast(dead, Item('c'), 1));
    EXPECT_EQ(QelListPop(dead, 1), nullptr);
    EXPECT_EQ(QelListPopFirst(dead), nullptr);
    EXPECT_EQ(QelListGetDataCount(dead, 1), 0u);
    EXPECT_EQ(QelListGetData(dead, 1, 0), nullptr);
    // Asks for 'b' because that pointer really is in the live list; an absent one would give false
    // either way.
    EXPECT_FALSE(QelListDelete(dead, Item('b')));
    QelListIter it{};
    EXPECT_EQ(QelListFind(dead, 1, &it), nullptr);
    // For `list` this is a second release. It must not take down the list that was created
    // afterwards, which the checks after the loop still use.
    QelListRelease(dead);
  }
  EXPECT_NE(list, reused);
  // A count of 1 shows that none of the pushes of 'c' got through, and the pop that follows shows
  // that the entry left is still 'b'.
  EXPECT_EQ(QelListGetDataCount(reused, 1), 1u);
  EXPECT_EQ(Name(QelListPop(reused, 1)), "b");
  EXPECT_FALSE(QelListPush(reused, nullptr, 1));  // null could not be told from "none"
  QelListRelease(reused);
}

TEST(ListHandles, ReleaseFreesTheListNotTheEntries) {
  u32 before = QelGetAllocCount();
  u32 list = QelListCreate();
  void* a = QelMemoryAlloc(32, 1);
  QelListPush(list, a, 1);
  QelListRelease(list);
  // Only the caller's block is still outstanding. Whatever the list added to the count is gone
  // after its release, and the entry was not freed along with it.
  EXPECT_EQ(QelGetAllocCount(), before + 1);
  static_cast<char*>(a)[31] = 1;  // still the caller's block
  QelMemoryFree(a);
  EXPECT_EQ(QelGetAllocCount(), before);
}

TEST(ListThreads, PushesAndPopsFromTwoThreadsKeepEveryEntry) {
  u32 list = QelListCreate();
  constexpr int kEach = 5000;
  // Both threads work on the same list but each under its own tag, so each final count depends on
  // one thread's work alone, however the two interleave.
  auto worker = [list](u32 tag) {
    for (int i = 0; i < kEach; ++i) {
      // The 26 addresses come round again and again, so the same pointer is in the list many times
      // under both tags. Each push has to count as an entry of its own.
      QelListPushLast(list, Item('a' + static_cast<char>(i % 26)), tag);
      // Follows a push under the same tag by the same thread, so there is always an entry to take
      // and each of these pops lowers the count by one.
      if (i % 3 == 0) QelListPop(list, tag);
    }
  };
  std::thread t1(worker, 1u), t2(worker, 2u);
  t1.join();
  t2.join();
  // Pops happen at i = 0, 3, ... 4998, which is 5000 / 3 rounded up: (5000 + 2) / 3 = 1667. That
  // leaves 5000 - 1667 = 3333 entries for each tag.
  u32 expected = kEach - (kEach + 2) / 3;
  EXPECT_EQ(QelListGetDataCount(list, 1), expected);
  EXPECT_EQ(QelListGetDataCount(list, 2), expected);
  QelListRelease(list);
}

}  // namespace
