// In-text links: the renderer records every "<d" n ">" ... "</d>" it draws
// in a ring of 32 records, which the script reads when the message waits.
#pragma once

#include "platform/qel/qel_types.h"

constexpr u32 kTipLinkCount = 32;
constexpr u32 kTipLinkTextSize = 2047;

// Pixel positions are relative to the sprite the text was drawn into.
struct TipLink {
  i32 id;            // the number after "<d"; -1 when none
  i32 x, y;          // where the link starts
  i32 endX, bottom;  // right end and bottom of the link, or of its first line when broken
  i32 x2, y2;        // start of its second line when broken
  i32 endX2, bottom2;
  i32 endSize;     // font size at the end of the link
  i32 endAdvance;  // line advance at the end
  u8 wrapped;      // 1 when a line break fell inside the link
  u32 startType, startSize, startEffect;  // the font where the link starts
  char text[kTipLinkTextSize];   // the whole link text, markup kept
  char text1[kTipLinkTextSize];  // before the line break (wrapped only)
  char text2[kTipLinkTextSize];  // after it
};

struct TipLinkRing {
  u32 index;  // the slot the next link goes into
  u32 enterLabel, leaveLabel;
  u8 enterFlag;  // the last rendered text drew a link
  u8 leaveFlag;
  TipLink links[kTipLinkCount];
  u8 active;
  u8 colourOn;  // link text is drawn in the two colours below
  u32 linkColour, linkEdgeColour;
};

// Process-wide, zero at start.
extern TipLinkRing g_tipLinks;

// The backlog window is open: texts it draws leave the ring alone.
extern u32 g_backlogOpen;
