// "system.dat": the player's settings, the sound settings, SystemMemory, one
// read bit per text and a two-bit access state per file, kept across games.
// Pure conversions between the file's bytes and a plain struct; the game
// reads the file at its first frame and writes it at the end and on
// system_save.
//
// Layout (little-endian), 7866 + N1 + N2 bytes:
//   0     2     0x1A 0x00 (not checked when read)
//   2     48    settings words 0..11
//   50    768   16 speaker colours of 48 bytes
//   818   28    seven volume words in file order (kSoundFileOrder)
//   846   28    seven enable words, same order
//   874   12    BGM auto volume {on, level, mute factor}
//   886   2868  voice cut, character-volume switch, 64 + 1 volume entries (raw)
//   3754  8     autopan switch, autopan range
//   3762  4096  SystemMemory
//   7858  4+N1  N1, the read-text bits (text n: byte n >> 3, bit n & 7)
//   7862+N1 4+N2  N2, the access states (file n: byte n >> 2, bits 2(n & 3)..+1)
#pragma once

#include <array>
#include <span>
#include <vector>

#include "platform/qel/qel_types.h"

// Settings words.
enum SystemSettingWord : u32 {
  kSettingStamp = 0,        // Script.src's stamp when the file was built
  kSettingAllMosaic = 1,    // save thumbnails are made mosaic
  kSettingWindowMode = 2,   // refreshed from the window at every write
  kSettingSkipUnread = 3,
  kSettingEffects = 4,
  kSettingAspect = 5,
  kSettingLastSlot = 6,
  kSettingAutoTime = 7,     // 0..100
  kSettingTextSpeed = 8,    // 0..100
  kSettingCursorHideMs = 9,
  kSettingTextBase = 10,
  kSettingWindowAlpha = 11,
  kSettingWords = 12,
};

struct SpeakerColor {
  u32 used;
  u32 colour;
  u32 edgeColour;
  u32 nameLength;  // as stored; may exceed 32 in a bad file
  char name[32];

  bool operator==(const SpeakerColor&) const = default;
};
inline constexpr u32 kSpeakerColors = 16;

struct SystemSettings {
  i32 word[kSettingWords];
  SpeakerColor speaker[kSpeakerColors];

  bool operator==(const SystemSettings&) const = default;
};

// Memory order of the volume and enable words.  The file stores them in
// another order: bgv before voice.
enum SoundVolumeIndex : u32 {
  kVolumeMaster = 0,
  kVolumeBgm = 1,
  kVolumeVoice = 2,
  kVolumeBgv = 3,
  kVolumeSe0 = 4,
  kVolumeSe1 = 5,
  kVolumeSe2 = 6,
  kVolumeWords = 7,
};
// File position k holds memory index kSoundFileOrder[k].
inline constexpr u32 kSoundFileOrder[kVolumeWords] = {kVolumeMaster, kVolumeBgm, kVolumeBgv, kVolumeVoice,
                                                      kVolumeSe0,    kVolumeSe1, kVolumeSe2};

// Voice cut (4), character-volume switch (4), 64 per-character volume
// entries (44 each) and the default entry (44): kept as bytes until the
// sound subsystem gives them their fields.
inline constexpr u32 kSoundVoiceBlockBytes = 2868;

struct SystemSoundSettings {
  u32 volume[kVolumeWords];  // memory order
  u32 enable[kVolumeWords];  // memory order
  u32 bgmAutoOn;
  u32 bgmAutoLevel;
  u32 bgmAutoMuteFactor;
  std::array<u8, kSoundVoiceBlockBytes> voiceBlock;
  u32 autopanOn;
  u32 autopanRange;

  bool operator==(const SystemSoundSettings&) const = default;
};

inline constexpr u32 kSystemMemoryWordsStored = 1024;

struct SystemData {
  SystemSettings settings;
  SystemSoundSettings sound;
  std::array<i32, kSystemMemoryWordsStored> systemMemory;
  std::vector<u8> readText;  // N1 bytes
  std::vector<u8> access;    // N2 bytes

  bool operator==(const SystemData&) const = default;
};

inline constexpr std::size_t kSystemDataFixedBytes = 7858;  // everything before N1
inline constexpr std::size_t kSystemDataMinBytes = 7866;    // with both sizes, empty arrays

// Array sizes for Text.dat's and File.dat's counts.
constexpr u32 SystemReadTextBytes(u32 textCount) noexcept { return textCount / 8 + 1; }
constexpr u32 SystemAccessBytes(u32 fileCount) noexcept { return fileCount / 4 + 1; }
// Counts that show the warning box when the defaults are built.
constexpr bool SystemTextCountWarns(u32 textCount) noexcept { return textCount > 200000; }
constexpr bool SystemFileCountWarns(u32 fileCount) noexcept { return fileCount >= 65536; }

// The defaults: stamp in word 0, arrays sized for the counts, zero-filled.
// False only when memory runs out; *failedArray then says which array (0
// read-text, 1 access), as the creation failure logs it.
bool SystemDataDefaults(SystemData& out, u32 stamp, u32 textCount, u32 fileCount,
                        u32* failedArray = nullptr) noexcept;

enum class SystemDataStatus {
  Ok,        // every field was in the file
  Partial,   // the file ended early or its sizes overran it: log the reason, use the data
  NoMemory,  // an array could not be allocated: log the reason, build the defaults
};

struct SystemDataParseResult {
  SystemDataStatus status;
  const char* reason;  // CP932 log text; null when Ok
};

// Reads a file's bytes into out.  Never reads past the span and never takes
// a size from the file that the file does not hold: a field is taken only
// when all its bytes are there, and what is missing keeps its default
// (stamp in word 0).  When N1 or N2 overrun what remains, the array is sized
// for the current count instead and gets the bytes that are there.  Arrays
// smaller than the current counts grow to them, zero-filled, so that
// every text and file has its bit.
SystemDataParseResult SystemDataParse(std::span<const u8> file, u32 stamp, u32 textCount, u32 fileCount,
                                      SystemData& out) noexcept;

// The whole file in one buffer.  False only when memory runs out.
bool SystemDataSerialize(const SystemData& data, std::vector<u8>& out) noexcept;

// Serialises and replaces the file at path (CP932) atomically: on any
// failure the old file stays byte-identical, the failure is logged on the
// error log, and the result is false.
bool SystemDataWriteFile(const char* path, const SystemData& data) noexcept;

// Read-text bits; text numbers at or beyond 8 x the array's size have none:
// tested clear, and a set is refused (false).
bool SystemReadBitTest(std::span<const u8> bits, u32 text) noexcept;
bool SystemReadBitSet(std::span<u8> bits, u32 text) noexcept;

// Access states: bit 0 used, bit 1 new (set with used on first use).
inline constexpr u8 kAccessUsed = 1;
inline constexpr u8 kAccessNew = 2;

enum class AccessTransition {
  MarkUsed,     // a load or `entry`: 0 -> 3, 2 -> 3; 1 and 3 stay
  Acknowledge,  // `update_access`: the new bit clears
  Clear,        // `clear_access`: 0
};
constexpr u8 AccessStateApply(u8 state, AccessTransition t) noexcept {
  switch (t) {
    case AccessTransition::MarkUsed:
      return (state & kAccessUsed) != 0 ? state : static_cast<u8>(state | kAccessUsed | kAccessNew);
    case AccessTransition::Acknowledge:
      return static_cast<u8>(state & ~kAccessNew);
    case AccessTransition::Clear:
      return 0;
  }
  return state;
}

// File indexes at or beyond 4 x the array's size have no state: read as 0,
// a transition is refused (false).
u8 SystemAccessStateGet(std::span<const u8> states, u32 file) noexcept;
bool SystemAccessStateApply(std::span<u8> states, u32 file, AccessTransition t) noexcept;

// Log texts (CP932) of reading, building and writing the file.
// "システムファイルの読み込みに失敗。": the file is short or its sizes overrun it
inline constexpr char kMsgSystemReadFailed[] =
    "\x83\x56\x83\x58\x83\x65\x83\x80\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xcc\x93\xc7\x82\xdd\x8d\x9e"
    "\x82\xdd\x82\xc9\x8e\xb8\x94\x73\x81\x42";
// "システムファイルの読み込みに失敗。[file open error]"
inline constexpr char kMsgSystemOpenFailed[] =
    "\x83\x56\x83\x58\x83\x65\x83\x80\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xcc\x93\xc7\x82\xdd\x8d\x9e"
    "\x82\xdd\x82\xc9\x8e\xb8\x94\x73\x81\x42[file open error]";
// "システムファイルの読み込みに失敗。[memory allocate error : 0x00]" (read-text array)
inline constexpr char kMsgSystemNoMemory0[] =
    "\x83\x56\x83\x58\x83\x65\x83\x80\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xcc\x93\xc7\x82\xdd\x8d\x9e"
    "\x82\xdd\x82\xc9\x8e\xb8\x94\x73\x81\x42[memory allocate error : 0x00]";
// "システムファイルの読み込みに失敗。[memory allocate error : 0x01]" (access array)
inline constexpr char kMsgSystemNoMemory1[] =
    "\x83\x56\x83\x58\x83\x65\x83\x80\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xcc\x93\xc7\x82\xdd\x8d\x9e"
    "\x82\xdd\x82\xc9\x8e\xb8\x94\x73\x81\x42[memory allocate error : 0x01]";
// "システムファイルの読み込みに失敗 [file open error]": writing failed (no "。")
inline constexpr char kMsgSystemWriteFailed[] =
    "\x83\x56\x83\x58\x83\x65\x83\x80\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xcc\x93\xc7\x82\xdd\x8d\x9e"
    "\x82\xdd\x82\xc9\x8e\xb8\x94\x73 [file open error]";
// "システムファイルの作成に失敗。[Script.rc]" (sic: Script.src cannot be opened)
inline constexpr char kMsgSystemCreateScript[] =
    "\x83\x56\x83\x58\x83\x65\x83\x80\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xcc\x8d\xec\x90\xac\x82\xc9"
    "\x8e\xb8\x94\x73\x81\x42[Script.rc]";
// "システムファイルの作成に失敗。[Text.dat]"
inline constexpr char kMsgSystemCreateText[] =
    "\x83\x56\x83\x58\x83\x65\x83\x80\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xcc\x8d\xec\x90\xac\x82\xc9"
    "\x8e\xb8\x94\x73\x81\x42[Text.dat]";
// "システムファイルの作成に失敗。[File.dat]"
inline constexpr char kMsgSystemCreateFile[] =
    "\x83\x56\x83\x58\x83\x65\x83\x80\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xcc\x8d\xec\x90\xac\x82\xc9"
    "\x8e\xb8\x94\x73\x81\x42[File.dat]";
// "システムファイルの作成に失敗。[メモリ不足 : 0x00]"
inline constexpr char kMsgSystemCreateNoMemory0[] =
    "\x83\x56\x83\x58\x83\x65\x83\x80\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xcc\x8d\xec\x90\xac\x82\xc9"
    "\x8e\xb8\x94\x73\x81\x42[\x83\x81\x83\x82\x83\x8a\x95\x73\x91\xab : 0x00]";
// "システムファイルの作成に失敗。[メモリ不足 : 0x01]"
inline constexpr char kMsgSystemCreateNoMemory1[] =
    "\x83\x56\x83\x58\x83\x65\x83\x80\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xcc\x8d\xec\x90\xac\x82\xc9"
    "\x8e\xb8\x94\x73\x81\x42[\x83\x81\x83\x82\x83\x8a\x95\x73\x91\xab : 0x01]";
// "システムファイルを作成。"
inline constexpr char kMsgSystemCreated[] =
    "\x83\x56\x83\x58\x83\x65\x83\x80\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xf0\x8d\xec\x90\xac\x81\x42";
// "テキストワード数が基準値をオーバーしました。\n管理者に報告してください。"
inline constexpr char kMsgTextCountWarning[] =
    "\x83\x65\x83\x4c\x83\x58\x83\x67\x83\x8f\x81\x5b\x83\x68\x90\x94\x82\xaa\x8a\xee\x8f\x80\x92\x6c"
    "\x82\xf0\x83\x49\x81\x5b\x83\x6f\x81\x5b\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42\n"
    "\x8a\xc7\x97\x9d\x8e\xd2\x82\xc9\x95\xf1\x8d\x90\x82\xb5\x82\xc4\x82\xad\x82\xbe\x82\xb3\x82\xa2\x81\x42";
// "画像ファイル数が基準値をオーバーしました。\n管理者に報告してください。"
inline constexpr char kMsgFileCountWarning[] =
    "\x89\xe6\x91\x9c\x83\x74\x83\x40\x83\x43\x83\x8b\x90\x94\x82\xaa\x8a\xee\x8f\x80\x92\x6c\x82\xf0"
    "\x83\x49\x81\x5b\x83\x6f\x81\x5b\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42\n"
    "\x8a\xc7\x97\x9d\x8e\xd2\x82\xc9\x95\xf1\x8d\x90\x82\xb5\x82\xc4\x82\xad\x82\xbe\x82\xb3\x82\xa2\x81\x42";
// "警告": the caption of both warning boxes (MB_OK, warning icon, topmost: 0x40030)
inline constexpr char kMsgWarningCaption[] = "\x8c\x78\x8d\x90";
