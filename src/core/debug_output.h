// The script's printf: a format text and seven arguments from the value
// stack, turned into one line for a debug channel.  debug_output prints on
// channel 16, debug_output_log on 0 and debug_output_history on 10.
#pragma once

#include "core/game_context.h"

constexpr u32 kDebugOutputSize = 2048;  // the line, its terminator included
constexpr u32 kDebugFormatChars = 514;  // the longest format read
constexpr u32 kDebugOutputArgs = 7;

struct AdvDebugLine {
  char text[kDebugOutputSize];
  u32 length;
  bool overflow;  // a piece did not fit: the text stops before it
};

// Formats `format` with the arguments, in the order the conversions name them:
//   %d %D         decimal;
//   %x %X         eight upper-case hex digits;
//   %t %T         the argument as a text value;
//   %f %F         the argument as a file name (not marked used);
//   %<1..13 digits>d  decimal with that printf width ("%05d" pads with zeros).
// Anything else drops the "%" and the one character after it and takes no
// argument.  Conversions past the seventh print nothing.  A piece that would
// not fit in the line stops the formatting, with overflow set.
void AdvDebugFormat(GameContext& ctx, const char* format, const i32 (&args)[kDebugOutputArgs],
                    AdvDebugLine& out) noexcept;

// Pops the format value and seven arguments (always, in debug mode or not)
// and, in debug mode, prints the line on the channel.  An overflow logs
// "Error AdvDebugOutputCore szOut over size" on channel 0 and prints what fit.
u32 AdvDebugOutputCore(GameContext& ctx, u32 channel) noexcept;
