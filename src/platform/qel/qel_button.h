// Button objects: one per button group.  An object knows the sprites
// registered with it, follows the mouse and the click key over them each
// frame, keeps their looks (normal, hover, pressed cells), plays its two
// sounds, and reports per frame which sprite was clicked and which one is
// under the mouse.  The engine turns those reports into script routines.
//
// Hit tests use each sprite's composed placement (position, scale,
// rotation, shown rectangle) in logical screen pixels, as the compositor
// draws it, and skip texels that are fully transparent; a sprite without
// pixels (made while fast-forwarding) hits on its whole rectangle.  Only
// shown sprites (ViewCtrl 1, colour alpha above 0) are hit.  Where sprites
// overlap, the one drawn in front wins: a disabled one there hides those
// behind it.
//
// Looks: a button picture is a strip of cells one above the other, each
// the sprite's shown size.  A sprite shows cell (0, base + s): s = 0
// normal, 1 under the mouse, 2 pressed; base is 0 until QelButtonSetPos.  A
// cell that lies outside the picture is not shown: the sprite keeps cell
// (0, base) (a one-cell picture has no hover look).  While a press is held
// only the pressed sprite has a look (pressed while under the mouse).  A
// disabled sprite's cell is left to the engine.
//
// Clicks: the click key (kQelKeyClick) or a touch tap (kQelKeyTap) over an
// enabled sprite.  In press mode (the default, QelButtonMode(0)) the click
// counts in the frame the key goes down; in release mode it counts in the
// frame the key goes up, when the press began over the same sprite and the
// mouse is still over it.
//
// Handles are never reused; every call with 0 or a released object does
// nothing (and returns 0).  All functions run on the frame thread.
#pragma once

#include "platform/qel/qel_types.h"

// What QelButtonGetReaction reports for one frame.
struct QelButtonReaction {
  u32 clicked;     // the sprite clicked this frame, 0 none (also the return value)
  u32 underMouse;  // the enabled registered sprite under the mouse, 0 none
  u32 inputTaken;  // nonzero: a press that began on one of the object's
                   // sprites is held and no click is reported this frame
};

// sound1 plays when the mouse comes onto an enabled sprite, sound2 on a
// click (QelButtonSetReaction's too); either may be 0.  The object does not
// own them.
u32 QelButtonCreateEx(u32 sound1, u32 sound2, u32 zero) noexcept;
// Registers a sprite (reaction 0).  FALSE for a dead object or sprite.
BOOL QelButtonEntry(u32 obj, u32 sprite) noexcept;
// reaction: 0 normal; 1 no hover look (the sprite stays on its base cell
// under the mouse); 2 the click counts in the press frame even in release
// mode.  Other values act as 0.  Registering a registered sprite again
// replaces its reaction.
BOOL QelButtonEntryEx(u32 obj, u32 sprite, u32 reaction) noexcept;
// Unregisters one sprite (the sprite itself lives on).
void QelButtonDelete(u32 obj, u32 sprite) noexcept;
// Unregisters every sprite and frees the object.
void QelButtonRelease(u32 obj) noexcept;

// The frame's report; the first call of a frame updates the object from
// this frame's input (QelInputGetKeyPush/Pull/On, the mouse), later calls in
// the same frame give the same report.  Returns r->clicked.  r may be null.
u32 QelButtonGetReaction(u32 obj, QelButtonReaction* r) noexcept;
// Whether a registered shown sprite, enabled or not, lies under (x, y).
BOOL QelButtonHitTest(u32 obj, i32 x, i32 y) noexcept;
// That sprite (the front-most), disabled ones included; 0 none.
u32 QelButtonGetHitSprite(u32 obj, i32 x, i32 y) noexcept;
// The next QelButtonGetReaction (this frame's first, or the next frame's)
// reports a click on that registered sprite.
void QelButtonSetReaction(u32 obj, u32 sprite) noexcept;
// state 0 disables the sprite (never hovered, pressed or clicked; its cell
// is left as it is), any other value enables it.
void QelButtonCtrl(u32 obj, u32 sprite, u32 state) noexcept;
// The sprite's base cell: it now shows cell (0, frame + s).
void QelButtonSetPos(u32 obj, u32 sprite, u32 frame) noexcept;
// Back to the normal look: no hover, no press, cell (0, base).
void QelButtonReset(u32 obj, u32 sprite) noexcept;
// Process-wide: 1 clicks count on release, 0 on press.
void QelButtonMode(u32 onRelease) noexcept;
// Nonzero while a press on one of the object's sprites is held or its click
// sound plays.
u32 QelButtonIsProcessing(u32 obj) noexcept;

namespace qel {
// QelInit and QelUninit: every object gone, press mode.
void ButtonReset() noexcept;
// For tests: live objects and the sprites registered with one.
u32 ButtonLiveCount() noexcept;
u32 ButtonEntryCount(u32 obj) noexcept;
}  // namespace qel
