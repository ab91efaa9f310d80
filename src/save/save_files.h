// The slot files of the save folder: "save%03d.dat" for slots 0..999 and
// "continue.dat" for slot -1 (only read, locked and deleted), and the move
// of a slot's file through "save_tmp.dat".
#pragma once

#include <vector>

#include "core/startup_values.h"
#include "platform/win32/types.h"
#include "save/snapshot.h"

inline constexpr u32 kSaveSlotPathSize = kSaveFolderPathSize + 16;

// A save or history file whole, at most the save buffer's size; false (out
// empty) when it cannot be opened, is larger, or cannot be read to its end.
bool AdvSaveFileRead(const char* path, std::vector<u8>& out) noexcept;
// The real path of a slot's file; false for a slot outside -1..999.
bool AdvSaveSlotPath(i32 slot, char (&out)[kSaveSlotPathSize]) noexcept;
// The whole file; false when it is missing, shorter than its header and
// pixels, or longer than the save buffer.
bool AdvSaveSlotReadAll(i32 slot, std::vector<u8>& out) noexcept;
// Its header (the checks of AdvSaveHeaderParse); false as above.
bool AdvSaveSlotHeader(i32 slot, SaveFileHeader& out) noexcept;
// Its last write, in local time; false when the file is missing.
bool AdvSaveSlotTime(i32 slot, SYSTEMTIME& out) noexcept;

// "save%03d.dat" of any number, -1 too: move_file and copy_file name slots
// by number alone.
bool AdvSaveNumberedPath(i32 slot, char (&out)[kSaveSlotPathSize]) noexcept;

enum class AdvSaveMoveResult : u8 {
  TmpLeft,   // "save_tmp.dat" is there and cannot be put back: nothing moved
  NoRecord,  // the move could not be recorded first: nothing moved
  Failed,    // a rename failed: every file is back where it was
  Moved,     // src moved into the empty dst
  Swapped,   // the two files swapped
};

// "save_tmp.dat" and "save_move.dat" of the save folder.
bool AdvSaveMoveTmpPath(char (&out)[kSaveSlotPathSize]) noexcept;
bool AdvSaveMoveRecordPath(char (&out)[kSaveSlotPathSize]) noexcept;

// Swaps src (0..999) and dst (-1..999) through "save_tmp.dat": src to the
// temporary name, dst to src's name, the temporary file to dst's name.  The
// two slots are recorded in "save_move.dat" first, so that a process killed
// between the renames leaves enough for AdvSaveTmpRecover.  A leftover of an
// earlier move is recovered first.
AdvSaveMoveResult AdvSaveSlotMove(i32 dst, i32 src) noexcept;

// Puts a "save_tmp.dat" left by a killed move back into its slot, undoing
// that move (the last saved slot on disk still names the slots as they were
// before it), and drops the move's record.  True when no "save_tmp.dat" is
// left.  A temporary file without a readable record, or beside files no
// move leaves, may be the only copy of a slot: it is kept, and so is the
// record.  Start-up calls it once the save folder is known and before the
// script runs, so no save lands in a slot whose file is still away.
bool AdvSaveTmpRecover() noexcept;

// Test seam: from this call on, the file changes of moves and recoveries
// (writing the record, each rename, removing the record) are counted from
// 1; change `failAt` fails (0: none), and every change after the first
// `stopAfter` fails (-1: never), as if the process had died there.
void AdvSaveMoveFaultSet(int failAt, int stopAfter) noexcept;
