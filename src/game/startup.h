// Start-up: the program's entry as the engine sees it.  WinMain makes sure the
// game can run from where it lies, learns the product's names and edition
// flags, chooses and creates the save folder, keeps a second copy from
// starting, fills the platform's start-up block, checks that the script
// still belongs to the saved system data, and runs the game.
#pragma once

#include "core/startup_values.h"
#include "platform/qel/qel_frame.h"

// Process-wide values of start-up (startup_values.h has those every
// subsystem reads).
extern char CompanyName[260];
extern char CompanySubFolder[260];
extern char ExeFileName[260];
extern u32 ScreenMode;
extern u8 FullScreenOnly;
extern u8 SkipInstanceCheck;
extern HANDLE InstanceSemaphore;

// (instance, previous, command line (CP932), show) -> exit code.
int WinMain(HINSTANCE instance, HINSTANCE previous, char* commandLine, int show);

u32 AdvProductInfoInit(HINSTANCE instance) noexcept;
void AdvSystemIniRead(HINSTANCE instance) noexcept;
// A new heap string (delete[]) without leading and trailing blanks.
char* AdvStrTrim(const char* text);
u32 AdvArchiveRegister(u32 n) noexcept;
u32 AdvConfigWriteDefault(const char* path, QelStartParams& params) noexcept;
u32 AdvSaveDataPurge() noexcept;

// "config.dat": nine little-endian words in the save folder.
constexpr u32 kConfigDatSize = 36;
// The start-up block's fields as "config.dat" orders them (words 6 and 7
// crosswise).
void AdvConfigDatEncode(const QelStartParams& params, u8 (&out)[kConfigDatSize]) noexcept;
void AdvConfigDatDecode(const u8 (&in)[kConfigDatSize], QelStartParams& params) noexcept;
// The command-line words after each "/": MOVIESKIP, DIB, VS, NA, DX.
void AdvCommandLineApply(const char* commandLine, QelStartParams& params) noexcept;
// The edition flags of a Comments value into the start-up values.
void AdvEditionFlagsApply(const char* comments, u8& skipInstallerIni) noexcept;
// The logical screen size of a screen mode (any other mode: 1280 x 720).
void AdvScreenSizeOf(u32 mode, i32& width, i32& height) noexcept;
// "config.dat" of the save folder into the block; a missing or short file is
// replaced by a default one (and the block's window centred).
void AdvConfigRead(QelStartParams& params) noexcept;
// The placement in force written back into "config.dat", after QelRun.
void AdvConfigWriteAtExit() noexcept;

// How far the last WinMain got, for the runner's report.
enum class AdvStartStage {
  NotStarted,
  Refused,         // exit code 1 before the platform started: a path, the names, the save folder
  AnotherCopy,     // exit code 1: another copy of the game runs
  QelInitFailed,   // exit code 0: the platform could not start
  EndedBeforeRun,  // exit code 0: the purge was declined or failed
  Ran,             // QelRun was called
};
AdvStartStage AdvStartStageGet() noexcept;
