// The message commands: text and its variants, text_cat, and text_init.
#include "text/text_commands.h"

#include <algorithm>
#include <cstring>

#include "core/advance_state.h"
#include "core/call_list.h"
#include "core/command_table.h"
#include "core/core_hooks.h"
#include "core/engine_messages.h"
#include "core/game_task.h"
#include "core/interpreter.h"
#include "core/operands.h"
#include "core/script_args.h"
#include "core/script_files.h"
#include "core/startup_values.h"
#include "core/system_data.h"
#include "core/system_data_format.h"
#include "graphics/actions.h"
#include "graphics/draw_queue.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_font.h"
#include "platform/qel/qel_render.h"
#include "platform/qel/qel_sprite.h"
#include "platform/qel/qel_texture.h"
#include "sound/sound_state.h"
#include "sound/voice_worker.h"
#include "sound/voices.h"
#include "text/backlog.h"
#include "text/player_name.h"
#include "text/text_render.h"

namespace {

constexpr u32 kHistoryFileWord = 509;  // SystemMemory: the history file of the current state
constexpr u32 kNameFetchBytes = 256;

// Which parts of the message path a variant takes.
struct MessageVariant {
  const char* trace;     // the command's name in its trace line
  const char* initName;  // and in its init error
  // Becomes TextWindow::state. The text* route decides by its kTextVariantRunOn and
  // kTextVariantSelfEnding bits, where Message uses the switches below.
  u32 state;
  bool arm;      // arms the click latch (else disarms it)
  bool entry;    // makes a backlog entry and sets the save-point text
  bool timeArg;  // pops and applies a display time
  bool point;    // holds the script at a script point
  bool page;     // appends to the page in page mode
};

// Message compares these objects by address to choose the text* route, so a copy of one would not
// be recognised.
constexpr MessageVariant kText{"text", "text", 0x10001, false, true, true, true, true};
constexpr MessageVariant kTextW{"text_w", "text_w", 0x20001, true, true, true, false, true};
constexpr MessageVariant kTextA{"text_a", "text_a", 0x40001, false, true, false, true, true};
constexpr MessageVariant kTextWa{"text_wa", "text_wa", 0x60001, true, true, false, false, true};
// The one variant that leaves the page text alone.
constexpr MessageVariant kTextN{"text_n", "_text_n", 0x80001, true, false, true, true, false};
// text_h and text_wh match text and text_w except for their names and the entry switch: they make
// no backlog line and leave the save-point text as it was.
constexpr MessageVariant kTextH{"text_h", "text_h", 0x10001, false, false, true, true, true};
constexpr MessageVariant kTextWh{"text_wh", "text_wh", 0x20001, true, false, true, false, true};

u32 Sprite(const GraphicSlot* slot) noexcept { return slot != nullptr ? slot->sprite : 0; }

// The Shift-JIS ranges of a two-byte character: 0x83 0x47 is one character, while 0xB1, a
// half-width katakana, stands alone. Bytes from 0xF0 up count as single here.
bool IsLead(u8 c) noexcept { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xEF); }
bool IsTrail(u8 c) noexcept { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC); }

// Outside the main run state the latch keeps its value.
void LatchSet(bool arm) noexcept {
  if (AdvRunStateGet() == kRunStateMain) g_advClickLatch.enabled.store(arm ? 1 : 0);
}

void TextEndedClear() noexcept {
  g_advClickLatch.textEnded[0].store(0);
  g_advClickLatch.textEnded[1].store(0);
}

// The resume position is the command's own word, so a loaded snapshot shows
// the message again.
void SnapshotHere(GameContext& ctx) noexcept {
  // With the lock on, the save position and resumePc stay as they were and no snapshot is written.
  if (ctx.save.savePointLock != 0) return;
  ctx.save.position = 0;
  // While a command runs, pc is 12 bytes past its word. This must be set before the snapshot is
  // written.
  ctx.save.resumePc = ctx.run.pc - 12;
  g_coreHooks.snapshotWrite(ctx);
}

void SavePointTextSet(const char* body) noexcept {
  const std::size_t n = strnlen(body, kTextBodySize);
  // The header text keeps its terminator: a full 4,096-byte body is cut.
  if (n > kTextBodySize) return;
  AdvTextCopyCut(g_savePointText, kTextBodySize, body);
}

// The backlog entry's script point and history file, and the save-point text.
void MessageRecordFinish(GameContext& ctx, const TextWindow& w) noexcept {
  if (AdvHistoryRecordingIs(ctx))
    AdvHistoryEntryFinish(ctx, ctx.run.pc - 12, static_cast<u32>(ctx.memory.SystemMemory[kHistoryFileWord]));
  // Set whether or not the backlog is recording. It needs w.body, so the body must have been
  // expanded by now.
  SavePointTextSet(w.body);
}

// The window's colours as the message found them, the font's too.
void ColoursRestore(TextWindow& w) noexcept {
  // A speaker's colour may have replaced both the window's and the font's. The next message reads
  // its starting colours from the font, so without this step it would inherit that speaker's
  // colour.
  w.textColour = w.savedTextColour;
  w.edgeColour = w.savedEdgeColour;
  QelFontSetColor(w.textColour, w.edgeColour);
}

struct TextArg {
  u8 bytes[kTextArgHeaderSize + kTextBodySize];
  u32 no() const noexcept { return AdvTextArgNo(bytes); }
  const char* text() const noexcept { return AdvTextArgText(bytes); }
};

// Fetches the header and one byte more, enough to learn the text number without copying the whole
// body.
u32 TextNoOf(GameContext& ctx, u32 value) noexcept {
  u8 head[kTextArgHeaderSize + 1];
  AdvTextArgFetch(ctx, head, value, sizeof head);
  return AdvTextArgNo(head);
}

// A skip that has a target does not stop at unread text.
bool SceneSkipUntargeted(const GameContext& ctx) noexcept {
  return ctx.flags.sceneSkip != 0 && ctx.flags.sceneSkipTarget == 0;
}

// During a scene skip an unread text stops the skip: the arguments go back
// and the command runs again with the skip off.  1 when it stopped here.
u32 AdvTextSceneSkipCheck(GameContext& ctx, TextWindow& w, bool fourArgs, i32 time) noexcept {
  if (!SceneSkipUntargeted(ctx)) return 0;
  // A body from a string register has text number 0, so it tests text 0.
  if (AdvReadFlagTest(ctx, TextNoOf(ctx, w.bodyArg)) != 0) return 0;
  // Pushed in the reverse of the order they are popped, so the voice ends on top. fourArgs must
  // tell whether the command popped a time, or the rerun would take its arguments from the wrong
  // places.
  if (fourArgs) AdvStackPush(ctx, time);
  AdvStackPush(ctx, static_cast<i32>(w.bodyArg));
  AdvStackPush(ctx, static_cast<i32>(w.nameArg));
  AdvStackPush(ctx, static_cast<i32>(w.voiceArg));
  QelDebugPrintf(10, 0, "cancel scene skip text\n");
  // Cleared before the rerun, which would otherwise meet the same unread text and stop here again.
  ctx.flags.sceneSkip = 0;
  // SnapshotHere takes 12 off pc itself, so it must run before pc is moved back below.
  SnapshotHere(ctx);
  // Until snapshots can be resumed the command runs again from its own word.
  ctx.run.pc -= 12;
  ctx.run.yield.store(1);
  w.state = 0;
  return 1;
}

// A name without a colour entry leaves the window's and the font's colours alone.
void NameColorApply(TextWindow& w, const char* name) noexcept {
  u32 colours[2];
  if (!AdvTextSpeakerColour(name, colours)) return;
  w.textColour = colours[0];
  w.edgeColour = colours[1];
  QelFontSetColor(w.textColour, w.edgeColour);
}

// Fills w.voiceName, the backlog entry and kTextFlagVoice together. No voice, an empty name, a
// missing special voice or a failed start leaves all three unset and releases the voice cut. It
// must run after the backlog shift, as the voice goes into entry 0.
void VoiceLink(GameContext& ctx, TextWindow& w, u32 voice) noexcept {
  std::memset(w.voiceName, 0, sizeof w.voiceName);
  if (voice == kTextValueNone) {
    AdvVoiceCutRelease(ctx);
    return;
  }
  u8 record[adv::kFileRecordSize + 1] = {};
  AdvFileArgFetch(ctx, record, voice, 1);
  char name[kTextVoiceNameSize];
  AdvTextCopyCut(name, sizeof name, reinterpret_cast<const char*>(record));
  if (name[0] == '\0' || AdvVoiceSpecialMissing(ctx, name)) {
    AdvVoiceCutRelease(ctx);
    return;
  }
  // When the character does not play, no sound is started, but the name still goes to the window
  // and the backlog entry. Otherwise the old call is ended and its slots released before the new
  // voice starts.
  if (AdvVoiceCharacterPlays(ctx, name)) {
    AdvVoiceCallEnd(ctx);
    AdvVoiceSlotsRelease(ctx);
    if (AdvVoicePlay(ctx, 0, name, 0, 0, 1) == 0) {
      AdvVoiceCutRelease(ctx);
      return;
    }
    // The start hook matches on the window's voice name.
    std::memcpy(w.voiceName, name, sizeof w.voiceName);
    AdvVoiceCallStart(ctx);
  }
  std::memcpy(w.voiceName, name, sizeof w.voiceName);
  AdvHistoryEntryVoiceSet(ctx, w.voiceName);
  QelDebugPrintf(10, 0, "text : voice %s", w.voiceName);
  w.flags |= kTextFlagVoice;
}

// Appends s to the page text; false when it does not fit.
bool PageAppend(TextPageBlock& p, const char* s) noexcept {
  // The terminator needs a byte too: in a 100-byte field with 90 used, 9 more bytes fit and 10 do
  // not. A string that does not fit is left out whole.
  const std::size_t used = strnlen(p.pageText, sizeof p.pageText);
  const std::size_t n = std::strlen(s);
  if (used + n >= sizeof p.pageText) return false;
  std::memcpy(p.pageText + used, s, n + 1);
  return true;
}

// Clearing namedEntry as well keeps the first unnamed message of the fresh page from getting a
// blank line before it.
void PageClear(TextPageBlock& p) noexcept {
  p.namedEntry = 0;
  p.nextX = p.nextY = p.iconX = p.iconY = 0;
  std::memset(p.pageText, 0, sizeof p.pageText);
}

// The extra height of a line with ruby: size 10 gives 11 with ruby spacing on and 8 with it off,
// and size 0 gives 0.
i32 RubyLine(i32 rubySize) noexcept { return rubySize != 0 ? rubySize + (AdvTextRubySpacing() != 0 ? 1 : -2) : 0; }
i32 EffectGap() noexcept { return QelFontGetEffect() == 3 ? 2 : 0; }

// Integer and float positions are written together so that they agree. The z position is left
// alone.
void SlotMoveTo(GraphicSlot* slot, i32 x, i32 y) noexcept {
  if (slot == nullptr) return;
  slot->pos[0] = x;
  slot->pos[1] = y;
  slot->fpos[0] = static_cast<float>(x);
  slot->fpos[1] = static_cast<float>(y);
}

}  // namespace

// Compares the whole name byte for byte, so a name that merely begins like an entry does not
// match. The first match wins, and colours is left untouched when the result is false.
bool AdvTextSpeakerColour(const char* name, u32 colours[2]) noexcept {
  const GameTaskData* t = AdvGameTaskDataGet();
  if (t == nullptr) return false;
  const std::size_t n = std::strlen(name);
  for (const SpeakerColor& c : t->settings.speaker) {
    // A stored length past the name field never matches.
    if (c.used == 0 || c.nameLength != n || c.nameLength >= sizeof c.name) continue;
    if (std::memcmp(c.name, name, n) != 0) continue;
    colours[0] = c.colour;
    colours[1] = c.edgeColour;
    return true;
  }
  return false;
}

// ---------------------------------------------------------------- shared parts

u32 AdvTextInitError(const char* name) noexcept {
  QelDebugPrintf(0, 0, "text initialize error : %s", name);
  return 0;
}

void AdvScriptPointLog(GameContext& ctx) noexcept {
  QelDebugPrintf(10, 0, "script_point %08x(%08x)", ctx.run.pc, ctx.run.pc - 12);
  AdvReturnListLog(ctx);
}

bool AdvTextFastForwardIs(const GameContext& ctx) noexcept { return (AdvSkipIs(ctx) & kAdvanceFastForward) != 0; }

// While fast-forwarding, the sprite keeps its old contents.
void AdvTextSlotPaint(const GameContext& ctx, const GraphicSlot* slot) noexcept {
  if (slot == nullptr || slot->sprite == 0 || AdvTextFastForwardIs(ctx)) return;
  QelSpritePaint(slot->sprite, nullptr, g_textWindowSettings.paintColour);
}

// 640 gives 1024, 1024 stays 1024, and anything below 2 gives 1. The stop at 0x80000000 keeps the
// shift from reaching zero and looping forever.
u32 AdvTextNextPowerOfTwo(i32 v) noexcept {
  u32 p = 1;
  while (p < static_cast<u32>(std::max(v, 1)) && p < 0x80000000u) p <<= 1;
  return p;
}

// Copies whole characters and ends with a NUL, except that n = 0 writes nothing. With n = 4 and
// the bytes 83 47 83 89, the second pair would leave no room for the terminator, so the result is
// 83 47 00.
void AdvTextCopyCut(char* dest, u32 n, const char* src) noexcept {
  if (n == 0) return;
  u32 i = 0;
  while (i + 1 < n && src[i] != '\0') {
    const u8 c = static_cast<u8>(src[i]);
    if (IsLead(c)) {
      // A lead byte followed by something that is not a trail byte, the end of the string
      // included, ends the copy there.
      if (i + 2 >= n || !IsTrail(static_cast<u8>(src[i + 1]))) break;
      dest[i] = src[i];
      dest[i + 1] = src[i + 1];
      i += 2;
      continue;
    }
    dest[i] = src[i];
    ++i;
  }
  dest[i] = '\0';
}

u32 AdvTextReadMask(const GameContext& ctx, u32 textNo) noexcept { return AdvReadFlagMask(ctx, textNo); }

// textRead tells whether the text had been read before this showing. The flag is tested first and
// set afterwards, since the other order would make every text look read.
void AdvTextReadStateUpdate(GameContext& ctx, TextWindow& w, u32 textNo) noexcept {
  if (AdvReadFlagTest(ctx, textNo) != 0) {
    w.textRead = 1;
    return;
  }
  AdvReadFlagSet(ctx, textNo);
  w.textRead = 0;
  if (AdvTextSettingGet(kSettingSkipUnread) == 0 && ctx.flags.skipMode != 0) {
    w.forceAdvance = 0;
    AdvMessagePost(ctx, 1, 0);
  }
}

// Clears the name sprite, picks the speaker's colour, replaces "/n", draws the name and adds it to
// the backlog. It must run before AdvTextSetBody, which draws with the colours chosen here.
void AdvTextSetName(GameContext& ctx, TextWindow& w, u32 nameValue) noexcept {
  AdvTextSlotPaint(ctx, w.nameSlot);
  std::memset(w.name, 0, sizeof w.name);
  u8 fetched[kTextArgHeaderSize + kNameFetchBytes + 1];
  AdvTextArgFetch(ctx, fetched, nameValue, sizeof fetched);
  const char* text = AdvTextArgText(fetched);
  // With no name, the backlog gets an empty one and kTextFlagName stays clear. The window keeps
  // the colours it had.
  if (nameValue == kTextValueNone || text[0] == '\0') {
    AdvHistoryEntryNameSet(ctx, "");
    return;
  }
  std::memcpy(w.name, text, std::min<std::size_t>(std::strlen(text), kNameFetchBytes));
  // The speaker colour is looked up under the name as written, "/n" included.
  NameColorApply(w, w.name);
  // The player's name replaces the whole field, so anything after "/n" is dropped.
  if (w.name[0] == '/' && w.name[1] == 'n') {
    u32 length = 0;
    const char* player = AdvPlayerNameText(ctx, &length);
    std::memset(w.name, 0, sizeof w.name);
    // The field was zeroed and its last byte is left out of the copy, so the name stays
    // terminated.
    std::memcpy(w.name, player, std::min<u32>(length, kTextNameSize - 1));
  }
  u32 colours[2] = {w.textColour, w.edgeColour};
  i32 y = 2;
  bool readColour = false;
  if (w.mode == 1) {
    y = 0;
    // The read flag is tested directly because w.textRead still belongs to the previous message:
    // AdvTextSetBody updates it later, and marks this text as read when it does.
    if (g_textWindowSettings.readColourOn != 0 && AdvReadFlagTest(ctx, TextNoOf(ctx, w.bodyArg)) != 0) {
      readColour = true;
      colours[0] = g_textWindowSettings.readColour[0];
      colours[1] = g_textWindowSettings.readColour[1];
      QelFontSetColor(colours[0], colours[1]);
    }
  }
  AdvTextRender(Sprite(w.nameSlot), w.name, nullptr, &y, 1024, 64, w.fontSize, 0, colours, nullptr);
  if (readColour) QelFontSetColor(w.textColour, w.edgeColour);
  w.flags |= kTextFlagName;
  // The backlog keeps the name as drawn, with the player's name already in place of "/n".
  AdvHistoryAdd(ctx, w.name, 1);
}

// The body's colours: the read colours (set as the font's) for a text read
// before while the read-colour switch is on, else the window's.  True when
// the read colours were set, so that the caller puts the font's back.
static bool BodyColoursSet(const TextWindow& w, u32 (&colours)[2]) noexcept {
  colours[0] = w.textColour;
  colours[1] = w.edgeColour;
  if (g_textWindowSettings.readColourOn == 0 || w.textRead == 0) return false;
  colours[0] = g_textWindowSettings.readColour[0];
  colours[1] = g_textWindowSettings.readColour[1];
  QelFontSetColor(colours[0], colours[1]);
  return true;
}

// Renders the whole body into its sprite at once and prepares the reveal data. The cursor is left
// where the text ends, for text_cat to go on from and for the page to place its icon.
void AdvTextSetBody(GameContext& ctx, TextWindow& w, u32 bodyValue) noexcept {
  AdvTextSlotPaint(ctx, w.bodySlot);
  // Reset before the render, which is handed this reveal record.
  w.reveal.captured = 0;
  w.reveal.band = w.reveal.baseBand;
  static TextArg fetched;  // frame thread only; too big for every call's stack
  AdvTextArgFetch(ctx, fetched.bytes, bodyValue, sizeof fetched.bytes);
  // Must come before BodyColoursSet, which chooses the read colours by w.textRead.
  AdvTextReadStateUpdate(ctx, w, fetched.no());
  u32 colours[2];
  const bool readColour = BodyColoursSet(w, colours);
  AdvTextExpand(ctx, w.body, sizeof w.body, fetched.text());
  w.cursorX = w.cursorY = 0;
  w.revealOffset = 0;
  w.revealLength = AdvTextRender(Sprite(w.bodySlot), w.body, &w.cursorX, &w.cursorY, w.width, w.height, w.fontSize,
                                 w.rubySize, colours, &w.reveal);
  if (readColour) QelFontSetColor(w.textColour, w.edgeColour);
  if (g_textRevealMode.spaceskip != 0) w.revealLength += 64;
  // The capture is left out when there is neither a display time nor a text speed.
  if (w.displayTime != 0 || AdvTextSettingGet(kSettingTextSpeed) != 0)
    AdvTextRevealCapture(Sprite(w.bodySlot), w.reveal);
  AdvHistoryAdd(ctx, w.body, 2);
}

// Redraws the earlier messages into the page sprite, moves the name and body sprites below them,
// and then adds this message to the page text for the next call. Name and body must be drawn
// already, since their text and the body's height are used here.
void AdvTextVnPageAppend(GameContext& ctx, TextWindow& w) noexcept {
  TextPageBlock& p = w.page;
  const QelRect r = QelSpriteGetRect(Sprite(w.bodySlot));
  const i32 bodyHeight = r.b - r.t;
  const size_t used = strnlen(p.pageText, sizeof p.pageText);
  // A page that would pass its height, or whose text would not take this
  // message, starts again empty.
  const size_t needed = std::strlen(w.name) + std::strlen(w.body) + 3 * 4 + 7 + 1;
  // The added 20 bytes are three "<br>" of 4, one "<reset>" of 7 and the terminator, the most a
  // message can need beyond its own text. A 10-byte name and a 40-byte body thus need 70.
  if (p.nextY + bodyHeight + w.fontSize + p.pageY + g_textLayout.interval > p.pageHeight ||
      used + needed > sizeof p.pageText)
    PageClear(p);
  AdvTextSlotPaint(ctx, w.pageSlot);
  u32 colours[2] = {w.textColour, w.edgeColour};
  if (g_textWindowSettings.readColourOn != 0) {
    colours[0] = g_textWindowSettings.readColour[0];
    colours[1] = g_textWindowSettings.readColour[1];
    QelFontSetColor(colours[0], colours[1]);
  }
  // The render moves y down past the earlier messages, and top below starts from there.
  i32 y = 0;
  AdvTextRender(Sprite(w.pageSlot), p.pageText, nullptr, &y, w.width, ScreenHeight, w.fontSize, w.rubySize, colours,
                nullptr);
  QelFontSetColor(w.textColour, w.edgeColour);
  i32 top = p.pageY + y;
  // One full line: font size 24, ruby size 10 with spacing on, interval 4 and effect 3 give 24 +
  // 11 + 4 + 2 = 41.
  const i32 lineStep = w.fontSize + RubyLine(w.rubySize) + g_textLayout.interval + EffectGap();
  // On a page that already has text, a named message is set off by a blank line. The extra "<br>"
  // and the step in top must stay paired, or the next redraw would put the text at another height
  // than it has now.
  if (w.nameArg != kTextValueNone) {
    p.namedEntry = 1;
    if (p.pageText[0] != '\0') {
      PageAppend(p, "<br>");
      top += lineStep;
    }
    top += RubyLine(w.rubySize);
    SlotMoveTo(w.nameSlot, p.pageX, top);
    PageAppend(p, w.name);
    PageAppend(p, "<br>");
    // namedEntry is still 1 when the next message comes, so if that one has no name it gets one
    // blank line before it. Unnamed messages after that follow without a gap.
    top += w.fontSize + g_textLayout.interval + EffectGap();
  } else if (p.namedEntry == 1) {
    p.namedEntry = 0;
    PageAppend(p, "<br>");
    top += lineStep;
  }
  SlotMoveTo(w.bodySlot, p.pageX, top);
  PageAppend(p, w.body);
  PageAppend(p, "<br>");
  PageAppend(p, "<reset>");
  // The cursor is relative to the body sprite: with the page at 40 and the cursor at 200, the icon
  // goes to 240.
  p.iconX = p.pageX + w.cursorX;
  p.iconY = top + w.cursorY;
  // The height test of the next message starts from this value.
  p.nextY = top + bodyHeight;
  p.nextX = p.pageX;
}

// ---------------------------------------------------------------- the text* route

namespace {

constexpr u32 kSkipAnyBits = 0x35;  // skip mode, skip key and fast-forward

// The message a text* voice load holds back.
struct StarMessage {
  // The arguments have left the script stack by the time the load runs, so they are kept here
  // until the message can be drawn.
  u32 voice, name, body;
  i32 time;
  u32 state;
};
StarMessage g_star;

// The body and name of the held message, as text steps 8 to 10 draw them.
void StarDraw(GameContext& ctx, TextWindow& w) noexcept {
  std::memset(w.body, 0, sizeof w.body);
  QelFontGetColor(&w.savedTextColour, &w.savedEdgeColour);
  w.textColour = w.savedTextColour;
  w.edgeColour = w.savedEdgeColour;
  // Recording is switched off here for a run-on message and on again in StarShow, so the two must
  // be called as a pair.
  if ((g_star.state & kTextVariantRunOn) != 0) {
    AdvHistoryRecordingSet(ctx, 0);
  } else if (AdvHistoryRecordingIs(ctx)) {
    AdvHistoryEntryShift(ctx);
  }
  AdvTextSetName(ctx, w, g_star.name);
  AdvTextSetBody(ctx, w, g_star.body);
}

// An empty name still reaches AdvVoiceCallStart, but sets neither the flag nor the backlog voice.
// trace is a format string with one %s, for the voice name.
void StarVoiceShown(GameContext& ctx, TextWindow& w, const char* name, const char* trace) noexcept {
  std::memset(w.voiceName, 0, sizeof w.voiceName);
  std::memcpy(w.voiceName, name, strnlen(name, sizeof w.voiceName - 1));
  AdvVoiceCallStart(ctx);
  if (w.voiceName[0] == '\0') return;
  AdvHistoryEntryVoiceSet(ctx, w.voiceName);
  QelDebugPrintf(10, 0, trace, w.voiceName);
  w.flags |= kTextFlagVoice;
}

// The second half of a text* message, run after StarDraw: it needs the expanded w.body for the
// save-point text and for the page. w.state was 0 until now.
void StarShow(GameContext& ctx, TextWindow& w) noexcept {
  const u32 state = g_star.state;
  w.state = state;
  const bool runOn = (state & kTextVariantRunOn) != 0;
  if (!runOn) {
    MessageRecordFinish(ctx, w);
  }
  ColoursRestore(w);
  AdvTextSetDisplayTime(ctx, w, g_star.time);
  w.forceAdvance = 0;
  if (runOn) AdvHistoryRecordingSet(ctx, 1);
  AdvTextWindowShow(ctx, w, 1);
  QelDebugPrintf(10, 0, "text*  %s", w.body);
  if (AdvTextFastForwardIs(ctx)) AdvActionClearReserved(ctx);
  if ((state & kTextVariantSelfEnding) == 0) AdvScriptPointPush(ctx);
  if (!runOn && w.mode == 1) AdvTextVnPageAppend(ctx, w);
  AdvTextDisplayStart(ctx, w);
  ctx.run.yield.store(1);
}

// Each frame instead of the script while the voice loads.
void StarVoiceReady(GameContext& ctx) noexcept {
  // Returns at once each frame until the load is over, then removes itself, so the message is
  // shown once.
  if (!AdvVoiceLoadDone()) return;
  AdvAsyncFuncSet(nullptr);
  TextWindow& w = ctx.text;
  // Drawn before the voice is noted: StarDraw shifts the backlog, and a voice set earlier would
  // land in the previous line's entry.
  StarDraw(ctx, w);
  AdvVoiceAsyncSet(0);
  const bool loaded = AdvVoiceLoadResult() == kVoiceLoadLoaded;
  char name[kSoundNameSize + 1];
  // The result and the name are taken out before the collect call, after which the request is not
  // read again here.
  std::memcpy(name, AdvVoiceLoadRequestGet().name, sizeof name);
  AdvVoiceLoadCollect(ctx);
  if (loaded) StarVoiceShown(ctx, w, name, "text : voice %s");
  StarShow(ctx, w);
}

// 0 when a load runs; 1 when there is nothing to load (name holds what the
// message names, maybe nothing).
u32 StarVoiceLoad(GameContext& ctx, TextWindow& w, u32 voice, char (&name)[kSoundNameSize + 1]) noexcept {
  std::memset(w.voiceName, 0, sizeof w.voiceName);
  std::memset(name, 0, sizeof name);
  if (voice == kTextValueNone) {
    AdvVoiceCutRelease(ctx);
    return 1;
  }
  u8 record[adv::kFileRecordSize + 1] = {};
  AdvFileArgFetch(ctx, record, voice, 1);
  AdvTextCopyCut(name, sizeof name, reinterpret_cast<const char*>(record));
  if (AdvVoiceSpecialMissing(ctx, name)) {
    name[0] = '\0';
    AdvVoiceCutRelease(ctx);
    return 1;
  }
  // The earlier voice is ended even when the new one is then skipped or has an empty name.
  AdvVoiceCallEnd(ctx);
  AdvVoiceSlotsRelease(ctx);
  ctx.sound.voiceWaitMask = 0;
  if (name[0] == '\0') {
    AdvVoiceCutRelease(ctx);
    return 1;
  }
  // With any of these skips on, nothing is loaded, but name stays filled and so still reaches the
  // window and the backlog entry.
  if ((AdvSkipIs(ctx) & kSkipAnyBits) != 0) return 1;
  // The continuation goes in before the job: it must be there when the job ends.
  AdvAsyncFuncSet(StarVoiceReady);
  // When the load cannot start, the continuation is taken out again and the message is shown at
  // once without a voice.
  if (!AdvVoiceLoadStart(name)) {
    AdvAsyncFuncSet(nullptr);
    QelDebugPrintf(0, 0, "text* : voice %s not loaded", name);
    name[0] = '\0';
    return 1;
  }
  return 0;
}

// Takes one of two ways. With a voice to load it returns early, and StarVoiceReady finishes the
// message in a later frame; otherwise it draws and shows the message in this call.
u32 StarCommand(GameContext& ctx, u32 voice, u32 name, u32 body, i32 time, u32 state) noexcept {
  TextWindow& w = ctx.text;
  AdvScriptPointLog(ctx);
  g_star = {voice, name, body, time, state};
  if (w.initialised == 0) return AdvTextInitError("text*");
  w.voiceArg = voice;
  w.nameArg = name;
  w.bodyArg = body;
  w.displayTime = time;
  w.state = 0;
  w.flags = 0;
  w.externalIcons = 0;
  // The three variants routed here each pop a time, so four arguments go back.
  if (AdvTextSceneSkipCheck(ctx, w, true, time) != 0) return 1;
  AdvVoiceAsyncSet(1);
  char voiceName[kSoundNameSize + 1];
  if (StarVoiceLoad(ctx, w, voice, voiceName) == 0) return 1;
  AdvVoiceAsyncSet(0);
  StarDraw(ctx, w);
  StarVoiceShown(ctx, w, voiceName, "text* : voice %s");
  StarShow(ctx, w);
  return 1;
}

}  // namespace

// ---------------------------------------------------------------- messages

namespace {

// Runs one message from its arguments to the start of its display. The order carries the backlog:
// shift, then name, body and voice into entry 0, then the finish step with the save-point text.
// The page is extended last, once name and body have been drawn.
u32 Message(GameContext& ctx, const MessageVariant& v) noexcept {
  TextWindow& w = ctx.text;
  AdvScriptPointLog(ctx);
  TextEndedClear();
  LatchSet(v.arm);
  // A new message has no earlier glyphs. text_cat is what adds to this list.
  g_earlierGlyphRects.clear();
  // Taken before the pops, while the arguments are still on the stack for the command to run
  // again.
  SnapshotHere(ctx);
  if (g_textWindowSettings.starMode != 0 && (&v == &kText || &v == &kTextW || &v == &kTextN)) {
    const u32 voice = static_cast<u32>(AdvStackPop(ctx));
    const u32 name = static_cast<u32>(AdvStackPop(ctx));
    const u32 body = static_cast<u32>(AdvStackPop(ctx));
    const i32 time = AdvStackPop(ctx);
    return StarCommand(ctx, voice, name, body, time, v.state);
  }
  const u32 voice = static_cast<u32>(AdvStackPop(ctx));
  const u32 name = static_cast<u32>(AdvStackPop(ctx));
  const u32 body = static_cast<u32>(AdvStackPop(ctx));
  // Variants without a time leave w.displayTime as an earlier command set it.
  const i32 time = v.timeArg ? AdvStackPop(ctx) : 0;
  // Tested after the pops, so a failed message still leaves the stack balanced.
  if (w.initialised == 0) return AdvTextInitError(v.initName);
  w.voiceArg = voice;
  w.bodyArg = body;
  w.nameArg = name;
  if (v.timeArg) w.displayTime = time;
  w.state = v.state;
  w.flags = 0;
  w.externalIcons = 0;
  if (AdvTextSceneSkipCheck(ctx, w, v.timeArg, time) != 0) return 1;
  std::memset(w.body, 0, sizeof w.body);
  QelFontGetColor(&w.savedTextColour, &w.savedEdgeColour);
  w.textColour = w.savedTextColour;
  w.edgeColour = w.savedEdgeColour;
  // With recording off, the name, body and voice steps below add nothing. It goes on again once
  // they are done.
  if (!v.entry) AdvHistoryRecordingSet(ctx, 0);
  if (v.entry && AdvHistoryRecordingIs(ctx)) AdvHistoryEntryShift(ctx);
  AdvTextSetName(ctx, w, name);
  AdvTextSetBody(ctx, w, body);
  VoiceLink(ctx, w, voice);
  if (v.entry) {
    MessageRecordFinish(ctx, w);
  }
  ColoursRestore(w);
  if (v.timeArg) AdvTextSetDisplayTime(ctx, w, time);
  w.forceAdvance = 0;
  if (!v.entry) AdvHistoryRecordingSet(ctx, 1);
  AdvTextWindowShow(ctx, w, 1);
  QelDebugPrintf(10, 0, "%s  %s", v.trace, w.body);
  if (AdvTextFastForwardIs(ctx)) AdvActionClearReserved(ctx);
  if (v.point) AdvScriptPointPush(ctx);
  if (v.page && w.mode == 1) AdvTextVnPageAppend(ctx, w);
  AdvTextDisplayStart(ctx, w);
  // Asks the interpreter to stop here rather than run on into the next command.
  ctx.run.yield.store(1);
  return 1;
}

}  // namespace

static u32 text(GameContext& ctx) noexcept { return Message(ctx, kText); }
static u32 text_w(GameContext& ctx) noexcept { return Message(ctx, kTextW); }
static u32 text_a(GameContext& ctx) noexcept { return Message(ctx, kTextA); }
static u32 text_wa(GameContext& ctx) noexcept { return Message(ctx, kTextWa); }
static u32 text_n(GameContext& ctx) noexcept { return Message(ctx, kTextN); }
static u32 text_h(GameContext& ctx) noexcept { return Message(ctx, kTextH); }
static u32 text_wh(GameContext& ctx) noexcept { return Message(ctx, kTextWh); }

// Adds text to the message on screen: it draws on from the stored cursor without clearing the body
// sprite, joins the new text to w.body, and moves the reveal start past what is already shown.
// Unlike a new message, it neither takes a snapshot nor shifts the backlog.
static u32 text_cat(GameContext& ctx) noexcept {
  TextWindow& w = ctx.text;
  AdvScriptPointLog(ctx);
  TextEndedClear();
  LatchSet(false);
  // The glyphs shown so far join the earlier ones before the render makes new ones.
  g_earlierGlyphRects.insert(g_earlierGlyphRects.end(), g_currentGlyphRects.begin(), g_currentGlyphRects.end());
  const u32 voice = static_cast<u32>(AdvStackPop(ctx));
  const u32 name = static_cast<u32>(AdvStackPop(ctx));
  const u32 textValue = static_cast<u32>(AdvStackPop(ctx));
  const i32 time = AdvStackPop(ctx);
  if (w.initialised == 0) return AdvTextInitError("text_cat");
  w.voiceArg = voice;
  w.nameArg = name;
  w.bodyArg = w.historyTextArg;
  w.state = 0x10001;
  w.displayTime = time;
  w.externalIcons = 0;
  // Off while the name is drawn again, so that entry 0 keeps the name it has.
  AdvHistoryRecordingSet(ctx, 0);
  QelFontGetColor(&w.savedTextColour, &w.savedEdgeColour);
  w.textColour = w.savedTextColour;
  w.edgeColour = w.savedEdgeColour;
  AdvTextSetName(ctx, w, name);
  // Kept for the time-based offset further down, as revealLength is about to change.
  const u32 oldLength = w.revealLength;

  static TextArg fetched;
  static char expanded[kTextBodySize];
  AdvTextArgFetch(ctx, fetched.bytes, textValue, sizeof fetched.bytes);
  AdvTextReadStateUpdate(ctx, w, fetched.no());
  u32 colours[2];
  const bool readColour = BodyColoursSet(w, colours);
  AdvTextExpand(ctx, expanded, sizeof expanded, fetched.text());
  // Puts the reveal start behind the old text, so it must use revealLength before the new part is
  // added: length 480 at font size 24 and speed 3 gives 60.
  w.revealOffset = static_cast<u32>(AdvTextDivide(static_cast<i32>(w.revealLength), w.fontSize) *
                                    AdvTextSettingGet(kSettingTextSpeed));
  const u32 added = AdvTextRender(Sprite(w.bodySlot), expanded, &w.cursorX, &w.cursorY, w.width, w.height, w.fontSize,
                                  w.rubySize, colours, &w.reveal);
  // The line-ordered render walks the earlier glyphs too, so its length
  // already covers the old text; the other orders count only the new part.
  const bool lineOrdered = g_textRevealMode.type == 0 && g_textRevealMode.fade != 0 && g_textRevealMode.spaceskip == 0;
  // If the old length is 300 and the new part adds 200, the line-ordered render returns 500, which
  // is used as it is, while the other orders return 200 and are summed to 500. A return of 0 keeps
  // the old length.
  w.revealLength = lineOrdered && added != 0 ? added : w.revealLength + added;
  if (readColour) QelFontSetColor(w.textColour, w.edgeColour);
  AdvTextRevealCapture(Sprite(w.bodySlot), w.reveal);
  const std::size_t used = strnlen(w.body, sizeof w.body);
  // Just the space left in w.body is offered, so a text too long is cut at a whole character.
  AdvTextCopyCut(w.body + used, static_cast<u32>(sizeof w.body - used), expanded);
  AdvHistoryAdd(ctx, w.body, 2);
  ColoursRestore(w);
  AdvTextSetDisplayTime(ctx, w, time);
  // With a display time, the offset is the old text's share of that time: 300 of 500 at time 1000
  // starts at 600. It replaces the speed-based offset from above.
  if (lineOrdered && time != 0 && w.revealLength != 0)
    w.revealOffset =
        static_cast<u32>(static_cast<float>(oldLength) / static_cast<float>(w.revealLength) * static_cast<float>(time));
  w.forceAdvance = 0;
  AdvHistoryRecordingSet(ctx, 1);
  AdvTextRevealStep(ctx, w, 0);
  AdvTextWindowShow(ctx, w, 1);
  if (AdvTextFastForwardIs(ctx)) AdvActionClearReserved(ctx);
  AdvTextDisplayStart(ctx, w);
  AdvScriptPointPush(ctx);
  ctx.run.yield.store(1);
  QelDebugPrintf(10, 0, "text_cat  %s", w.body);
  return 1;
}

// ---------------------------------------------------------------- text_init

namespace {

constexpr i32 kMaxFontSize = 512;
constexpr i32 kMaxWindowSide = 4096;

// Frees the old slot before asking for a new one, so calling text_init again does not pile up
// slots. Null means no slot was free, and Sprite then gives 0 for it.
GraphicSlot* TextSlotMake(GameContext& ctx, GraphicSlot* old, u32 n, i32 w, i32 h, i32 x, i32 y) noexcept {
  if (old != nullptr) AdvGraphicSlotFree(ctx, old);
  GraphicSlot* slot = AdvGraphicSlotAlloc(ctx, GraphicSlotKind::System, n);
  if (slot == nullptr) return nullptr;
  // Both sides are rounded up to powers of two, so the sprite can be larger than the area asked
  // for.
  slot->sprite = QelSpriteCreate(QelRenderGetActive(), static_cast<i32>(AdvTextNextPowerOfTwo(w)),
                                 static_cast<i32>(AdvTextNextPowerOfTwo(h)), g_textWindowSettings.priority);
  SlotMoveTo(slot, x, y);
  return slot;
}

}  // namespace

// Sets the message window's sizes and makes its body and name sprites. The other message commands
// refuse to run until this has set w.initialised.
static u32 text_init(GameContext& ctx) noexcept {
  TextWindow& w = ctx.text;
  const i32 fontSize = AdvStackPop(ctx);
  const i32 x = AdvStackPop(ctx);
  const i32 y = AdvStackPop(ctx);
  i32 width = AdvStackPop(ctx);
  const i32 height = AdvStackPop(ctx);
  const i32 nameX = AdvStackPop(ctx);
  const i32 nameY = AdvStackPop(ctx);
  const i32 rubySize = AdvStackPop(ctx);
  QelDebugPrintf(10, 0, "text_init %d, %d, %d, %d, %d, %d, %d, %d", fontSize, x, y, width, height, nameX, nameY,
                 rubySize);
  // Sizes are bounded so that a wild value cannot ask for a giant sprite.
  w.fontSize = std::clamp(fontSize, 0, kMaxFontSize);
  w.rubySize = std::clamp(rubySize, 0, kMaxFontSize);
  width = std::clamp(width, 0, kMaxWindowSide);
  // Rounded up to a multiple of 4: 638 becomes 640. The upper limit of 4096 is itself a multiple,
  // so rounding cannot pass it.
  if (width % 4 != 0) width = width - width % 4 + 4;
  w.width = width;
  w.height = std::clamp(height, 0, kMaxWindowSide);
  w.x = x;
  w.y = y;
  w.nameX = nameX;
  w.nameY = nameY;
  w.buttonGroup = kTextNoButtonGroup;
  w.cursorX = x;
  w.cursorY = y;
  w.shown = 0;
  w.initialised = 1;
  QelFontSetFontSize(static_cast<u32>(w.fontSize));
  // One font size and the character spacing wider than the text area, with negative spacing
  // counted as 0: 640 + 24 + 2 = 666. The reveal buffer and the body sprite are given the same
  // width.
  const i32 spriteWidth = w.width + w.fontSize + std::max(g_textLayout.charSpace, 0);
  AdvTextRevealBufferAlloc(static_cast<u32>(spriteWidth), static_cast<u32>(w.height), static_cast<u32>(w.fontSize),
                           static_cast<u32>(w.rubySize), w.reveal);
  w.bodySlot = TextSlotMake(ctx, w.bodySlot, 4, spriteWidth, w.height, x, y);
  w.nameSlot = TextSlotMake(ctx, w.nameSlot, 5, 1024, 64, nameX, nameY);
  return 1;
}

void RegisterTextCommands() noexcept {
  ADV_COMMAND(text_init);
  ADV_COMMAND(text);
  ADV_COMMAND(text_w);
  ADV_COMMAND(text_a);
  ADV_COMMAND(text_wa);
  ADV_COMMAND(text_n);
  ADV_COMMAND(text_cat);
  ADV_COMMAND(text_h);
  ADV_COMMAND(text_wh);
}
