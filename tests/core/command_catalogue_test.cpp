// The catalogue of opcodes and commands: every category's slots, the names,
// and the argument counts the assembler relies on.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/command_catalogue.h"

namespace {

// The shape expected of one category: slots counts every index its table has, and empty lists the
// indexes below that which hold no command.
struct CategoryShape {
  u32 category;
  u32 slots;
  std::vector<u32> empty;
};

// The slot counts add up to 680 and the empty lists hold 12 indexes, 3 + 1 + 3 + 1 + 4, which
// leaves the 668 commands checked below. A change to a category has to be made here and in that
// total.
const CategoryShape kShapes[] = {
    {2, 67, {}},
    {3, 92, {0, 1, 10}},
    {4, 21, {}},
    {5, 19, {}},
    {6, 11, {}},
    {7, 13, {}},
    {8, 48, {2}},
    {9, 65, {}},
    {10, 41, {18, 19, 20}},
    {11, 14, {}},
    {12, 3, {}},
    {13, 31, {}},
    {14, 26, {}},
    {15, 14, {}},
    {16, 6, {}},
    {17, 47, {22}},
    {18, 135, {0, 10, 15, 17}},
    {19, 4, {}},
    {20, 12, {}},
    {21, 5, {}},
    {22, 3, {}},
    {23, 3, {}},
};

TEST(CommandCatalogue, EveryCategoryHasItsSlotsAndEmptySlots) {
  std::map<u32, std::set<u32>> filled;
  // A set merges two entries with the same category and index, so the size check at the end is
  // what catches such a pair.
  for (const adv::CommandInfo& c : adv::CommandCatalogue()) filled[c.category].insert(c.index);
  u32 total = 0;
  for (const CategoryShape& shape : kShapes) {
    EXPECT_EQ(adv::CommandCategorySlots(shape.category), shape.slots) << "category " << shape.category;
    const std::set<u32> empty(shape.empty.begin(), shape.empty.end());
    for (u32 i = 0; i < shape.slots; ++i) {
      // Compares both ways: a command missing from its slot fails, and so does a command in a slot
      // listed as empty.
      EXPECT_EQ(filled[shape.category].contains(i), !empty.contains(i))
          << "category " << shape.category << " index " << i;
    }
    // The loop above stops at the last slot, so the highest filled index is checked apart to catch
    // a command past the table.
    EXPECT_LT(*filled[shape.category].rbegin(), shape.slots) << "category " << shape.category;
    total += shape.slots - static_cast<u32>(shape.empty.size());
  }
  EXPECT_EQ(total, 668u);
  EXPECT_EQ(adv::CommandCatalogue().size(), 668u);
  for (u32 c : {0u, 1u, 24u, 0xFFFFu}) EXPECT_EQ(adv::CommandCategorySlots(c), 0u) << c;
}

TEST(CommandCatalogue, NamesAreUniqueAndRoundTripThroughWords) {
  std::set<std::string> names;
  // Starting from 0 and demanding a strict rise means that no word is 0 and no two are equal.
  u32 previous = 0;
  for (const adv::CommandInfo& c : adv::CommandCatalogue()) {
    EXPECT_TRUE(names.insert(c.name).second) << c.name;
    EXPECT_GT(c.word(), previous) << c.name << ": ordered by word";
    previous = c.word();
    // Compares addresses, so the lookups must return the catalogue's own entry and not a copy of
    // it.
    EXPECT_EQ(adv::FindCommand(c.name), &c) << c.name;
    EXPECT_EQ(adv::FindCommandWord(c.word()), &c) << c.name;
    EXPECT_STREQ(adv::WordName(c.word()), c.name);
  }
  EXPECT_EQ(adv::FindCommand("no_such_command"), nullptr);
  EXPECT_EQ(adv::FindCommand(""), nullptr);
  EXPECT_EQ(adv::FindCommand(3, 10), nullptr) << "an empty slot";
  EXPECT_EQ(adv::FindCommand(18, 135), nullptr) << "past the table";
  EXPECT_EQ(adv::FindCommand(24, 0), nullptr);
  // An index this large does not fit the low 16 bits of a word: 2 << 16 | 0x10000 is 0x00030000,
  // which belongs to category 3.
  EXPECT_EQ(adv::FindCommand(2, 0x10000), nullptr);
  EXPECT_EQ(adv::WordName(0x00030000), nullptr);
}

// The commands whose argument lists needed reading, not counting: "as index
// 33", "two values", "format, 7 values", and those described only in prose.
TEST(CommandCatalogue, ArgumentCountsOfTheIrregularEntries) {
  struct Case {
    const char* name;
    u32 word;
    u32 arguments;
  };
  // The high half of a word is the category and the low half the index, so btn_blt at 0x0008001B
  // is category 8, index 27.
  const Case cases[] = {
      {"text", 0x00020002, 4},
      {"text_a", 0x00020010, 3},
      {"text_init", 0x00020000, 8},
      {"sp_paint", 0x00030028, 6},
      {"sp_bitblt_file", 0x00030038, 9},
      {"sp_delete_no_alpha255", 0x00030046, 6},
      {"sp_nop", 0x0003003B, 2},
      {"sp_channel_copy", 0x00030043, 11},
      {"select", 0x00060001, 1},
      {"select_item", 0x00060002, 6},
      {"end_select", 0x00060003, 0},
      {"btn_blt", 0x0008001B, 11},
      {"btn_set_ex", 0x00080029, 13},
      {"push", 0x00090015, 0},
      {"system_btn_enable", 0x000C0002, 2},
      {"debug_output", 0x000F0004, 8},
      {"action_circle_keep", 0x00110021, 12},
      {"action_circle", 0x00110022, 12},
      {"string", 0x00120006, 1},
      {"wsprint", 0x00120009, 10},
      {"get_access", 0x0012000C, 8},
      {"twitter", 0x0012002A, 2},
      {"edit", 0x0012002C, 4},
      {"debug_output_log", 0x0012005A, 8},
      {"debug_output_history", 0x0012005C, 8},
      {"is_scene_skip", 0x0012006C, 0},
      {"get_active_string_add_no", 0x00120086, 0},
      {"mul", 0x0014000A, 2},
      {"run", 0x00160000, 3},
      {"run_no_wait", 0x00160001, 0},
      {"run_stack", 0x00160002, 1},
      {"get_message_param", 0x00170002, 1},
  };
  for (const Case& c : cases) {
    const adv::CommandInfo* info = adv::FindCommand(c.name);
    ASSERT_NE(info, nullptr) << c.name;
    EXPECT_EQ(info->word(), c.word) << c.name;
    EXPECT_EQ(info->arguments, c.arguments) << c.name;
  }
  // Masked, so that select_item may carry other flags as well; select must carry none.
  EXPECT_EQ(adv::FindCommand("select_item")->flags & adv::kCommandReadBySelect, adv::kCommandReadBySelect);
  EXPECT_EQ(adv::FindCommand("select")->flags, 0);
}

TEST(OpcodeCatalogue, IndexesNamesAndLengths) {
  struct Case {
    const char* mnemonic;
    u32 index;
    // Length in words with the opcode itself counted: mov is 1 + 2 operands = 3, jmp is 2 and end
    // is 1.
    u32 words;
    adv::OpcodeShape shape;
  };
  using enum adv::OpcodeShape;
  const Case cases[] = {
      {"mov", 1, 3, kTwoOperands},  {"add", 2, 3, kTwoOperands},  {"sub", 3, 3, kTwoOperands},
      {"mul", 4, 3, kTwoOperands},  {"div", 5, 3, kTwoOperands},  {"and", 6, 3, kTwoOperands},
      {"or", 7, 3, kTwoOperands},   {"xor", 8, 3, kTwoOperands},  {"jmp", 9, 2, kOneOperand},
      {"jz", 10, 3, kLabelAndOperand}, {"gosub", 11, 2, kOneOperand}, {"eq", 12, 3, kTwoOperands},
      {"ne", 13, 3, kTwoOperands},  {"le", 14, 3, kTwoOperands},  {"ge", 15, 3, kTwoOperands},
      {"lt", 16, 3, kTwoOperands},  {"gt", 17, 3, kTwoOperands},  {"lor", 18, 3, kTwoOperands},
      {"land", 19, 3, kTwoOperands}, {"not", 20, 2, kRawRegister}, {"end", 21, 1, kNone},
      {"nop", 22, 1, kNone},        {"call", 23, 3, kCall},        {"ret", 24, 1, kNone},
      {"run_reset", 25, 1, kNone},  {"mod", 26, 3, kTwoOperands}, {"shl", 27, 3, kTwoOperands},
      {"sar", 28, 3, kTwoOperands}, {"neg", 29, 2, kRawRegister}, {"pop", 30, 2, kOneOperand},
      {"push", 31, 2, kOneOperand}, {"enter", 32, 2, kOneOperand}, {"leave", 33, 2, kOneOperand},
  };
  // Checked before the loop, which visits the table here and would not notice an opcode added to
  // the catalogue alone.
  ASSERT_EQ(adv::OpcodeCatalogue().size(), std::size(cases));
  for (const Case& c : cases) {
    const adv::OpcodeInfo* op = adv::FindOpcodeByMnemonic(c.mnemonic);
    ASSERT_NE(op, nullptr) << c.mnemonic;
    EXPECT_EQ(op->index, c.index) << c.mnemonic;
    EXPECT_EQ(op->words, c.words) << c.mnemonic;
    EXPECT_EQ(op->shape, c.shape) << c.mnemonic;
    // Opcodes use category 1, so call, index 23, has the word 0x00010017.
    EXPECT_EQ(op->word(), 0x00010000u | c.index);
    EXPECT_EQ(std::string(op->name), std::string("op_") + c.mnemonic);
    EXPECT_EQ(adv::FindOpcode(c.index), op);
    EXPECT_STREQ(adv::WordName(op->word()), op->name);
  }
  // Valid indexes run from 1 to 33, so 0 and 34 are the first ones outside. The mnemonic lookup
  // takes names without op_, which is why op_mov is not found.
  EXPECT_EQ(adv::FindOpcode(0), nullptr);
  EXPECT_EQ(adv::FindOpcode(34), nullptr);
  EXPECT_EQ(adv::FindOpcodeByMnemonic("op_mov"), nullptr);
  EXPECT_EQ(adv::WordName(0x00010000), nullptr);
}

}  // namespace
