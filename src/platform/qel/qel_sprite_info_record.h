// The sprite description (QelSpriteGetInfo / QelSpriteSetInfo) as plain
// data, so that the records of the floors above may hold one.
#pragma once

#include "platform/qel/qel_types.h"

// The sprite description, QelSpriteGetInfo / QelSpriteSetInfo.  Save files
// hold it whole, so this layout is part of the save format: never move a
// field.  Words counted from 0:
//
// | word  | field                          | type | set by                            |
// |-------|--------------------------------|------|-----------------------------------|
// | 0     | shown (0/1)                    | u32  | ViewCtrl                          |
// | 1     | colour 0xAARRGGBB              | u32  | SetColor                          |
// | 2, 3  | x, y (top-left, pixels)        | f32  | SetPos, MovePos                   |
// | 4     | z (depth; no effect in 2D)     | f32  | SetPos, MovePos                   |
// | 5, 6  | offset x, y                    | i32  | SetOffsetPos                      |
// | 7, 8  | texture width, height          | u32  | read-only                         |
// | 9, 10 | shown width, height            | u32  | SetRect, RectSetPos, SetInfo      |
// | 11,12 | centre offset x, y             | i32  | SetCenterOffset                   |
// | 13    | priority (smaller = in front)  | i32  | create, ChangePriority            |
// | 14,15 | scale x, y                     | f32  | SetScale                          |
// | 16-18 | rotation x, y, z (degrees)     | f32  | SetRotateEx, SetRotateExFloat     |
// | 19    | render mode, as passed         | u32  | SetRenderMode                     |
// | 20-23 | source rect l, t, r, b         | i32  | SetRect, RectSetPos               |
// | 24,25 | cell pitch x, y (0 = shown)    | i32  | SetOffsetRect                     |
// | 26    | render option (filter)         | u32  | SetOption                         |
// | 27    | aspect position type           | u32  | ConvertAspectPosition             |
// | 28    | kind (QelSpriteKind)           | u32  | read-only                         |
// | 29-87 | reserved: 0, kept as loaded    | u32  |                                   |
// | 88    | info a                         | u32  | the engine; stored only           |
// | 89,90 | info x, y                      | f32  | the engine; stored only           |
// | 91    | info b                         | u32  | the engine; stored only           |
struct QelSpriteInfo {
  u32 shown;
  u32 colour;
  float x, y, z;
  i32 offsetX, offsetY;
  u32 textureW, textureH;
  u32 shownW, shownH;
  i32 centreX, centreY;
  i32 priority;
  float scaleX, scaleY;
  float rotX, rotY, rotZ;
  u32 renderMode;
  i32 rectL, rectT, rectR, rectB;
  i32 pitchX, pitchY;
  u32 option;
  u32 aspectType;
  u32 kind;
  u32 reserved[59];
  u32 infoA;
  float infoX, infoY;
  u32 infoB;
};
static_assert(sizeof(QelSpriteInfo) == 368);
