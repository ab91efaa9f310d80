/*
 * Gathers operations in call order while noting code positions for the labels and the start;
 * bytes() then puts those positions behind the code.
 */
#include "support/ani_builder.h"

namespace advtest {

namespace {
void Word(std::string& out, u32 v) {
  for (u32 i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
}
}  // namespace

AniBuilder& AniBuilder::op(u8 code, std::initializer_list<u32> operands) {
  code_.push_back(code);
  for (u32 v : operands)
    for (u32 i = 0; i < 4; ++i) code_.push_back(static_cast<u8>(v >> (8 * i) & 0xFF));
  return *this;
}

AniBuilder& AniBuilder::label(u32 n) {
  // Labels can come in any order: placing label 2 first makes three entries, and 0 and 1 stay at
  // position 0 until placed.
  if (labels_.size() <= n) labels_.resize(n + 1, 0);
  labels_[n] = static_cast<u32>(code_.size());
  return *this;
}

AniBuilder& AniBuilder::start() {
  start_ = static_cast<u32>(code_.size());
  return *this;
}

AniBuilder& AniBuilder::raw(std::initializer_list<u8> bytes) {
  code_.insert(code_.end(), bytes);
  return *this;
}

std::string AniBuilder::bytes() const {
  std::string out(code_.begin(), code_.end());
  // The test comes before the decrement, so the unsigned index stops at 0 without wrapping.
  for (std::size_t i = labels_.size(); i-- > 0;) Word(out, labels_[i]);
  Word(out, 0);
  Word(out, start_);
  return out;
}

}  // namespace advtest
