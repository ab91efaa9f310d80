/*
 * Runs the game from a console command line and turns its outcome into an exit code. RunnerMain
 * parses the options, checks the input script and the game's arguments, sets up logging, the OS
 * layer, the save folder and the dialog answers, and then calls WinMain as an ordinary function.
 * The game's data is released before WinMain returns, so an end hook copies what is needed into a
 * RunRecord beforehand. The start stage, that record and WinMain's result then decide the message
 * and the code. Much of the set-up is process-wide state, which is why it is cleared before or
 * after the run.
 */
#include "game/game_runner.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

#include "core/script_loader.h"
#include "core/script_memory.h"
#include "core/startup_values.h"
#include "game/main_task.h"
#include "game/save_folder.h"
#include "game/startup.h"
#include "platform/backend/backend.h"
#include "platform/qel/qel.h"
#include "platform/qel/qel_sound.h"
#include "platform/win32/codepage.h"
#include "platform/win32/message_box.h"
#include "platform/win32/paths.h"

namespace adv {
namespace {

constexpr long kHeadlessDefaultFrames = 600;

// Takes a whole decimal number from 0 to 0x7FFFFFFF and leaves out untouched on failure: "600"
// gives 600, while "12x", "-1" and an empty text are refused.
bool ParseCount(const char* text, long& out) {
  // strtol does not clear errno on success, so an old ERANGE would make a good number look too
  // large.
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  // The empty text needs its own test, since strtol stops at its NUL as if all had been read.
  // Where long has 32 bits an overflow comes back as exactly 0x7FFFFFFF, and only ERANGE gives it
  // away.
  if (*text == '\0' || *end != '\0' || v < 0 || errno == ERANGE || v > 0x7FFFFFFF) return false;
  out = v;
  return true;
}

// A register or memory text as UTF-8 inside double quotes.
std::string Quoted(std::string_view cp932) {
  // Must live as long as the view below, which points into it after a successful conversion.
  std::string utf8;
  const bool converted = win32::Cp932ToUtf8(cp932, utf8);
  std::string_view text = converted ? std::string_view(utf8) : cp932;
  std::string out = "\"";
  for (char ch : text) {
    // Plain char may be signed; the range tests and the shift need the byte as 0 to 255.
    const auto c = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default:
        // Bytes from 0x80 up are parts of UTF-8 characters after a conversion and pass through. If
        // it failed they are unknown bytes and are escaped, like control characters: 0x1B becomes
        // \x1B.
        if (c < 0x20 || c == 0x7F || (!converted && c >= 0x80)) {
          static constexpr char kHex[] = "0123456789ABCDEF";
          out += "\\x";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

// Writes one line per word that is not zero, such as "reg 3 7"; an index missing from the dump
// therefore means 0.
void Words(std::ostringstream& out, const char* name, const i32* words, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (words[i] != 0) out << name << ' ' << i << ' ' << words[i] << '\n';
}

// What the end hook keeps of the game for after QelRun.
struct RunRecord {
  // Stays false when the end hook never ran; the other fields then hold nothing about the game.
  bool released = false;
  bool initFailed = false;
  bool ranOffEnd = false;
  std::string scriptReason;  // why Script.src could not start the game, when it is that file
  std::string dump;
};

// Called with the task still alive, and user is the RunRecord of RunnerMain. Everything is copied,
// as the task cannot be read after WinMain.
void RecordEnd(const GameTaskData& task, void* user) {
  auto& record = *static_cast<RunRecord*>(user);
  record.released = true;
  record.initFailed = task.ctx.driver.initFailed != 0;
  record.ranOffEnd = AdvScriptRanOffEnd();
  // Building the texts can run out of memory. That must not escape into the game's shutdown, and
  // the flags above are already stored by then.
  try {
    // The engine's own line for a missing Script.src on a first run is about
    // the system data: the player needs the file's name.
    if (record.initFailed) record.scriptReason = AdvScriptFileShortReason();
    record.dump = RunnerDumpText(task);
  } catch (...) {
    record.dump.clear();
  }
}

bool ReadWhole(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  // An empty file counts as read: the failed insertion marks the string stream, not the input
  // stream.
  return static_cast<bool>(in) || in.eof();
}

bool WriteWhole(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // Closing flushes what is still buffered, so a full disk shows up in the stream's state before
  // it is tested.
  out.close();
  return static_cast<bool>(out);
}

// The runner's --save folder: made when missing and handed to start-up as
// a virtual path, used instead of the folder the game would choose.
bool SaveFolderOverride(const RunnerOptions& o, std::string& error) {
  // Drops the folder of an earlier run first, so that a run without --save leaves the choice to
  // the game.
  AdvSaveFolderOverrideSet({});
  if (o.save.empty()) return true;
  std::error_code ec;
  // The error code is there to keep this from throwing; whether the folder is usable is decided by
  // the call below.
  std::filesystem::create_directories(o.save, ec);
  std::string path;
  if (!win32::OsVirtualFolderOf(o.save, path)) {
    error = "the save folder " + o.save + " cannot be made or its name cannot be written in CP932";
    return false;
  }
  // The longest path accepted is one character shorter than kSaveFolderPathSize.
  if (path.size() >= kSaveFolderPathSize) {
    error = "the save folder's path is too long: " + o.save;
    return false;
  }
  AdvSaveFolderOverrideSet(path);
  return true;
}

// The game's own command line: the words after "--" only, so that no path
// of ours can turn into one of the engine's "/" words.
bool GameCommandLine(const RunnerOptions& o, std::string& out, std::string& error) {
  std::string utf8;
  // Words are joined by single blanks with no quotes added: "/a" and "b" become "/a b". No words
  // give an empty command line.
  for (const std::string& word : o.gameArgs) {
    if (!utf8.empty()) utf8 += ' ';
    utf8 += word;
  }
  if (!win32::Utf8ToCp932(utf8, out)) {
    error = "the game's arguments cannot be written in CP932: " + utf8;
    return false;
  }
  return true;
}

}  // namespace

void RunnerUsage(std::FILE* out) {
  std::fprintf(out,
               "usage: adv [--headless | --window] [--game DIR] [--save DIR] [--frames N]\n"
               "           [--input FILE] [--log FILE] [--dump FILE] [--screenshot FRAME:FILE.png]...\n"
               "           [--sound-wav FILE] [--debug] [-- GAME ARGS...]\n"
               "  --headless    no window, on the virtual clock (default)\n"
               "  --window      in real time\n"
               "  --game DIR    the game folder (default: the current folder)\n"
               "  --save DIR    the save folder, instead of the folder the game would choose\n"
               "  --frames N    stop after N frames (headless default 600; 0: until the game ends)\n"
               "  --input FILE  play an input script\n"
               "  --log FILE    write every log line to FILE, each with its channel number\n"
               "  --dump FILE   write the script memories and registers at exit to FILE\n"
               "  --screenshot FRAME:FILE.png\n"
               "                write the screen of frame FRAME (from 0) as a PNG; repeatable\n"
               "  --sound-wav FILE\n"
               "                write everything the game plays as a 16-bit 48 kHz stereo WAV\n"
               "  --debug       debug mode: command traces and script output on stderr too\n");
}

// Fills o from left to right, so a repeated option keeps its last value, while screenshots add up.
// On false, error holds the reason and o may be partly filled.
bool RunnerParse(int argc, const char* const* argv, RunnerOptions& o, bool& help, std::string& error) {
  help = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    // Takes the next word as the option's value and moves i past it, so the loop does not read it
    // as an option. Whatever comes next is taken, even if it begins with "--"; only a missing or
    // empty word is an error.
    const auto value = [&](std::string& out) {
      if (i + 1 >= argc) {
        error = std::string(a) + " needs a value";
        return false;
      }
      out = argv[++i];
      if (out.empty()) {
        error = std::string(a) + " needs a value";
        return false;
      }
      return true;
    };
    if (a == "--") {
      // Uses up all remaining words through the same index, so even "--help" after "--" belongs to
      // the game.
      for (++i; i < argc; ++i) o.gameArgs.emplace_back(argv[i]);
      break;
    }
    if (a == "--headless") {
      o.headless = true;
    } else if (a == "--window") {
      o.headless = false;
    } else if (a == "--debug") {
      o.debug = true;
    } else if (a == "--frames") {
      std::string v;
      if (!value(v)) return false;
      if (!ParseCount(v.c_str(), o.frames)) {
        error = "--frames takes a count of frames, not '" + v + "'";
        return false;
      }
    } else if (a == "--game") {
      if (!value(o.game)) return false;
    } else if (a == "--save") {
      if (!value(o.save)) return false;
    } else if (a == "--input") {
      if (!value(o.input)) return false;
    } else if (a == "--log") {
      if (!value(o.log)) return false;
    } else if (a == "--dump") {
      if (!value(o.dump)) return false;
    } else if (a == "--sound-wav") {
      if (!value(o.soundWav)) return false;
    } else if (a == "--screenshot") {
      std::string v;
      if (!value(v)) return false;
      // The first colon splits, so the file name may hold more of them: "12:C:\a.png" is frame 12
      // and "C:\a.png".
      const std::size_t colon = v.find(':');
      long frame = -1;
      if (colon == std::string::npos || colon + 1 == v.size() || !ParseCount(v.substr(0, colon).c_str(), frame)) {
        error = "--screenshot takes FRAME:FILE.png, not '" + v + "'";
        return false;
      }
      o.screenshots.emplace_back(static_cast<u64>(frame), v.substr(colon + 1));
    } else if (a == "--help" || a == "-h") {
      // Returns at once: words after the help option are not checked.
      help = true;
      return true;
    } else {
      error = "unknown option " + std::string(a);
      return false;
    }
  }
  return true;
}

std::string RunnerDumpText(const GameTaskData& task) {
  const GameContext& ctx = task.ctx;
  const ScriptMemory& m = ctx.memory;
  std::ostringstream out;
  out << "adv-dump 1\n";
  out << "frames " << ctx.driver.frames << '\n';
  out << "status " << (ctx.driver.initFailed != 0 ? "failed" : "ok") << '\n';
  out << "pc " << ctx.run.pc << '\n';
  // The count is limited to the array's size, so that a bad stack count cannot make the dump read
  // beyond it.
  const u32 count = m.stackCount < kValueStackSize ? m.stackCount : kValueStackSize;
  out << "stack " << count;
  for (u32 i = 0; i < count; ++i) out << ' ' << m.stack[i];
  out << '\n';
  out << "ebp " << m.ebp << '\n';
  out << "esp " << m.esp << '\n';
  Words(out, "reg", m.registers, kRegisterCount);
  Words(out, "user", m.UserMemory, kUserMemoryWords);
  Words(out, "temp", m.TempMemory, kTempMemoryWords);
  Words(out, "sys", m.SystemMemory, kSystemMemoryWords);
  Words(out, "local", m.locals, kLocalWords);
  for (u32 i = 0; i < kStringRegisterCount; ++i) {
    // strnlen stops at the register's size, so a text that fills it without a NUL is still read
    // within bounds.
    const std::string_view s(m.strings[i], strnlen(m.strings[i], kStringRegisterSize));
    if (!s.empty()) out << "str " << i << ' ' << Quoted(s) << '\n';
  }
  const char* scratch = AdvScratchString();
  const std::string_view s(scratch, strnlen(scratch, kScratchStringSize));
  if (!s.empty()) out << "scratch " << Quoted(s) << '\n';
  return out.str();
}

// Everything that can be a usage error is checked before the log file is emptied or the OS layer
// started. From OsInit on, each early return has to call OsShutdown.
int RunnerMain(int argc, const char* const* argv) {
  RunnerOptions o;
  bool help = false;
  std::string error;
  if (!RunnerParse(argc, argv, o, help, error)) {
    std::fprintf(stderr, "adv: %s\n", error.c_str());
    RunnerUsage(stderr);
    return kExitUsage;
  }
  if (help) {
    RunnerUsage(stdout);
    return kExitOk;
  }
  // Has to come before GameCommandLine, which already needs the converter.
  if (!win32::CodepageAvailable()) {
    std::fprintf(stderr, "adv: the CP932 converter of iconv cannot be opened; the game's text cannot be read\n");
    return kExitNotStarted;
  }
  std::vector<qel::InputBoxAnswer> boxes;
  std::vector<qel::InputEditAnswer> edits;
  if (!o.input.empty()) {
    // Checked here so that a bad line is a usage error with its line number,
    // before any frame runs.
    std::string text;
    if (!ReadWhole(o.input, text)) {
      std::fprintf(stderr, "adv: cannot read the input script %s\n", o.input.c_str());
      return kExitUsage;
    }
    // Parsed only to find mistakes; the frame loop gets the script by its path later. The box and
    // edit answers from the same pass are kept and queued below.
    std::vector<qel::InputEvent> events;
    if (!qel::ParseInputScript(text, events, error, &boxes, &edits)) {
      std::fprintf(stderr, "adv: %s: %s\n", o.input.c_str(), error.c_str());
      return kExitUsage;
    }
  }
  std::string commandLine;
  if (!GameCommandLine(o, commandLine, error)) {
    std::fprintf(stderr, "adv: %s\n", error.c_str());
    return kExitUsage;
  }

  qel::LogToStderr(true);
  qel::SetDebugMode(o.debug);
  qel::SetKeepTraces(false);
  if (!o.log.empty()) {
    // A log holds one run.
    if (!WriteWhole(o.log, "") || !qel::LogToFile(o.log)) {
      std::fprintf(stderr, "adv: cannot write the log file %s\n", o.log.c_str());
      return kExitNotStarted;
    }
  }

  win32::OsConfig os;
  os.gameFolder = o.game;
  if (!win32::OsInit(os)) return kExitNotStarted;
  if (!SaveFolderOverride(o, error)) {
    std::fprintf(stderr, "adv: %s\n", error.c_str());
    win32::OsShutdown();
    return kExitNotStarted;
  }

  // ParseCount refuses negative numbers, so a negative value here means that --frames was not
  // given. An explicit 0 is kept and means no limit.
  if (o.frames < 0) o.frames = o.headless ? kHeadlessDefaultFrames : 0;
  qel::StartDefaults defaults;
  defaults.backend = o.headless ? QelBackendKind::Headless : QelBackendKind::Realtime;
  // Fits without loss, since ParseCount allows nothing above 0x7FFFFFFF.
  defaults.maxFrames = static_cast<i32>(o.frames);
  defaults.inputScript = o.input;
  qel::StartDefaultsSet(defaults);
  win32::DialogModeSet(o.headless ? win32::DialogMode::Headless : win32::DialogMode::Sdl);
  // Answers are queued in the order the input script gives them, after any left from an earlier
  // run are removed.
  win32::DialogAnswersClear();
  for (const qel::InputBoxAnswer& box : boxes) win32::DialogAnswerPush(box.answer, box.captionUtf8);
  backend::EditDialogAnswersClear();
  for (const qel::InputEditAnswer& edit : edits) backend::EditDialogAnswerPush(edit.ok, edit.textUtf8);

  // Requests wait for QelInit: screenshots are taken by frame number, and the
  // sound file only receives what is mixed once the game runs.
  for (const auto& [frame, path] : o.screenshots) qel::RequestScreenshot(frame, path);
  if (!o.soundWav.empty() && !qel::SoundWavDumpSet(o.soundWav)) {
    std::fprintf(stderr, "adv: cannot write the sound file %s\n", o.soundWav.c_str());
    win32::OsShutdown();
    return kExitNotStarted;
  }

  RunRecord record;
  // The hook holds the address of a local variable, so it is taken out again right after WinMain.
  AdvGameEndHookSet(RecordEnd, &record);
  // WinMain wants a writable text ending in NUL, hence a copy instead of the string itself.
  std::vector<char> line(commandLine.begin(), commandLine.end());
  line.push_back('\0');
  // Without this, a box from an earlier run could be reported as this run's refusal.
  win32::BoxRecordsClear();
  int code = WinMain(nullptr, nullptr, line.data(), 1);
  AdvGameEndHookSet(nullptr, nullptr);
  // Counts of folded repeats come before the runner's own last words.
  qel::LogFlush();
  // A refusal's reason is its box: the last one shown.
  std::string refusal;
  if (const std::vector<win32::BoxRecord> shown = win32::BoxRecords(); !shown.empty()) {
    refusal = shown.back().textUtf8;
    for (char& c : refusal)
      if (c == '\n') c = ' ';
  }
  qel::SoundWavDumpSet("");  // finishes the file when the game never started
  qel::StartDefaultsSet({});
  AdvSaveFolderOverrideSet({});
  win32::OsShutdown();

  // The stage tells how far start-up got. The first two groups only print a message and keep
  // WinMain's code; the later ones may replace it.
  switch (AdvStartStageGet()) {
    case AdvStartStage::AnotherCopy:
      std::fprintf(stderr, "adv: the game refused to start: another copy of it is running\n");
      break;
    case AdvStartStage::Refused:
    case AdvStartStage::NotStarted:
      if (!refusal.empty()) {
        std::fprintf(stderr, "adv: the game refused to start: %s\n", refusal.c_str());
      } else {
        std::fprintf(stderr, "adv: the game refused to start (the platform library could not be loaded)\n");
      }
      break;
    case AdvStartStage::QelInitFailed:
      std::fprintf(stderr, "adv: the frame loop cannot start\n");
      code = kExitNotStarted;
      break;
    case AdvStartStage::EndedBeforeRun:
      std::fprintf(stderr, "adv: the game ended before its first frame (the script-update question)\n");
      break;
    case AdvStartStage::Ran:
      // WinMain can report success although the first frame failed or the game was never released;
      // both count as not started. A code that is already an error is left alone.
      if (code == kExitOk && (!record.released || record.initFailed)) {
        if (!record.scriptReason.empty()) {
          std::fprintf(stderr, "adv: the game could not start: %s\n", record.scriptReason.c_str());
        } else {
          std::fprintf(stderr, "adv: the game could not start (the reason is logged above)\n");
        }
        code = kExitNotStarted;
      } else if (code == kExitOk && record.ranOffEnd) {
        std::fprintf(stderr, "adv: the game was ended: its script ran off the end of its code\n");
        code = kExitScriptRanOff;
      }
      break;
  }
  if (const std::size_t missed = qel::PendingScreenshots()) {
    std::fprintf(stderr, "adv: %zu screenshot(s) not written: the game ended before their frame\n", missed);
  }
  // A screenshot that failed changes the exit code, while one whose frame never came is only
  // reported. An earlier error code takes precedence.
  if (qel::FailedScreenshots() && code == kExitOk) code = kExitNotStarted;
  // Only the end hook makes the dump text, so without a released game no file is written.
  if (!o.dump.empty() && record.released && !WriteWhole(o.dump, record.dump)) {
    std::fprintf(stderr, "adv: cannot write the dump file %s\n", o.dump.c_str());
    if (code == kExitOk) code = kExitNotStarted;
  }
  qel::LogToFile("");
  return code;
}

}  // namespace adv
