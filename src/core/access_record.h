// The access region of the game context; the system data files read and
// write it (system_data.h).
#pragma once

#include "platform/qel/qel_types.h"

// What the system data files keep per script: two access bits per File.dat
// record, one read bit per text, and the access records of files named by a
// string rather than through File.dat.
struct AccessState {
  u32 list;            // QEL list of AccessRecord, newest at the head
  u8* accessStates;    // two bits per File.dat record
  u8* readTexts;       // one bit per text
  u32 accessStatesSize;  // bytes
  u32 readTextsSize;     // bytes
};
