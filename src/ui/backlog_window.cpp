/*
 * Shows the backlog ring as a page of sprites stacked upwards from the window's bottom edge, with
 * the newest line, entry 0, lowest. AdvHistoryBegin measures the lines to find how far the page
 * may scroll, then has AdvHistoryLayout build the rows from a given top entry. Row r is index r in
 * a set of parallel arrays and also button r of the face and jump groups. AdvHistoryUpdate
 * hit-tests the rows of the latest layout, lights the one under the mouse and replays its voice on
 * a click. Releasing relies on rowsShown and on the group numbers, so these must still describe
 * the page when it is taken down.
 */
#include "ui/backlog_window.h"

#include <cstring>

#include "core/script_lists.h"
#include "core/startup_values.h"
#include "graphics/graphic_slots.h"
#include "graphics/pictures.h"
#include "platform/qel/qel_button.h"
#include "platform/qel/qel_font.h"
#include "platform/qel/qel_input.h"
#include "platform/qel/qel_render.h"
#include "platform/qel/qel_sprite.h"
#include "platform/qel/qel_texture.h"
#include "sound/voices.h"
#include "text/text_commands.h"
#include "text/text_links.h"
#include "text/text_render.h"
#include "ui/button_checks.h"
#include "ui/buttons.h"

namespace {

constexpr i32 kRowPriority = 4867;   // row sprites and the highlight
constexpr i32 kMarkPriority = 4871;  // voice marks and icons
constexpr i32 kNameSpriteWidth = 1024;
constexpr i32 kNameSpriteHeight = 64;
constexpr u32 kHighlightColour = 0xFF4E4E4E;
constexpr u32 kHighlightRenderMode = 2;
constexpr u32 kReplayFlags = kVoiceFlagNoAutoPan;
constexpr u32 kFaceSettingRow = 0;  // backlogRows: face setting, face on, jump on, icon on
constexpr u32 kJumpOnRow = 2;
constexpr u32 kIconOnRow = 3;

bool Switch(const GameContext& ctx, u32 row) noexcept { return ctx.flags.backlogRows[row] != 0; }

// A line without speaker: the 0x00 0x81 marker, or no name at all.
bool HasSpeaker(const HistoryEntry& e) noexcept { return e.name[0] != '\0'; }

// Group 0 is refused because faceGroup and jumpGroup use 0 for "none".
bool GroupUsable(const GameContext& ctx, i32 group) noexcept {
  return group > 0 && group < static_cast<i32>(kButtonGroups) && ctx.buttons.groups[group].initialised != 0;
}

// Measures by drawing: the text is rendered into the sprite and the bottom of the sprite's rect is
// read back. Whatever the sprite held before is lost.
i32 RenderedHeight(u32 sprite, const char* text, i32 width, i32 height, const TextWindow& w,
                   const u32 colours[2]) noexcept {
  i32 x = 0;
  i32 y = 0;
  AdvTextRender(sprite, text, &x, &y, width, height, w.fontSize, w.rubySize, colours, nullptr);
  return QelSpriteGetRect(sprite).b;
}

void RowButtonsRelease(GameContext& ctx, i32 group, i32 number) noexcept {
  if (group <= 0 || group >= static_cast<i32>(kButtonGroups)) return;
  ButtonGroup& g = ctx.buttons.groups[group];
  // A negative number means the whole group, otherwise first and last are the same button: 3
  // releases button 3 alone.
  const i32 first = number < 0 ? 0 : number;
  const i32 last = number < 0 ? static_cast<i32>(kButtonsPerGroup) - 1 : number;
  for (i32 n = first; n <= last && n < static_cast<i32>(kButtonsPerGroup); ++n) AdvButtonRelease(ctx, g, n);
}

// A row's face or jump button, button `number` of `group`: the sprite, 0 when
// the picture does not load.
u32 RowButtonCreate(GameContext& ctx, i32 group, i32 number, const char* picture, i32 x, i32 y, i32 clickLabel,
                    i32 onLabel) noexcept {
  // A row whose index is beyond the group's buttons simply gets none; the caller stores the 0.
  if (!GroupUsable(ctx, group) || number < 0 || number >= static_cast<i32>(kButtonsPerGroup)) return 0;
  ButtonGroup& g = ctx.buttons.groups[group];
  ButtonSlot& b = g.buttons[number];
  AdvButtonDropForNew(ctx, g, b);
  ButtonFileName file{};
  // The buffer starts zeroed and the copy stops one byte short, so the name is terminated even
  // when it is cut.
  std::strncpy(file, picture, sizeof file - 1);
  GraphicDatRecord record{};
  GraphicSlot* slot = AdvButtonPictureEnter(ctx, static_cast<u32>(group), number, file, 1, record);
  if (slot == nullptr) return 0;
  const u32 sprite = slot->sprite;
  QelSpriteInfo info{};
  QelSpriteGetInfo(sprite, &info);
  AdvButtonSlotPlace(*slot, static_cast<float>(x), static_cast<float>(y), record.x, record.y);
  AdvGraphicSlotTakePictureLook(*slot, info, record);
  // A colour in the picture's record wins; without the flag the sprite keeps the colour it was
  // loaded with.
  slot->colour = (record.flags & kGraphicDatColour) != 0 ? record.colour : info.colour;
  AdvGraphicDatApply(*slot, record, kGraphicDatApplyAll);
  b.slot = slot;
  // The labels become offsets at this moment, so a label changed later reaches only buttons built
  // after it.
  b.clickRoutine = AdvLabelOffsetGet(ctx.lists, static_cast<u32>(clickLabel));
  b.onRoutine = AdvLabelOffsetGet(ctx.lists, static_cast<u32>(onLabel));
  b.offRoutine = 0;
  b.link = 0;
  AdvGraphicSlotSync(ctx, *slot);
  QelSpriteViewCtrl(sprite, 1);
  QelSpriteSetPos(sprite, static_cast<float>(x), static_cast<float>(y), 0);
  return sprite;
}

// "IC" and the two characters after "VO" when the third is a digit, else "IC99".
void FacePicture(const char* voice, char (&picture)[8]) noexcept {
  // "VO12" gives "IC12" and "VOA1" gives "IC99". Only the third character is tested, the fourth is
  // copied as it is. The caller has already matched "VO", so reading index 2 stays inside the
  // string.
  const bool digit = voice[2] >= '0' && voice[2] <= '9';
  picture[0] = 'I';
  picture[1] = 'C';
  picture[2] = digit ? voice[2] : '9';
  picture[3] = digit ? voice[3] : '9';
  picture[4] = '\0';
}

// Releases every row of the page and forgets it.  The arrays are zeroed so
// that no later release sees a handle twice.
void RowsRelease(GameContext& ctx) noexcept {
  HistoryWindow& h = ctx.history.window;
  // A count outside 1..kHistoryEntries is taken as no rows, which keeps the releases inside the
  // arrays.
  const u32 n = h.rowsShown > 0 && h.rowsShown <= static_cast<i32>(kHistoryEntries) ? static_cast<u32>(h.rowsShown) : 0;
  QelSpriteReleaseArray(QelRenderGetActive(), h.rowIcon, n);
  QelSpriteReleaseArray(QelRenderGetActive(), h.rowName, n);
  QelSpriteReleaseArray(QelRenderGetActive(), h.rowText, n);
  QelSpriteReleaseArray(QelRenderGetActive(), h.rowVoiceMark, n);
  for (i32 r = static_cast<i32>(n) - 1; r >= 0; --r) {
    // The group is tested, not the on/off switch, so buttons go away even when the switch was
    // turned off after they were built.
    if (h.faceGroup != 0) RowButtonsRelease(ctx, h.faceGroup, r);
    if (h.jumpGroup != 0) RowButtonsRelease(ctx, h.jumpGroup, r);
  }
  std::memset(h.rowVoice, 0, sizeof h.rowVoice);
  std::memset(h.rowName, 0, sizeof h.rowName);
  std::memset(h.rowText, 0, sizeof h.rowText);
  std::memset(h.rowVoiceMark, 0, sizeof h.rowVoiceMark);
  std::memset(h.rowFace, 0, sizeof h.rowFace);
  std::memset(h.rowJump, 0, sizeof h.rowJump);
  std::memset(h.rowIcon, 0, sizeof h.rowIcon);
  h.rowsShown = 0;
}

void SpriteDrop(u32& sprite) noexcept {
  if (sprite != 0) QelSpriteRelease(QelRenderGetActive(), sprite);
  sprite = 0;
}

}  // namespace

void AdvHistoryBegin(GameContext& ctx) noexcept {
  HistoryState& hs = ctx.history;
  HistoryWindow& h = hs.window;
  const TextWindow& w = ctx.text;
  hs.open = 1;
  // Row texts are pictures here: their links must not become the message's.
  g_backlogOpen = 1;
  // A second begin without an end must not leave the first page behind.
  RowsRelease(ctx);
  SpriteDrop(h.highlight);
  u32 colours[2] = {};
  QelFontGetColor(&colours[0], &colours[1]);
  // Serves first as a scratch surface for measuring and only afterwards as the highlight. If it
  // cannot be created, the loop below adds up nothing but the gaps.
  h.highlight =
      QelSpriteCreate(QelRenderGetActive(), static_cast<i32>(AdvTextNextPowerOfTwo(w.width + w.fontSize)),
                      static_cast<i32>(AdvTextNextPowerOfTwo(w.height)), ctx.layerPriorityBase + kRowPriority);
  i32 y = h.top;
  h.topMax = 0;
  const i32 count = hs.count < 0 ? 0 : hs.count > static_cast<i32>(kHistoryEntries) ? kHistoryEntries : hs.count;
  // Runs from the oldest line towards the newest to find the last top that still fills the page.
  // With a window from 0 to 300, rows 90 high, a gap of 10 and 8 lines, entries 7, 6 and 5 bring y
  // to 300, entry 4 reaches 390 and topMax becomes 5.
  for (i32 i = count - 1; i >= 0; --i) {
    const HistoryEntry& e = hs.entries[i];
    if (h.highlight != 0) {
      y += RenderedHeight(h.highlight, e.text, w.width, w.height, w, colours);
      if (HasSpeaker(e)) y += RenderedHeight(h.highlight, e.name, w.width, w.height, w, colours);
    }
    if (y >= h.bottom) {
      // Being i + 1, this is at least 1, which leaves 0 free to mean that nothing was cut.
      h.topMax = i + 1;
      break;
    }
    y += h.lineGap;
  }
  // Without a cut the last gap belongs to no row; with no rows at all the
  // height is minus the gap.
  h.contentHeight = (h.topMax != 0 ? h.bottom : y) - h.top;
  if (h.topMax == 0) h.contentHeight -= h.lineGap;
  AdvHistoryLayout(ctx, 0);
  if (h.highlight != 0) {
    // The sprite still holds the last measured text, so it is painted over. The empty rect hides
    // it until AdvHistoryUpdate gives it a row's rect.
    const QelRect empty{};
    QelSpriteSetRect(h.highlight, &empty);
    QelSpritePaint(h.highlight, nullptr, kHighlightColour);
    QelSpriteSetRenderMode(h.highlight, kHighlightRenderMode);
  }
}

// Only the page and the highlight go. Positions, colours, pictures and labels stay in the window
// for the next begin.
void AdvHistoryEnd(GameContext& ctx) noexcept {
  ctx.history.open = 0;
  g_backlogOpen = 0;
  RowsRelease(ctx);
  SpriteDrop(ctx.history.window.highlight);
}

u32 AdvHistoryLayout(GameContext& ctx, i32 top) noexcept {
  HistoryState& hs = ctx.history;
  HistoryWindow& h = hs.window;
  const TextWindow& w = ctx.text;
  // Comes before the range check, so a refused top leaves an empty page and the old topEntry. A
  // top equal to the count is accepted and gives a page without rows.
  RowsRelease(ctx);
  // A top before the newest entry would index outside the ring.
  if (top > hs.count || top < 0) return 0;
  h.topEntry = top;
  const i32 base = ctx.layerPriorityBase;
  const u32 render = QelRenderGetActive();
  const bool faceSetting = Switch(ctx, kFaceSettingRow);
  const bool jumpOn = Switch(ctx, kJumpOnRow);
  // y is the lower edge of the space still free; each row takes off its text, then its name, then
  // the gap.
  i32 y = h.bottom;
  // The window's left edge is added only while RubySpacing is nonzero; otherwise x offsets count
  // from 0.
  const i32 x0 = RubySpacing != 0 ? h.left : 0;
  u32 saved[2] = {};
  QelFontGetColor(&saved[0], &saved[1]);
  const i32 count = hs.count > static_cast<i32>(kHistoryEntries) ? kHistoryEntries : hs.count;
  i32 r = 0;
  for (i32 i = top; i < count; ++i, ++r) {
    const HistoryEntry& e = hs.entries[i];
    u32 colours[2] = {w.textColour, w.edgeColour};
    AdvTextSpeakerColour(e.name, colours);
    // Points into the ring, not to a copy, so it holds only as long as that entry does. Null marks
    // a row that does not react to the mouse.
    h.rowVoice[r] = e.voice[0] != '\0' ? e.voice : nullptr;
    const u32 text = QelSpriteCreate(render, static_cast<i32>(AdvTextNextPowerOfTwo(w.width + w.fontSize + 8)),
                                     static_cast<i32>(AdvTextNextPowerOfTwo(w.height + 4)), base + kRowPriority);
    h.rowText[r] = text;
    if (text != 0) y -= RenderedHeight(text, e.text, w.width, w.height, w, colours);
    const u32 name = QelSpriteCreate(render, kNameSpriteWidth, kNameSpriteHeight, base + kRowPriority);
    h.rowName[r] = name;
    if (name != 0) {
      i32 nx = 0;
      i32 ny = 0;
      AdvTextRender(name, e.name, &nx, &ny, kNameSpriteWidth, kNameSpriteHeight, w.fontSize, w.rubySize, colours,
                    nullptr);
    }
    if (!HasSpeaker(e)) {
      QelSpriteViewCtrl(name, 0);
      QelSpriteSetPos(text, static_cast<float>(h.textX + x0), static_cast<float>(y), 0);
    } else {
      if (e.voice[0] != '\0' && h.markOn != 0) {
        h.rowVoiceMark[r] = AdvSpriteLoad(h.markPicture, 0, 0, base + kMarkPriority);
      }
      if (faceSetting && e.faceFlag != 0 && e.voice[0] == 'V' && e.voice[1] == 'O') {
        char picture[8];
        FacePicture(e.voice, picture);
        // Here y is still the top of the text, as the name's height comes off below; the jump
        // button is placed after that, from the top of the whole row.
        h.rowFace[r] = RowButtonCreate(ctx, h.faceGroup, r, picture, h.faceX + x0, h.faceY + y, h.faceClickLabel, 0);
      }
      if (name != 0) y -= QelSpriteGetRect(name).b;
      QelSpriteSetPos(name, static_cast<float>(h.nameX + x0), static_cast<float>(h.nameY + y), 0);
      // textY moves the text down from the top of the name. With the bottom at 300, a text of 60
      // and a name of 30, y is 210, and a textY of 30 puts the text back at 240, right under the
      // name.
      QelSpriteSetPos(text, static_cast<float>(h.textX + x0), static_cast<float>(h.textY + y), 0);
      QelSpriteSetPos(h.rowVoiceMark[r], static_cast<float>(h.markX + x0), static_cast<float>(h.markY + y), 0);
    }
    QelFontSetColor(saved[0], saved[1]);
    if (jumpOn && h.jumpPicture[0] != '\0') {
      h.rowJump[r] = RowButtonCreate(ctx, h.jumpGroup, r, h.jumpPicture, h.jumpX + x0, h.jumpY + y, h.jumpClickLabel,
                                     h.jumpOnLabel);
    }
    if (Switch(ctx, kIconOnRow)) {
      u32& icon = h.rowIcon[r];
      icon = AdvSpriteLoad(h.iconPicture, 0, 0, base + kMarkPriority);
      // Moves the icon up by half of what the gap exceeds its height: a gap of 40 and an icon of
      // 20 give y - 10. An icon that would start above the window is dropped while its row stays.
      const i32 iy = y - (h.lineGap - QelSpriteGetHeight(icon)) / 2;
      if (iy < h.top) {
        SpriteDrop(icon);
      } else {
        QelSpriteSetPos(icon, static_cast<float>(h.iconX + x0), static_cast<float>(h.iconY + iy), 0);
      }
    }
    // A row that sticks out over the top is taken back whole. The break skips the ++r, so
    // rowsShown will not cover this index and RowsRelease would never reach it; everything made
    // for the row has to be released here. A row that starts exactly at the top stays.
    if (y < h.top) {
      SpriteDrop(h.rowIcon[r]);
      SpriteDrop(h.rowName[r]);
      SpriteDrop(h.rowText[r]);
      SpriteDrop(h.rowVoiceMark[r]);
      if (faceSetting) RowButtonsRelease(ctx, h.faceGroup, r);
      if (jumpOn) RowButtonsRelease(ctx, h.jumpGroup, r);
      h.rowFace[r] = 0;
      h.rowJump[r] = 0;
      h.rowVoice[r] = nullptr;
      break;
    }
    QelSpriteViewCtrl(h.rowIcon[r], 1);
    QelSpriteViewCtrl(text, 1);
    if (HasSpeaker(e)) QelSpriteViewCtrl(name, 1);
    QelSpriteViewCtrl(h.rowVoiceMark[r], 1);
    if (faceSetting) QelSpriteViewCtrl(h.rowFace[r], 1);
    if (jumpOn) QelSpriteViewCtrl(h.rowJump[r], 1);
    y -= h.lineGap;
  }
  h.rowsShown = r;
  return 1;
}

namespace {

// The group passed in must be the one the buttons were built in, so callers change the group
// number only afterwards. Rows that got no button are left alone, and the texts stay on the page.
void RowButtonsOfGroupRelease(GameContext& ctx, i32 group, u32 (&rows)[kHistoryEntries]) noexcept {
  const HistoryWindow& h = ctx.history.window;
  for (i32 r = 0; r < h.rowsShown && r < static_cast<i32>(kHistoryEntries); ++r) {
    if (rows[r] != 0) RowButtonsRelease(ctx, group, r);
    rows[r] = 0;
  }
}

}  // namespace

void AdvHistoryJumpButtonsRelease(GameContext& ctx) noexcept {
  HistoryWindow& h = ctx.history.window;
  RowButtonsOfGroupRelease(ctx, h.jumpGroup, h.rowJump);
}

void AdvHistoryFaceButtonsRelease(GameContext& ctx) noexcept {
  HistoryWindow& h = ctx.history.window;
  RowButtonsOfGroupRelease(ctx, h.faceGroup, h.rowFace);
}

void AdvHistoryUpdate(GameContext& ctx) noexcept {
  HistoryWindow& h = ctx.history.window;
  const QelRect empty{};
  QelSpriteViewCtrl(h.highlight, 0);
  QelSpriteSetRect(h.highlight, &empty);
  // Asked only after the highlight was hidden and its rect emptied, so that it cannot be found in
  // place of the row text it covers.
  const u32 under = QelSpriteGetForeground(QelInputGetMouseX(), QelInputGetMouseY(), 0);
  const u32 keys = ctx.buttons.clickOnRelease != 0 ? QelInputGetKeyPull() : QelInputGetKeyPush();
  const i32 n = h.rowsShown < static_cast<i32>(kHistoryEntries) ? h.rowsShown : kHistoryEntries;
  for (i32 r = 0; r < n; ++r) {
    QelSpriteSetColor(h.rowName[r], h.normalColour);
    QelSpriteSetColor(h.rowText[r], h.normalColour);
    // The test for 0 matters: a row whose text sprite failed holds 0 too and would match when
    // nothing is under the mouse.
    if (h.rowVoice[r] == nullptr || under == 0 || under != h.rowText[r]) continue;
    QelSpriteSetColor(h.rowName[r], h.hoverColour);
    QelSpriteSetColor(h.rowText[r], h.hoverColour);
    QelSpriteInfo info{};
    QelSpriteGetInfo(h.rowText[r], &info);
    const QelRect rect = QelSpriteGetRect(h.rowText[r]);
    QelSpriteSetPos(h.highlight, info.x, info.y, 0);
    QelSpriteSetRect(h.highlight, &rect);
    QelSpriteViewCtrl(h.highlight, 1);
    if ((keys & kQelKeyClick) != 0) {
      // Copied first: releasing the slots may run hooks that touch the ring.
      char voice[kHistoryVoiceSize];
      // Reads a fixed kHistoryVoiceSize bytes, so rowVoice must point at a field of at least that
      // size, not at a shorter string.
      std::memcpy(voice, h.rowVoice[r], sizeof voice);
      voice[sizeof voice - 1] = '\0';
      AdvVoiceCallEnd(ctx);
      AdvVoiceSlotsRelease(ctx);
      // Has to come last, since a release of the voice slots after it would cut off the replay.
      AdvVoicePlay(ctx, 0, voice, kReplayFlags, 0, 0);
    }
  }
}
