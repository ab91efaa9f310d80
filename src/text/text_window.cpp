/*
 * Runs the life of a message once it is drawn: the timed reveal, the wait that follows, and the
 * clean-up that lets the script go on. AdvTextWaitUpdate is the per-step driver; it reads the
 * state bits in the window record, gathers input into one set of bits, and hands over to the
 * reveal step, the auto wait or the click wait. The reveal and the waits share waitStart and
 * waitDuration, so starting one phase overwrites the timing of the one before. The remaining
 * functions keep the window's sprites, icons and buttons in line with that state, and release
 * them.
 */
#include "text/text_window.h"

#include <algorithm>
#include <cstring>

#include "core/advance_state.h"
#include "core/game_task.h"
#include "core/interpreter.h"
#include "core/startup_values.h"
#include "core/system_data_format.h"
#include "graphics/actions.h"
#include "graphics/layers.h"
#include "platform/qel/qel_animation.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_font.h"
#include "platform/qel/qel_input.h"
#include "platform/qel/qel_render.h"
#include "platform/qel/qel_sprite.h"
#include "platform/qel/qel_time.h"
#include "sound/voices.h"
#include "text/link_routines.h"
#include "text/text_hooks.h"
#include "text/text_render.h"

TextWindowSettings g_textWindowSettings{kTextDefaultPriority, 0, 0, {kTextDefaultReadColour, 0}, 0};
char g_savePointText[kTextBodySize];

// Without task data, or for a word out of range, the answer is 0, so callers cannot tell a missing
// setting from one that is 0.
i32 AdvTextSettingGet(u32 word) noexcept {
  const GameTaskData* t = AdvGameTaskDataGet();
  return t != nullptr && word < kSettingWords ? t->settings.word[word] : 0;
}

void AdvTextSettingSet(u32 word, i32 value) noexcept {
  GameTaskData* t = AdvGameTaskDataGet();
  if (t != nullptr && word < kSettingWords) t->settings.word[word] = value;
}

u32 AdvTextRubySpacing() noexcept { return RubySpacing; }

// A divisor of 0 or less gives 0, which lets callers pass a font size that is unset or cancelled
// out by a negative character spacing.
i32 AdvTextDivide(i32 a, i32 b) noexcept { return b > 0 ? a / b : 0; }

namespace {

constexpr u32 kButtonStyleName = 4;
constexpr u32 kButtonStyleVoice = 2;
constexpr u32 kButtonStyleRec = 8;
constexpr u32 kButtonStyleRecAlt = 9;
constexpr u32 kButtonStyleVoice2 = 10;
constexpr u32 kVoiceButtonSwitchWord = 510;  // SystemMemory word

void ViewCtrl(const GraphicSlot* slot, u32 show) noexcept {
  if (slot != nullptr && slot->sprite != 0) QelSpriteViewCtrl(slot->sprite, show);
}

u32 Now() noexcept { return QeltimeGetTime(); }

// Advance leaves output at 1 but enabled at 0, so a latched click stays ignored after a message
// ends until enabled is set again.
bool LatchArmedAndOut() noexcept {
  return AdvRunStateGet() == kRunStateMain && g_advClickLatch.output.load() != 0 &&
         g_advClickLatch.enabled.load() != 0;
}

// A click that lands on a button is the button's, not the message's.
u32 DropButtonClicks(GameContext& ctx, u32 bits) noexcept {
  if ((bits & kAdvanceClick) == 0) return bits;
  // The key edge tested is the one the buttons themselves act on, release or press; the other edge
  // would leave the click with the message.
  const u32 keys = ctx.buttons.clickOnRelease != 0 ? QelInputGetKeyPull() : QelInputGetKeyPush();
  if ((keys & kQelKeyClick) == 0) return bits;
  if (g_textHooks.buttonHitAny(ctx, QelInputGetMouseX(), QelInputGetMouseY())) bits &= ~kAdvanceClick;
  return bits;
}

// Clears the window state first, then disarms the latch and drops its stored click, so that one
// click cannot also finish the next reveal.
void Advance(GameContext& ctx, TextWindow& w) noexcept {
  AdvTextWaitEnd(ctx, w);
  g_advClickLatch.enabled.store(0);
  g_advClickLatch.latched.store(0);
  g_advClickLatch.output.store(1);
  AdvScriptPointPop(ctx);
  AdvActionClearReserved(ctx);
  AdvTipsLinkLeave(ctx);
  QelDebugPrintf(10, 0, "*action_clear_reserve()");
}

bool AutoMode(const GameContext& ctx) noexcept { return ctx.flags.autoMode != 0; }

}  // namespace

// Handles one phase per call: a reveal that ends here normally enters its click wait now and can
// leave it on the next call at the earliest. A hidden window is not advanced at all.
void AdvTextWaitUpdate(GameContext& ctx) noexcept {
  TextWindow& w = ctx.text;
  if (w.state == 0 || w.shown == 0) return;
  u32 bits = AdvSkipIs(ctx);
  bits = DropButtonClicks(ctx, bits);
  AdvVoiceCallEnd(ctx);
  // Skip mode stops at unread text unless the skip key is held.
  if ((bits & kAdvanceSkipKey) == 0 && (bits & kAdvanceSkipMode) != 0 &&
      AdvTextSettingGet(kSettingSkipUnread) == 0 && w.textRead == 0)
    bits &= ~kAdvanceSkipMode;
  // Added after the unread filter, which therefore cannot take it away; any nonzero bits finish a
  // reveal or end a wait.
  if (w.forceAdvance != 0) bits |= 0x02;

  if ((w.state & kTextStateRevealing) != 0) {
    // An added bit makes the reveal step finish at once. A self-ending message gets its bits
    // cleared instead, so skip input does not shorten it; at-once wins when both variants are set.
    if ((w.state & kTextVariantAtOnce) != 0) bits |= kAdvanceSkipMode;
    else if ((w.state & kTextVariantSelfEnding) != 0) bits = 0;
    if (AdvTextRevealStep(ctx, w, bits) != 0) {
      if ((w.state & kTextVariantSelfEnding) != 0) {
        AdvTextWaitEnd(ctx, w);
        // Input is read again because bits was zeroed above for this variant.
        if ((AdvSkipIs(ctx) & kAdvanceClick) == 0) {
          g_advClickLatch.textEnded[0].store(1);
          g_advClickLatch.textEnded[1].store(1);
        }
      } else if ((w.state & kTextVariantRunOn) != 0) {
        AdvTextWaitEnd(ctx, w);
        AdvScriptPointPop(ctx);
      } else {
        AdvTextWaitClickBegin(ctx, w);
        if (g_advClickLatch.clickThrough.load() != 0 && (AdvSkipIs(ctx) & kAdvanceClick) != 0) {
          // The click that finished the reveal also ends the message.
          AdvTipsLinkEnter(ctx);
          w.timerDuration = w.timerStart = 0;
          Advance(ctx, w);
          return;
        }
      }
    }
    if ((w.state & kTextVariantSelfEnding) == 0) AdvTipsLinkEnter(ctx);
    return;
  }
  if ((w.state & kTextStateTimedWait) != 0) {
    AdvTipsLinkEnter(ctx);
    // Input, or in auto mode a finished auto wait, ends the message straight away. Otherwise both
    // limits must pass: the waitDuration deadline and then, if one is set, the timer's own
    // duration.
    const u32 r = AutoMode(ctx) ? AdvTextAutoWaitDone(ctx, w, bits) : bits;
    if (r == 0) {
      if (AdvTextAutoWaitDone(ctx, w, bits) == 0) return;
      if (w.timerDuration != 0) {
        const u32 elapsed = AdvSkipIs(ctx) != 0 ? w.timerDuration : Now() - w.timerStart;
        if (elapsed < w.timerDuration) return;
      }
    }
    w.timerDuration = w.timerStart = 0;
    Advance(ctx, w);
    return;
  }
  if ((w.state & kTextStateClickWait) != 0) {
    AdvTipsLinkEnter(ctx);
    // The auto wait returns the incoming bits while it is not done, so a click still ends the
    // message in auto mode.
    if (AutoMode(ctx)) bits = AdvTextAutoWaitDone(ctx, w, bits);
    if (bits == 0) return;
    Advance(ctx, w);
  }
}

// Turns elapsed time into a reveal position and applies it to the body sprite. Returns 1 when the
// reveal is over, which input, a latched click, or a display time and text speed both 0 bring
// about at once.
u32 AdvTextRevealStep(GameContext& ctx, TextWindow& w, u32 bits) noexcept {
  const u32 latched = LatchArmedAndOut() ? g_advClickLatch.latched.load() : 0;
  // The soft edge trails the position by 64 units, so the position must run that far past the last
  // stamp for the final pixels to become opaque.
  const u32 whole = w.revealLength + 64;
  u32 position = whole;
  u32 done = 1;
  if (latched == 0 && bits == 0 && !(w.displayTime == 0 && AdvTextSettingGet(kSettingTextSpeed) == 0)) {
    // revealOffset acts as time already spent. The end test is strict: at elapsed equal to
    // duration the text is whole, but done is reported only on a later step.
    const u32 elapsed = Now() - w.waitStart + w.revealOffset;
    const u32 duration = w.waitDuration > 0 ? static_cast<u32>(w.waitDuration) : 0;
    done = elapsed > duration ? 1 : 0;
    // A reveal with no time at all would report done at position 0 and leave
    // the captured text invisible through its click wait: when done, whole.
    if (done == 0) {
      // Not done with no time at all: nothing has elapsed yet (0 / 0).
      const float fraction =
          duration != 0 ? static_cast<float>(std::min(elapsed, duration)) / static_cast<float>(duration) : 0.0f;
      // With a reveal length of 336, whole is 400; 250 of 1000 time units gives 0.25 and position
      // 100, so stamps up to 36 are fully shown.
      position = static_cast<u32>(static_cast<float>(whole) * fraction);
    }
  }
  if (w.bodySlot != nullptr) AdvTextRevealApply(w.bodySlot->sprite, w.reveal, position);
  AdvVoiceCallEnd(ctx);
  return done;
}

// Negative shows the text at once, 0 derives the time from text length and the text speed setting,
// and a positive value is used as it is. The at-once bit is added to the state, so a later plain
// assignment to the state would lose it.
void AdvTextSetDisplayTime(GameContext&, TextWindow& w, i32 time) noexcept {
  if (time < 0) {
    w.state |= kTextVariantAtOnce;
    w.waitDuration = time;
  } else if (time == 0) {
    // Length 480 at font size 24 counts as 20 glyphs; with a speed setting of 30 the reveal lasts
    // 600.
    w.waitDuration = AdvTextDivide(static_cast<i32>(w.revealLength), w.fontSize) *
                     AdvTextSettingGet(kSettingTextSpeed);
  } else {
    w.waitDuration = time;
  }
  w.waitStart = Now();
}

void AdvTextWaitClickBegin(GameContext& ctx, TextWindow& w) noexcept {
  const TextIcon& icon = w.icons[w.iconIndex < kTextIconCount ? w.iconIndex : 0];
  // While advancing is held the waits are too short to see the icon play: it
  // starts every one of them from its first cell.
  if ((AdvSkipIs(ctx) & kAdvanceClick) != 0) QelAnimationReset(icon.animation);
  ViewCtrl(icon.slot, 1);
  // Keeps the variant bits, which AdvTextWaitEnd still needs, and replaces the phase bits.
  w.state = (w.state & kTextVariantMask) | kTextStateClickWait;
  // Left set, it would end the click wait on the next update as well.
  w.forceAdvance = 0;
  const i32 perGlyph = AdvTextDivide(static_cast<i32>(w.revealLength), w.fontSize + g_textLayout.charSpace);
  // Length 480 with font size 22 and spacing 2 gives 20 glyphs; an auto time of 50 makes 20 * 50 +
  // 500 = 1500. Very short text still gets the 500.
  w.waitDuration = perGlyph * AdvTextSettingGet(kSettingAutoTime) + 500;
  w.waitStart = Now();
}

u32 AdvTextAutoWaitDone(GameContext& ctx, TextWindow& w, u32 bits) noexcept {
  const u32 elapsed = Now() - w.waitStart;
  // Compared as signed 64-bit values, so a negative waitDuration counts as already passed instead
  // of becoming a huge unsigned number.
  const bool deadline = static_cast<i64>(elapsed) >= static_cast<i64>(w.waitDuration);
  // With no voice slot playing the deadline alone decides. Otherwise it counts only while no voice
  // is audible, though an advance click can still end the wait if the latch is enabled in the main
  // run state.
  if (!AdvVoiceSlotsPlayIs(ctx)) return deadline ? 1 : bits;
  u32 result = bits;
  if (!AdvIsVoiceAudible(ctx) && deadline) result = 1;
  if (AdvRunStateGet() == kRunStateMain && g_advClickLatch.enabled.load() != 0 &&
      (AdvSkipIs(ctx) & kAdvanceClick) != 0)
    result = 1;
  return result;
}

void AdvTextWaitEnd(GameContext& ctx, TextWindow& w) noexcept {
  // The variant bits must be read before the state is cleared at the end; self-ending and run-on
  // messages do not release the voice cut here.
  if ((w.state & (kTextVariantSelfEnding | kTextVariantRunOn)) == 0) AdvVoiceCutRelease(ctx);
  if (w.iconIndex != 1 && w.iconIndex < kTextIconCount) ViewCtrl(w.icons[w.iconIndex].slot, 0);
  AdvVoiceCallEnd(ctx);
  w.state = 0;
}

// The wait clocks are not touched, so time spent hidden still counts: a reveal may come back
// complete.
void AdvTextWindowShow(GameContext& ctx, TextWindow& w, u32 show) noexcept {
  w.shown = show;
  if ((w.buttonGroup & 0xFFFF) != 0xFFFF) g_textHooks.buttonViewCtrl(ctx, w.buttonGroup, -1, show);
  ViewCtrl(w.bodySlot, show);
  if (w.mode != 2) ViewCtrl(w.nameSlot, show);
  ViewCtrl(w.pageSlot, show);
  ViewCtrl(w.baseSlot, show);
  AdvFaceShowAll(ctx, show);
  if (w.iconIndex < kTextIconCount) {
    const GraphicSlot* icon = w.icons[w.iconIndex].slot;
    // Hiding applies in any state, but the icon returns only if the message is waiting for a
    // click.
    if (show == 0) ViewCtrl(icon, 0);
    else if ((w.state & kTextStateClickWait) != 0) ViewCtrl(icon, show);
  }
  // Must follow the group-wide show above, which also turns on buttons this message has no use
  // for; the update hides those again.
  if (show != 0) AdvTextWindowButtonsUpdate(ctx, w);
}

void AdvTextWindowButtonsUpdate(GameContext& ctx, TextWindow& w) noexcept {
  const u32 group = w.buttonGroup;
  if (group > 15) return;
  const bool hasName = w.mode == 0 && w.name[0] != '\0' && (w.flags & kTextFlagName) != 0;
  const bool hasVoice = w.voiceName[0] != '\0';
  const u32 voiced = (w.flags & kTextFlagVoice) != 0 ? 1 : 0;
  const i32 sw = ctx.memory.SystemMemory[kVoiceButtonSwitchWord];
  const i32 nameButton = g_textHooks.buttonStyleFind(ctx, group, kButtonStyleName);
  i32 rec = g_textHooks.buttonStyleFind(ctx, group, kButtonStyleRec);
  if (rec < 0) rec = g_textHooks.buttonStyleFind(ctx, group, kButtonStyleRecAlt);
  const i32 voiceButtons[2] = {g_textHooks.buttonStyleFind(ctx, group, kButtonStyleVoice), rec};
  auto setOrReset = [&](i32 button) {
    if (button < 0) return;
    if (hasVoice) g_textHooks.buttonSetState(ctx, group, button, voiced, voiced != 0 ? 0 : 3);
    else g_textHooks.buttonReset(ctx, group, button);
  };
  if (nameButton >= 0) g_textHooks.buttonViewCtrl(ctx, group, nameButton, hasName ? 1 : 0);
  // When the switch word is nonzero, the voice buttons depend on the voice alone, and bit 0x2
  // brings in one more style. When it is 0 they also need a visible name and are hidden without
  // one.
  if (sw != 0) {
    if (hasName && nameButton >= 0) g_textHooks.buttonSetState(ctx, group, nameButton, hasVoice ? 1 : 0, 0);
    if ((sw & 0x2) != 0) setOrReset(g_textHooks.buttonStyleFind(ctx, group, kButtonStyleVoice2));
    for (i32 b : voiceButtons) setOrReset(b);
  } else {
    for (i32 b : voiceButtons) {
      if (b < 0) continue;
      if (hasName) setOrReset(b);
      else g_textHooks.buttonViewCtrl(ctx, group, b, 0);
    }
  }
}

void AdvTextDisplayStart(GameContext& ctx, TextWindow& w) noexcept {
  if ((AdvSkipIs(ctx) & kAdvanceFastForward) != 0) return;
  const i32 rubyGap = AdvTextRubySpacing() != 0 ? 4 : 0;
  for (TextIcon& icon : w.icons) {
    GraphicSlot* s = icon.slot;
    // Stops at the first icon without a slot, so later icons keep their old positions; slots have
    // to be filled from the front.
    if (s == nullptr) break;
    i32 ix = 0, iy = 0;
    if (w.iconPlacement == 1) {
      if (w.mode == 1) {
        ix = w.page.iconX + g_textLayout.widthOffset;
        iy = w.page.iconY + w.rubySize + rubyGap;
      } else {
        ix = w.x + w.cursorX + g_textLayout.widthOffset;
        iy = w.y + w.cursorY + w.rubySize + rubyGap;
        // The text ran past the right side and another line fits, so the icon moves to the next
        // line's start. With width 400, cursor (408, 34), font 24, ruby 10 and height 100, 68
        // fits; from a window at y 0 without ruby gap, iy goes from 44 to 78.
        if (w.cursorX > w.width && w.fontSize + w.rubySize + w.cursorY <= w.height) {
          ix = w.x;
          iy += w.fontSize + w.rubySize + rubyGap;
        }
      }
    }
    s->localPos[0] = ix;
    s->localPos[1] = iy;
    s->localFpos[0] = static_cast<float>(ix);
    s->localFpos[1] = static_cast<float>(iy);
  }
}

void AdvTextIconSetMode(GameContext& ctx, TextWindow& w, u32 index) noexcept {
  if (index >= kTextIconCount) index = 0;
  // Without a current icon the request is dropped and iconIndex stays as it was.
  if (w.iconIndex >= kTextIconCount || w.icons[w.iconIndex].slot == nullptr) {
    AdvVoiceCallEnd(ctx);
    return;
  }
  // Hidden before the index changes, since afterwards nothing here would refer to the old icon.
  ViewCtrl(w.icons[w.iconIndex].slot, 0);
  w.iconIndex = index;
  const GraphicSlot* icon = w.icons[index].slot;
  if (icon != nullptr && w.shown != 0) {
    if (w.externalIcons != 0) {
      QelDebugPrintf(16, 0, "bExternal = 1 : %s", w.body);
    } else if ((index == 0 && (w.state & kTextStateClickWait) != 0) || (index != 0 && w.mode != 1)) {
      ViewCtrl(icon, 1);
    }
  }
  AdvVoiceCallEnd(ctx);
}

void AdvTextIconFree(GameContext& ctx, TextIcon& icon) noexcept {
  QelAnimationRelease(icon.animation);
  if (icon.slot != nullptr) AdvGraphicSlotFree(ctx, icon.slot);
  icon = TextIcon{};
}

void AdvTextWindowRelease(GameContext& ctx) noexcept {
  TextWindow& w = ctx.text;
  AdvGraphicSlotRelease(w.baseSlot);
  for (TextIcon& icon : w.icons) {
    QelAnimationRelease(icon.animation);
    AdvGraphicSlotRelease(icon.slot);
  }
  AdvGraphicSlotRelease(w.nameSlot);
  AdvGraphicSlotRelease(w.bodySlot);
  AdvGraphicSlotRelease(w.pageSlot);
  AdvTextRevealBufferFree(w.reveal);
  // Wipes the handles, so everything above must be released first. The record has to stay plain
  // data: a member with a constructor or its own memory would be broken by this.
  std::memset(static_cast<void*>(&w), 0, sizeof w);
}

u32 AdvTextWindowShownIs(const GameContext& ctx) noexcept { return ctx.text.shown; }

void AdvTextWindowForceAdvanceClear(GameContext& ctx) noexcept { ctx.text.forceAdvance = 0; }

void AdvTextLogCurrent(GameContext& ctx) noexcept {
  const TextWindow& w = ctx.text;
  // The precisions cap each field at its array size, so a text that fills its array without a NUL
  // is not read past the end.
  QelDebugPrintf(0, 0, "name=%.*s / voice=%.*s / %.*s", static_cast<int>(kTextNameSize), w.name,
                 static_cast<int>(kTextVoiceNameSize), w.voiceName, static_cast<int>(kTextBodySize), w.body);
}

bool AdvLayerTextDraw(u32 sprite, const LayerExText& t) noexcept {
  if (sprite == 0) {
    QelDebugPrintf(0, 0, "error hSprite or lpImage = nullptr");
    return false;
  }
  // The text is drawn in its own font; the font state is put back after.
  const u32 type = QelFontGetType(), effect = QelFontGetEffect(), size = QelFontGetFontSize();
  u32 text = 0, edge = 0;
  QelFontGetColor(&text, &edge);
  // From here to the restore there must be no early return, or later text would be drawn in this
  // layer's font.
  QelFontSetType(t.fontType);
  QelFontSetEffect(t.fontEffect);
  QelFontSetFontSize(t.fontSize);
  // colourGet goes in as the text colour and colourSet as the edge colour, in the same order as
  // the restore below.
  QelFontSetColor(t.colourGet, t.colourSet);
  const BOOL drawn = QelSpriteCreateTextEx(sprite, t.text.c_str(), t.x, t.y, 0xFFFFFFFFu);
  QelFontSetType(type);
  QelFontSetEffect(effect);
  QelFontSetFontSize(size);
  QelFontSetColor(text, edge);
  return drawn != 0;
}
