// The TextWindow record as the game context holds it; the window's
// operations are in text_window.h.
#pragma once

#include "platform/qel/qel_types.h"
#include "text/text_reveal_record.h"

struct GraphicSlot;

constexpr u32 kTextNameSize = 260;
constexpr u32 kTextBodySize = 4096;
constexpr u32 kTextVoiceNameSize = 32;
constexpr u32 kTextPageTextSize = 4096;
constexpr u32 kTextIconCount = 3;  // 0 click wait, 1 skip, 2 auto

// TextState: the low half is the wait, the high half the message variant.
constexpr u32 kTextStateRevealing = 0x1;
constexpr u32 kTextStateClickWait = 0x2;
constexpr u32 kTextStateTimedWait = 0x4;
constexpr u32 kTextVariantNormal = 0x10000;    // reveal, then wait for a click
constexpr u32 kTextVariantSelfEnding = 0x20000;  // cannot be hurried, ends with its reveal
constexpr u32 kTextVariantAtOnce = 0x40000;    // shown whole, then a click wait
constexpr u32 kTextVariantRunOn = 0x80000;     // the script goes on when the reveal ends
constexpr u32 kTextVariantMask = 0xFFFF0000u;

constexpr u32 kTextFlagName = 0x1;   // a speaker name was drawn
constexpr u32 kTextFlagVoice = 0x2;  // the text has a voice

constexpr u32 kTextNoButtonGroup = 0xFFFFFFFFu;  // only the low 16 bits are compared
constexpr u32 kTextValueNone = 0x0FFFFFFF;     // no voice, no name

// Page mode: texts accumulate on a full-screen page.
struct TextPageBlock {
  i32 pageX, pageY, pageWidth, pageHeight;
  u32 namedEntry;  // the last entry had a speaker
  i32 nextX, nextY;  // where the next entry starts, relative to the page
  i32 iconX, iconY;  // where the wait icon goes
  char pageText[kTextPageTextSize];
};
constexpr u32 kTextPageBlockSize = 4132;

struct TextIcon {
  GraphicSlot* slot;
  u32 animation;
};

struct TextWindow {
  u32 initialised;
  u32 mode;  // 0 normal, 1 page mode, 2 normal without the name sprite
  u32 iconPlacement;  // 0 icons stay where put, 1 they follow the text's end
  i32 fontSize, rubySize;
  i32 x, y;
  i32 width, height;  // width a multiple of 4
  i32 nameX, nameY;
  u32 buttonGroup;
  TextPageBlock page;
  u32 shown;
  u32 textRead;      // the current text had been read before
  u32 forceAdvance;  // text_force_advance: counts as an advance input
  i32 displayTime;   // 0 from the text speed, negative at once, positive ms
  u32 externalIcons;
  u32 state;
  u32 flags;
  u32 waitStart;
  i32 waitDuration;  // the reveal time, later the auto deadline
  u32 revealOffset;  // time already spent on the text text_cat continues
  u32 timerDuration, timerStart;  // a timed wait_click's time-out
  u32 revealLength;  // in time-stamp units
  u32 voiceArg, nameArg, bodyArg, historyTextArg;
  i32 cursorX, cursorY;
  u32 timeCheckTask;
  GraphicSlot* nameSlot;
  GraphicSlot* bodySlot;
  GraphicSlot* pageSlot;
  GraphicSlot* baseSlot;
  TextIcon icons[kTextIconCount];
  TextRevealBuffer reveal;
  u32 iconIndex;
  u32 textColour, edgeColour;
  u32 savedTextColour, savedEdgeColour;
  char name[kTextNameSize];
  char body[kTextBodySize];
  char voiceName[kTextVoiceNameSize];
};

