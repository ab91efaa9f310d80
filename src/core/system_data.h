// The system data files: "system.dat" (the settings, the sound settings,
// SystemMemory, the read-text and access-state arrays) and "access.dat" (the
// access records of files named by a string), both in the save folder.
//
// The first frame reads both, building system.dat when it cannot be read;
// the main task's release writes both.  Every write replaces the file whole
// (a temporary file renamed over it), so a failed write leaves the old one.
#pragma once

#include "core/access_data_format.h"
#include "core/game_task.h"

// The engine's message boxes go through this seam: MessageBoxA owned by the
// active window, or a test's sink when one is set.
using AdvWarningBoxSink = void (*)(const char* text, const char* caption, u32 flags, void* user);
void AdvWarningBoxSinkSet(AdvWarningBoxSink sink, void* user) noexcept;
// Shows a box through that seam: its text, caption and MB_ flags as given.
void AdvMessageBoxShow(const char* text, const char* caption, u32 flags) noexcept;

// `count` bytes of a file (a full path, or a game file possibly inside an
// archive) from `offset` in its member; false when it cannot be opened or
// is shorter.
bool AdvGameFileRead(const char* name, u32 offset, u8* dest, u32 count) noexcept;
// The little-endian word at `offset` of such a file: the script's stamp
// ("Script.src" at 4) and the one system.dat keeps (at 2).
bool AdvFileStampRead(const char* name, u32 offset, u32& stamp) noexcept;

// 1 when system.dat was read.  It does not apply the three settings that
// take effect after a read (effects, window mode, cursor hiding): the first
// frame applies them, once.
u32 AdvSystemDataLoad(GameTaskData& task) noexcept;
// Builds the default settings and flag arrays and writes system.dat; 1 built.
u32 AdvSystemDataCreate(GameTaskData& task) noexcept;
// 1 written, 0 when the file could not be opened.
u32 AdvSystemDataSave(GameTaskData& task) noexcept;
// Frees both flag arrays; their pointers and sizes become 0.
void AdvSystemFlagsFree(GameTaskData& task) noexcept;

// Creates the access list and reads access.dat into it: 1 read or empty, 0
// when the file cannot be opened (the list then stays empty).
u32 AdvAccessLoad(GameTaskData& task) noexcept;
// 1 written; 0 without a list, when the file cannot be made or no memory.
u32 AdvAccessSave(GameTaskData& task) noexcept;
// Frees every record and releases the list.
void AdvAccessListFree(GameTaskData& task) noexcept;

// The first record whose name equals `name` byte for byte, or null.
AccessRecord* AdvAccessEntryFind(GameContext& ctx, const char* name) noexcept;
// Makes a record at the head of the list; 0 for a name of 32 bytes or more,
// without a list, or without memory.
u32 AdvAccessEntryInsert(GameContext& ctx, const char* name, u8 flag) noexcept;
// A record with flag 3 unless the name has one; a name that cannot get one
// logs "entry filename buffer over '%s'" on channel 10.
void AdvAccessEntryAdd(GameContext& ctx, const char* name) noexcept;

// Marks File.dat record n used: the new bit is set only with the used bit
// (0 -> 3, 2 -> 3, 3 -> 3, 1 stays 1).  An index beyond the array does nothing.
void AdvAccessFlagSet(GameContext& ctx, u32 n) noexcept;
// The two access bits of record n; 0 beyond the array.
u32 AdvAccessFlagGet(const GameContext& ctx, u32 n) noexcept;
// update_access on record n: the new bit clears.  Beyond the array: nothing.
void AdvAccessFlagAcknowledge(GameContext& ctx, u32 n) noexcept;
// clear_access on record n: state 0.  Beyond the array: nothing.
void AdvAccessFlagClear(GameContext& ctx, u32 n) noexcept;
// Sets the flag of the name's record to 0, if it has one.
void AdvAccessEntryClear(GameContext& ctx, const char* name) noexcept;

// Read-text bit of text number n; beyond the array a test gives 0 and a set
// does nothing.
u32 AdvReadFlagTest(const GameContext& ctx, u32 n) noexcept;
void AdvReadFlagSet(GameContext& ctx, u32 n) noexcept;
// The read bit of text n masked in its byte (text 10 read gives 4); 0 when
// unread or beyond the array.
u32 AdvReadFlagMask(const GameContext& ctx, u32 n) noexcept;
