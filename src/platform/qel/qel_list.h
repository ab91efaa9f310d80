// Tagged lists of caller-owned pointers.
#pragma once

#include "platform/qel/qel_types.h"

struct QelListIter {
  u32 list;
  u32 tag;
  u32 next;  // index of the next entry to look at
};

u32 QelListCreate() noexcept;
void QelListRelease(u32 list) noexcept;
BOOL QelListPush(u32 list, void* p, u32 tag) noexcept;      // at the head
BOOL QelListPushLast(u32 list, void* p, u32 tag) noexcept;  // at the tail
void* QelListPop(u32 list, u32 tag) noexcept;               // first with the tag, from the head
void* QelListPopFirst(u32 list) noexcept;                   // first whatever its tag
u32 QelListGetDataCount(u32 list, u32 tag) noexcept;
void* QelListGetData(u32 list, u32 tag, u32 n) noexcept;  // n-th with the tag from the head
void* QelListFind(u32 list, u32 tag, QelListIter* it) noexcept;
void* QelListFindNext(QelListIter* it) noexcept;
BOOL QelListDelete(u32 list, void* p) noexcept;
