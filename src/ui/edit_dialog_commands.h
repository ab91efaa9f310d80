// Category 18: the text-entry dialog command (edit), and the counting its
// counter shows.
#pragma once

#include <string>
#include <string_view>

#include "platform/qel/qel_types.h"

// Binds the handlers to their catalogue names; the game calls this at start.
void RegisterEditDialogCommands() noexcept;

// The count the counter shows: LF 1, CR 0, a byte of 0x80 or above 2
// together with the next, any other byte 1; it stops at a NUL.
i32 AdvEditCountChars(std::string_view text) noexcept;
// The counter line and whether OK may be pressed, for a count and a limit.
std::string AdvEditCounterText(i32 count, i32 limit, bool& okEnabled);
// "\n" (a backslash and n) becomes CR LF; a backslash before any other byte
// stays with it.  The trail byte of a double-byte character is never taken
// for a backslash.
std::string AdvEditExpandLineBreaks(std::string_view text);
