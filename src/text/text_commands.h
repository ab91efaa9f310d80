// Category 2: the text commands.  The message commands draw a message into
// the window and hold the script at a script point; the others set the
// window and its options up.
#pragma once

#include "core/game_context.h"
#include "text/text_window.h"

// Messages.
u32 text(GameContext& ctx) noexcept;
u32 text_w(GameContext& ctx) noexcept;
u32 text_a(GameContext& ctx) noexcept;
u32 text_wa(GameContext& ctx) noexcept;
u32 text_n(GameContext& ctx) noexcept;
u32 text_h(GameContext& ctx) noexcept;
u32 text_wh(GameContext& ctx) noexcept;
u32 text_cat(GameContext& ctx) noexcept;

// Window set-up and display.
u32 text_init(GameContext& ctx) noexcept;
u32 text_set_icon(GameContext& ctx) noexcept;
u32 text_set_base(GameContext& ctx) noexcept;
u32 text_uninit(GameContext& ctx) noexcept;
u32 text_set_rect(GameContext& ctx) noexcept;
u32 text_window_set_alpha(GameContext& ctx) noexcept;
u32 text_set_icon_animation_time(GameContext& ctx) noexcept;
u32 set_text_mode(GameContext& ctx) noexcept;
u32 text_init_visualnovelmode(GameContext& ctx) noexcept;
u32 text_set_icon_mode(GameContext& ctx) noexcept;
u32 text_set_priority(GameContext& ctx) noexcept;
u32 text_show(GameContext& ctx) noexcept;
u32 text_hide(GameContext& ctx) noexcept;
u32 text_set_btn(GameContext& ctx) noexcept;
u32 is_text_visible(GameContext& ctx) noexcept;
u32 text_clear(GameContext& ctx) noexcept;
u32 text_redraw(GameContext& ctx) noexcept;
u32 text_vn_br(GameContext& ctx) noexcept;
u32 text_buffer_clear(GameContext& ctx) noexcept;

// Message options.
u32 text_set_time(GameContext& ctx) noexcept;
u32 text_get_time(GameContext& ctx) noexcept;
u32 text_force_advance(GameContext& ctx) noexcept;
u32 enable_voice_cut(GameContext& ctx) noexcept;
u32 is_voice_cut(GameContext& ctx) noexcept;
u32 text_set_color(GameContext& ctx) noexcept;
u32 text_animation_set_mode(GameContext& ctx) noexcept;
u32 text_set_star_mode(GameContext& ctx) noexcept;
u32 text_set_paint_color(GameContext& ctx) noexcept;
u32 text_set_line_interval(GameContext& ctx) noexcept;
u32 text_set_external_icon(GameContext& ctx) noexcept;
u32 text_set_read_flag(GameContext& ctx) noexcept;
u32 set_click_through(GameContext& ctx) noexcept;
u32 get_click_through(GameContext& ctx) noexcept;
u32 text_set_char_space(GameContext& ctx) noexcept;
u32 text_set_wrap_mode(GameContext& ctx) noexcept;
u32 text_get_state(GameContext& ctx) noexcept;
u32 text_wait_cancel(GameContext& ctx) noexcept;
u32 text_set_read_color(GameContext& ctx) noexcept;

// Voice, backlog and read marks.
u32 text_voice_play(GameContext& ctx) noexcept;
u32 set_history(GameContext& ctx) noexcept;
u32 set_history_ex(GameContext& ctx) noexcept;
u32 set_history_enable(GameContext& ctx) noexcept;
u32 get_text(GameContext& ctx) noexcept;
u32 is_text_read(GameContext& ctx) noexcept;
u32 set_text_read(GameContext& ctx) noexcept;

// Shared by the message and option commands.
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
