// Category 2: the text commands.  The message commands draw a message into
// the window and hold the script at a script point; the others set the
// window and its options up.  This header holds what the message and option
// commands share, and their registration.
#pragma once

#include "core/game_context.h"
#include "text/text_window.h"

// "text initialize error : %s" on channel 0; 0.
u32 AdvTextInitError(const char* name) noexcept;
// "script_point %08x(%08x)" and the return list, on channel 10.
void AdvScriptPointLog(GameContext& ctx) noexcept;
bool AdvTextFastForwardIs(const GameContext& ctx) noexcept;
// Paints a text sprite with the paint colour, unless fast-forwarding.
void AdvTextSlotPaint(const GameContext& ctx, const GraphicSlot* slot) noexcept;
void AdvTextSetName(GameContext& ctx, TextWindow& w, u32 nameValue) noexcept;
void AdvTextSetBody(GameContext& ctx, TextWindow& w, u32 bodyValue) noexcept;
void AdvTextReadStateUpdate(GameContext& ctx, TextWindow& w, u32 textNo) noexcept;
// The read bit of text n as is_text_read gives it: 0 or 1 << (n mod 8).
u32 AdvTextReadMask(const GameContext& ctx, u32 textNo) noexcept;
// Copies at most n - 1 bytes of src and terminates, never ending on a lead
// byte without its trail byte.
void AdvTextCopyCut(char* dest, u32 n, const char* src) noexcept;
// The speaker colour pair (text, edge) of a name from the game settings;
// false when the name has none.
bool AdvTextSpeakerColour(const char* name, u32 colours[2]) noexcept;
// The sprite side that holds v pixels: the next power of two, at least 1.
u32 AdvTextNextPowerOfTwo(i32 v) noexcept;

// Binds each file's handlers to their catalogue names; the game calls these
// at start.
void RegisterTextCommands() noexcept;        // text_commands.cpp: the messages
void RegisterTextOptionCommands() noexcept;  // text_option_commands.cpp: window set-up and options
void RegisterLayerTextCommands() noexcept;   // layer_text_commands.cpp: texts on layers
