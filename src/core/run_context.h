// The interpreter's position and flags, and the entries of the call list.
#pragma once

#include "core/shared_word.h"
#include "platform/qel/qel_types.h"

constexpr u32 kScriptBase = 12;  // first code byte of Script.src
constexpr u32 kScriptPointMax = 32;

// running, yield and workMode are shared with the work process while the
// asynchronous block runs there.  pc and the other words change hands through
// them: the work process publishes pc before it clears workMode (release) and
// the frame thread reads workMode (acquire) before it touches pc; the frame
// thread clears running (release) before the work process starts (acquire).
struct RunContext {
  u8* code;      // Script.src as read
  u32 size;      // its size in bytes
  u32 pc;        // byte offset of the next word from the start of the file
  u32 base;      // 12; jump targets are base + label offset
  u32 entry;     // the entry position (offset 8 of Script.src)
  u32 command;   // the command word of the running op_call
  u32 lastProcess;  // offset (from base) of the end routine; 0 none
  SharedWord running;   // the script runs nested on the frame thread (0 none), or 1 on the work process
  SharedWord yield;     // set by a command to stop the interpreter after it
  SharedWord workMode;  // 1 while the asynchronous block runs on the work process
  u32 points[kScriptPointMax];  // ScriptPointStack: positions at which the interpreter stops
  u32 pointCount;
  u32 decoded;  // ticket of the code's pre-decoded stream; 0 none yet
};

// Call-list tags.
constexpr u32 kCallListDrawQueue = 1;    // DrawQueueEntry, appended at the tail
constexpr u32 kCallListDataEntry = 2;    // DataEntry, pushed at the head: the call stack
constexpr u32 kCallListThreadResume = 3;  // set_thread_resume's entry, pushed at the head

// DataEntry types.
constexpr u32 kDataEntryPlain = 0;   // op_gosub, set_thread_resume, gestures, restored returns
constexpr u32 kDataEntryButton = 1;  // a button or system-button routine
constexpr u32 kDataEntryEvent = 2;   // engine message, end routine, voice hooks
constexpr u32 kDataEntryThread = 3;  // a script-thread run

// Allocated zero-filled from QEL memory; the call list owns it.
struct DataEntry {
  u32 pc;
  u32 type;
};
