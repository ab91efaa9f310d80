/*
 * Turns a command line into one run of the game and an exit code. RunnerMain parses the options,
 * checks the input script, then sets up the log, the OS layer and the save folder before it starts
 * the QEL frame loop, because each step relies on the ones before it. The game's state is not read
 * after the loop: RecordEnd, called as the game ends, copies the outcome and the dump text into a
 * RunRecord on RunnerMain's stack. RunnerMain then reports from that record and from the
 * screenshot counters, and the first failure decides the exit code.
 */
#include "core/game_runner.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

#include "core/main_task.h"
#include "core/startup_values.h"
#include "platform/backend/backend.h"
#include "platform/qel/qel.h"
#include "platform/qel/qel_sound.h"
#include "platform/win32/codepage.h"
#include "platform/win32/paths.h"

namespace adv {
namespace {

constexpr i32 kRunnerScreenWidth = 1280;
constexpr i32 kRunnerScreenHeight = 720;
constexpr long kHeadlessDefaultFrames = 600;

// Accepts a text only when strtol consumes it whole and the value lies in 0 to 0x7FFFFFFF: "600"
// gives 600, while "", "12x" and "-1" fail. On failure out keeps its old value.
bool ParseCount(const char* text, long& out) {
  // strtol sets errno on overflow but does not clear it on success, so a stale ERANGE would refuse
  // a good number.
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (*text == '\0' || *end != '\0' || v < 0 || errno == ERANGE || v > 0x7FFFFFFF) return false;
  out = v;
  return true;
}

// A register or memory text as UTF-8 inside double quotes.
std::string Quoted(std::string_view cp932) {
  std::string utf8;
  const bool converted = win32::Cp932ToUtf8(cp932, utf8);
  // If the conversion fails the raw bytes are used, and those from 0x80 up are escaped below, so
  // that the output is still valid UTF-8.
  std::string_view text = converted ? std::string_view(utf8) : cp932;
  std::string out = "\"";
  for (char ch : text) {
    // A plain char may be signed; without the cast a high byte would be negative and c >> 4 would
    // index outside kHex.
    const auto c = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default:
        // A control byte such as 0x1B comes out as \x1B. Bytes from 0x80 up pass unchanged after a
        // successful conversion, since they are parts of UTF-8 sequences.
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

// Writes one "name index value" line per non-zero word, so a word missing from the dump is zero.
void Words(std::ostringstream& out, const char* name, const i32* words, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (words[i] != 0) out << name << ' ' << i << ' ' << words[i] << '\n';
}

// What the end hook keeps of the game for after QelRun.
struct RunRecord {
  // Stays false when the end hook never ran, which RunnerMain takes as a game that did not start.
  bool released = false;
  bool initFailed = false;
  std::string dump;
};

void RecordEnd(const GameTaskData& task, void* user) {
  auto& record = *static_cast<RunRecord*>(user);
  // Both flags are set before the dump is built, so they hold even if building it throws.
  record.released = true;
  record.initFailed = task.ctx.driver.initFailed != 0;
  try {
    record.dump = RunnerDumpText(task);
  } catch (...) {
    record.dump.clear();
  }
}

bool ReadWhole(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  // An empty file sets the fail bit on s, not on in, so it still reads as an empty text and counts
  // as success.
  s << in.rdbuf();
  out = s.str();
  return static_cast<bool>(in) || in.eof();
}

bool WriteWhole(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // Closing flushes the buffer, so a write that fails only then, as on a full disk, still shows in
  // the result.
  out.close();
  return static_cast<bool>(out);
}

// The save folder: made when missing, reachable by the engine as a virtual
// path and by script paths as a root.
bool SaveFolderSet(const RunnerOptions& o, std::string& error) {
  namespace fs = std::filesystem;
  // Without --save the folder is derived from the configured game folder, so OsInit must have run
  // by now.
  std::string real = o.save;
  if (real.empty()) real = win32::OsGetConfig().gameFolder + "/save";
  std::error_code ec;
  // The error_code overload reports failure without throwing; a folder that already exists is no
  // error.
  fs::create_directories(real, ec);
  std::string path;
  if (!win32::OsVirtualFolderOf(real, path)) {
    error = "the save folder " + real + " cannot be made or its name cannot be written in CP932";
    return false;
  }
  // A path of exactly kSaveFolderPathSize bytes is refused too, because the copy below adds the
  // terminating NUL.
  if (path.size() >= kSaveFolderPathSize) {
    error = "the save folder's path is too long: " + real;
    return false;
  }
  std::memcpy(SaveFolderPath, path.c_str(), path.size() + 1);
  if (!win32::OsSetScriptRoots(path)) {
    error = "the save folder " + real + " cannot be given to the game";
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
               "  --save DIR    the save folder (default: DIR/save of the game folder)\n"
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

// Reads the arguments in order, so a repeated option overrides the earlier one, while screenshots
// and game arguments accumulate. On false, error holds the reason and o may be partly filled.
bool RunnerParse(int argc, const char* const* argv, RunnerOptions& o, bool& help, std::string& error) {
  help = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    // Takes the next argument whatever it looks like and moves i past it: "--game --debug" makes
    // "--debug" the folder.
    const auto value = [&](std::string& out) {
      if (i + 1 >= argc) {
        error = std::string(a) + " needs a value";
        return false;
      }
      out = argv[++i];
      // RunnerMain reads an empty string as an option not given, so an explicit empty value has to
      // be refused.
      if (out.empty()) {
        error = std::string(a) + " needs a value";
        return false;
      }
      return true;
    };
    if (a == "--") {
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
      // Splits at the first colon, so the file name may hold more: "30:C:/a.png" is frame 30 and
      // "C:/a.png". Both "30:" and ":a.png" are refused.
      const std::size_t colon = v.find(':');
      long frame = -1;
      if (colon == std::string::npos || colon + 1 == v.size() || !ParseCount(v.substr(0, colon).c_str(), frame)) {
        error = "--screenshot takes FRAME:FILE.png, not '" + v + "'";
        return false;
      }
      o.screenshots.emplace_back(static_cast<u64>(frame), v.substr(colon + 1));
    } else if (a == "--help" || a == "-h") {
      // Stops here, so arguments after --help are not checked.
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
  // Clamped so that the loop stays inside the stack array whatever count the memory holds.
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
    // strnlen keeps the read inside the register even when its text has no terminator.
    const std::string_view s(m.strings[i], strnlen(m.strings[i], kStringRegisterSize));
    if (!s.empty()) out << "str " << i << ' ' << Quoted(s) << '\n';
  }
  const char* scratch = AdvScratchString();
  const std::string_view s(scratch, strnlen(scratch, kScratchStringSize));
  if (!s.empty()) out << "scratch " << Quoted(s) << '\n';
  return out.str();
}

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
  if (!win32::CodepageAvailable()) {
    std::fprintf(stderr, "adv: the CP932 converter of iconv cannot be opened; the game's text cannot be read\n");
    return kExitNotStarted;
  }
  if (!o.input.empty()) {
    // Checked here so that a bad line is a usage error with its line number,
    // before any frame runs.
    std::string text;
    if (!ReadWhole(o.input, text)) {
      std::fprintf(stderr, "adv: cannot read the input script %s\n", o.input.c_str());
      return kExitUsage;
    }
    std::vector<qel::InputEvent> events;
    if (!qel::ParseInputScript(text, events, error)) {
      std::fprintf(stderr, "adv: %s: %s\n", o.input.c_str(), error.c_str());
      return kExitUsage;
    }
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
  // Needs OsInit first, and from here on every way out has to call OsShutdown.
  if (!SaveFolderSet(o, error)) {
    std::fprintf(stderr, "adv: %s\n", error.c_str());
    win32::OsShutdown();
    return kExitNotStarted;
  }
  ScreenWidth = kRunnerScreenWidth;
  ScreenHeight = kRunnerScreenHeight;

  QelStartParams params;
  QelDefaultCreate(&params);
  params.backend = o.headless ? QelBackendKind::Headless : QelBackendKind::Realtime;
  // A negative count means --frames was not given, as ParseCount refuses negatives. Headless then
  // stops after 600 frames; an explicit 0 stays 0 and sets no limit.
  if (o.frames < 0) o.frames = o.headless ? kHeadlessDefaultFrames : 0;
  // The cast loses nothing, since ParseCount caps the count at 0x7FFFFFFF.
  params.maxFrames = static_cast<i32>(o.frames);
  params.windowW = params.screenW = kRunnerScreenWidth;
  params.windowH = params.screenH = kRunnerScreenHeight;
  // Points into o.input, which outlives the frame loop and must not change while it runs.
  params.inputScript = o.input.empty() ? nullptr : o.input.c_str();
  params.start = AdvStartTaskCreate;

  RunRecord record;
  AdvGameEndHookSet(RecordEnd, &record);
  int code = kExitOk;
  if (!QelInit(&params)) {
    std::fprintf(stderr, "adv: the frame loop cannot start\n");
    code = kExitNotStarted;
  } else if (!o.soundWav.empty() && !qel::SoundWavDumpSet(o.soundWav)) {
    std::fprintf(stderr, "adv: cannot write the sound file %s\n", o.soundWav.c_str());
    // QelInit has succeeded on this path, so it has to be undone here.
    QelUninit();
    code = kExitNotStarted;
  } else {
    // Requested before the loop starts, so that even frame 0 can be caught.
    for (const auto& [frame, path] : o.screenshots) qel::RequestScreenshot(frame, path);
    QelRun();
    QelUninit();  // also finishes the sound file
  }
  // The hook holds a pointer to the local record, so it must not stay set after this function
  // returns.
  AdvGameEndHookSet(nullptr, nullptr);
  win32::OsShutdown();

  if (code == kExitOk && (!record.released || record.initFailed)) {
    std::fprintf(stderr, "adv: the game could not start (the reason is logged above)\n");
    code = kExitNotStarted;
  }
  // Only a warning, the exit code stays: in a default headless run of 600 frames, a request for
  // frame 700 ends up here. A screenshot that failed does change the code below.
  if (const std::size_t missed = qel::PendingScreenshots()) {
    std::fprintf(stderr, "adv: %zu screenshot(s) not written: the game ended before their frame\n", missed);
  }
  if (qel::FailedScreenshots() && code == kExitOk) code = kExitNotStarted;
  // A game that failed to initialise is dumped too, with "status failed", as long as the end hook
  // ran.
  if (!o.dump.empty() && record.released && !WriteWhole(o.dump, record.dump)) {
    std::fprintf(stderr, "adv: cannot write the dump file %s\n", o.dump.c_str());
    if (code == kExitOk) code = kExitNotStarted;
  }
  qel::LogToFile("");
  return code;
}

}  // namespace adv
