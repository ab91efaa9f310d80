// The gesture record Windows hands a gesture callback, in its 32-bit layout
// (48 bytes): the input script and a window's touch events build these.
#pragma once

#include "platform/qel/qel_types.h"

struct POINTS {
  SHORT x;
  SHORT y;
};

struct GESTUREINFO {
  UINT cbSize;  // 48
  DWORD dwFlags;
  DWORD dwID;
  DWORD hwndTarget;  // the window's id, as a 32-bit handle
  POINTS ptsLocation;  // desktop coordinates
  DWORD dwInstanceID;
  DWORD dwSequenceID;
  DWORD padding0;
  ULONGLONG ullArguments;
  UINT cbExtraArgs;
  DWORD padding1;
};
static_assert(sizeof(GESTUREINFO) == 48);

constexpr DWORD GF_BEGIN = 0x1;
constexpr DWORD GF_INERTIA = 0x2;
constexpr DWORD GF_END = 0x4;

constexpr DWORD GID_ZOOM = 3;
constexpr DWORD GID_PAN = 4;
constexpr DWORD GID_ROTATE = 5;
constexpr DWORD GID_TWOFINGERTAP = 6;
constexpr DWORD GID_PRESSANDTAP = 7;
