// The layer record and what it holds, apart from the functions on it, so
// that the game context can hold the records.
#pragma once

#include <string>
#include <vector>

#include "platform/qel/qel_types.h"

struct GraphicSlot;

constexpr u32 kLayerCount = 128;
constexpr u32 kLayerSavedCount = 64;
constexpr u32 kFaceSlotCount = 8;
constexpr u32 kImageOpCount = 8;
constexpr u32 kLayerTextMax = 260;
constexpr i32 kLayerPriorityStep = 134;
constexpr u32 kPictureNone = 0x0FFFFFFF;  // a picture argument naming no picture

// LayerRecord flags.
enum : u32 {
  kLayerFilterMask = 0x3FFE,        // bits 1..13: set_filter's filters
  kLayerFlagOpLog = 0x40000,        // the image-operation log is in use
  kLayerFlagShaking = 0x200000,
  kLayerFlagMovie = 0x400000,       // the slot holds a movie sprite
  kLayerFlagAsync = 0x800000,       // the picture was loaded asynchronously
  kLayerFlagShakeLocked = 0x1000000,  // sp_lock: no screen shake
};

enum : u32 { kLayerTransitionNone = 0, kLayerTransitionClear = 1, kLayerTransitionPicture = 2 };

constexpr u32 kImageOpChildLink = 0x10000000;
constexpr u32 kImageOpKindMask = 0x0FFFFFFF;

// One entry of the image-operation log (20 words).  For the filter kinds 5,
// 8, 10, 12 and 13, destX is the destination layer and destY, srcX, srcY are
// parameters 1..3.
struct ImageOp {
  u32 kind;  // bits 0..27 the kind 1..13; bit 28 a child link (source = child layer)
  u32 source;
  i32 destX, destY, srcX, srcY, width, height;
  i32 extra1, extra2;
  u32 unused[2];  // written 0
  char name[32];  // the source file's name when the source names a string register
};
static_assert(sizeof(ImageOp) == 80);

struct FaceSlot {
  i32 layer;           // -1 none
  i32 priorityOffset;  // face_init priority x -134
  i32 anchorX, anchorY;  // -1: the picture's own position
};

// A text drawn on a layer by sp_text.
struct LayerExText {
  u32 one;  // always 1
  u32 fontType, fontEffect, fontSize;
  u32 colourGet, colourSet;  // the two colour words of QelFontGetColor / QelFontSetColor
  i32 x, y;
  std::string text;  // at most kLayerTextMax bytes
};
using LayerTextList = std::vector<LayerExText>;

struct FxNode;

struct LayerRecord {
  GraphicSlot* slot;  // null: the layer is empty
  FxNode* fx;
  u32 value;
  u32 flags;
  u32 transitionState;
  u32 holder;  // non-zero: the record holds oldSprite for a transition not started yet
  u32 transitionHandle;
  u32 newSprite;
  u32 oldSprite;
  u32 transitionKind;
  u32 transitionTime;
  u32 shakeType;  // 0 vertical, 1 horizontal, 2 both
  u32 shakeAmplitude;
  u32 shakeDuration;  // ms; 0xFFFFFFFF endless
  u32 shakeStart;
  u32 movieParam;
  ImageOp ops[kImageOpCount];
  LayerTextList* texts;  // this layer's list in the process-wide table
  // Non-zero once the slot holds its picture.  The picture word cannot say
  // so: 0 is also File.dat's first entry.
  u32 pictureSet;
};
