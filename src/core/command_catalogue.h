// Names and shapes of everything a script word can name: the 33 opcodes of
// category 1 and the 668 commands of categories 2..23.  The assembler turns
// names into words with it; the engine turns words back into names for
// traces.  Handlers live elsewhere (the dispatch tables); this is only the
// catalogue.
#pragma once

#include <iterator>
#include <span>
#include <string_view>

#include "platform/qel/qel_types.h"

namespace adv {

// How an opcode's words after the opcode word are read.
enum class OpcodeShape : u8 {
  kNone,             // end, nop, ret, run_reset
  kTwoOperands,      // a, b: mov, add, eq, ...
  kOneOperand,       // a: jmp and gosub (value = label number), pop, push, enter, leave
  kLabelAndOperand,  // jz: raw label number, then operand c
  kRawRegister,      // not, neg: raw word, register index = word & 0xFFFF
  kCall,             // call: raw command word, raw result register
};

struct OpcodeInfo {
  u16 index;  // the word is 0x00010000 | index
  const char* name;      // "op_mov"
  const char* mnemonic;  // "mov": the name without its prefix, as advasm spells it
  u8 words;              // opcode word included
  OpcodeShape shape;
  constexpr u32 word() const noexcept { return 0x00010000u | index; }
};

// Commands whose arguments a preceding command reads rather than the
// interpreter: the items of a select block.
inline constexpr u8 kCommandReadBySelect = 1u << 0;

struct CommandInfo {
  u16 category;
  u16 index;
  const char* name;
  u8 arguments;  // values popped; argument 1 is popped first (pushed last)
  u8 flags;
  constexpr u32 word() const noexcept { return u32{category} << 16 | index; }
};

inline constexpr u32 kCatalogueCategoryFirst = 2;
inline constexpr u32 kCatalogueCategoryLast = 23;

// Opcodes 1..33 in index order.
std::span<const OpcodeInfo> OpcodeCatalogue() noexcept;
const OpcodeInfo* FindOpcode(u32 index) noexcept;
const OpcodeInfo* FindOpcodeByMnemonic(std::string_view mnemonic) noexcept;

// Every command, ordered by (category, index).  Empty slots have no entry.
std::span<const CommandInfo> CommandCatalogue() noexcept;
const CommandInfo* FindCommand(std::string_view name) noexcept;
const CommandInfo* FindCommand(u32 category, u32 index) noexcept;
inline const CommandInfo* FindCommandWord(u32 word) noexcept { return FindCommand(word >> 16, word & 0xFFFFu); }

// Slots of each category's handler table (filled and empty), by category.
inline constexpr u16 kCommandCategorySlotCounts[24] = {0,  0,  67, 92, 21, 19, 11, 13, 48, 65, 41, 14,
                                                       3,  31, 26, 14, 6,  47, 135, 4, 12, 5,  3,  3};
// Slots of a category's handler table; 0 outside 2..23.
inline u32 CommandCategorySlots(u32 category) noexcept {
  return category < std::size(kCommandCategorySlotCounts) ? kCommandCategorySlotCounts[category] : 0;
}

// The name of any word as a trace shows it: an opcode's or command's name,
// or null for a word that names nothing.
const char* WordName(u32 word) noexcept;

}  // namespace adv
