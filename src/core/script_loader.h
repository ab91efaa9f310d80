// Reading the five files of a compiled script at the first frame: each is
// opened with QelFileCreate (so it may lie in an archive), read whole into
// QEL memory of exactly its size and closed.  Script.src becomes the
// RunContext's code; a list file with a "$" body is turned back to plain in
// place, its header kept as read.
#pragma once

#include <string>

#include "core/game_context.h"
#include "core/script_files.h"

// The messages of a failed load, on channel 0.
inline constexpr char kMsgScriptLoadError[] = "script load error";
inline constexpr char kMsgFileListLoadError[] = "filelist load error";
inline constexpr char kMsgTextListLoadError[] = "textlist load error";
inline constexpr char kMsgMemListLoadError[] = "tablelist load error";
inline constexpr char kMsgPointListLoadError[] = "pointlist load error";

// The whole file in a QEL block (size 0: a block of one byte); null with the
// reason when it cannot be opened, allocated or read to its end.
u8* AdvFileReadWhole(const char* name, u32& size, const char*& problem) noexcept;

// Takes a Script.src read whole: on success the RunContext owns it (code,
// size, pc = entry, base = 12, entry).  Null, or the reason it cannot run
// (then nothing is kept and `data` is still the caller's).
const char* AdvScriptInstall(RunContext& r, u8* data, u32 size) noexcept;

// Takes a list file read whole and descrambles a "$" body.  Null, or the
// reason it is not a list file (shorter than its header).
const char* AdvListInstall(u8* data, u32 size) noexcept;

// Reads Script.src into the RunContext: 1, or 0 after a line with the reason
// and "script load error" on channel 0.
u32 AdvScriptLoad(GameContext& ctx) noexcept;
// Reads File.dat, Text.dat, Mem.dat and Point.dat, in this order, each into
// the list files: 1, or 0 after the reason and the file's load error on
// channel 0; the files read before it stay loaded.  A list that disagrees
// with its format is read all the same, with a line on channel 0.
u32 AdvListFilesLoad(GameContext& ctx) noexcept;

// Why Script.src cannot even hold its header, for the player: "Script.src is
// missing" or "Script.src is N bytes, shorter than its 12-byte header"; empty
// when it opens and holds one.  Sees the archives, so call it while the game runs.
std::string AdvScriptFileShortReason();

// No word can be read at the position: it lies at or past the code's end.
inline bool AdvScriptPastEnd(const RunContext& r) noexcept { return u64{r.pc} + 4 > r.size; }

// The script ran off the end of its code and the game was ended for it (the
// frame driver sets it, the runner's exit code tells it).  Process-wide, as
// the game is; a game's first frame clears it.
void AdvScriptRanOffEndSet(bool on) noexcept;
bool AdvScriptRanOffEnd() noexcept;
