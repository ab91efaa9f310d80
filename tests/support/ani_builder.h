// Animation programs for tests: opcodes with little-endian u32 operands,
// labels placed where the code stands, and the start word.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "platform/qel/qel_types.h"

namespace advtest {

class AniBuilder {
 public:
  // One operation: the opcode, then each operand as 4 bytes.
  AniBuilder& op(u8 code, std::initializer_list<u32> operands = {});
  // Label n names the next operation.
  AniBuilder& label(u32 n);
  // The program starts at the next operation (default: position 0).
  AniBuilder& start();
  // Raw bytes, for cut-off operands.
  AniBuilder& raw(std::initializer_list<u8> bytes);
  // Code, the labels (label 0 nearest the end), the unread word, the start.
  std::string bytes() const;

 private:
  std::vector<u8> code_;
  std::vector<u32> labels_;
  u32 start_ = 0;
};

}  // namespace advtest
