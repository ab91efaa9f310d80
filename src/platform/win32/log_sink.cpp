// Every line goes into an in-memory ring per channel; it is converted to
// UTF-8 only when it is written out to stderr or a log file.
#include "platform/win32/log_sink.h"

#include <atomic>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>

#include "platform/win32/codepage.h"

namespace win32 {
namespace {

constexpr std::size_t kRingLines = 4096;

// Copies shown before a repeating block is folded: the block itself and
// two more.
constexpr std::uint32_t kRepeatShownCopies = 3;

struct Written {
  std::string text;
  bool quiet = false;
  bool operator==(const Written&) const = default;
};

// What a channel last wrote out, to fold its repeats.
struct RepeatState {
  std::deque<Written> recent;                    // the last kRepeatPeriodMax lines, newest last
  std::uint32_t run[kRepeatPeriodMax + 1] = {};  // run[p]: lines in a row equal to the one p before
  std::uint32_t period = 0;                      // > 0: lines that go on repeating it are counted
  std::uint64_t folded = 0;                      // lines counted so far
  bool quiet = true;                             // every folded line was quiet
};

struct SinkState {
  std::mutex mutex;
  std::map<std::uint32_t, std::deque<std::string>> rings;
  std::map<std::uint32_t, RepeatState> repeats;
  bool debugMode = false;
  bool toStderr = false;
  std::FILE* file = nullptr;
};

// Whether lines of the trace and output channels are kept when nothing shows
// them (no debug mode, no log file).  Tests read them; a game need not pay
// for formatting a trace line per command.
std::atomic<bool> g_keepTraces{true};
std::atomic<bool> g_tracesShown{false};

SinkState& State() {
  static SinkState* state = new SinkState;  // outlives static destructors of other modules
  return *state;
}

const char* ChannelName(std::uint32_t channel) {
  switch (channel) {
    case 0: return "error";
    case 10: return "trace";
    case 11: return "user memory";
    case 12: return "system memory";
    case 13: return "temp memory";
    case 14: return "se";
    case 15: return "bgm";
    case 16: return "output";
    case kErrorLogChannel: return "errorlog";
    default: return nullptr;
  }
}

// The console names the channels; a log file gives their numbers, so that
// a line can be matched to the channel it was printed on.
void WriteOut(std::FILE* out, std::uint32_t channel, const std::string& line, bool byNumber) {
  std::string utf8 = Cp932ToUtf8Lossy(line);
  while (!utf8.empty() && (utf8.back() == '\n' || utf8.back() == '\r')) utf8.pop_back();
  const char* name = ChannelName(channel);
  if (name != nullptr && (!byNumber || channel == kErrorLogChannel)) {
    std::fprintf(out, "[%s] %s\n", name, utf8.c_str());
  } else {
    std::fprintf(out, "[%u] %s\n", channel, utf8.c_str());
  }
}

// Errors reach the player's console, traces and quiet lines only in debug mode.
bool ShownOnStderr(const SinkState& s, std::uint32_t channel, bool quiet) {
  if (!s.toStderr) return false;
  if (s.debugMode) return true;
  return !quiet && (channel == 0 || channel == kErrorLogChannel);
}

void Emit(SinkState& s, std::uint32_t channel, const std::string& line, bool quiet) {
  if (ShownOnStderr(s, channel, quiet)) WriteOut(stderr, channel, line, false);
  if (s.file) {
    WriteOut(s.file, channel, line, true);
    std::fflush(s.file);
  }
}

void TellFolded(SinkState& s, std::uint32_t channel, RepeatState& r) {
  if (r.period == 0) return;
  char text[96];
  if (r.period == 1) {
    std::snprintf(text, sizeof text, "... repeated %llu more times: ", static_cast<unsigned long long>(r.folded));
    Emit(s, channel, text + r.recent.back().text, r.quiet);
  } else {
    std::snprintf(text, sizeof text, "... the last %u lines repeated: %llu more lines", r.period,
                  static_cast<unsigned long long>(r.folded));
    Emit(s, channel, text, r.quiet);
  }
  r.period = 0;
  r.folded = 0;
  r.quiet = true;
}

void TellAllFolded(SinkState& s) {
  for (auto& [channel, r] : s.repeats) TellFolded(s, channel, r);
}

// Whether the line is written out: false while it goes on repeating a
// block already shown kRepeatShownCopies times.
bool Unfolded(SinkState& s, std::uint32_t channel, const std::string& line, bool quiet) {
  RepeatState& r = s.repeats[channel];
  const Written w{line, quiet};
  const auto back = [&](std::uint32_t p) { return r.recent.size() >= p && r.recent[r.recent.size() - p] == w; };
  bool write = true;
  if (r.period != 0 && back(r.period)) {
    ++r.folded;
    r.quiet = r.quiet && quiet;
    write = false;
  } else {
    if (r.period != 0) {
      TellFolded(s, channel, r);
      for (std::uint32_t& n : r.run) n = 0;
    }
    for (std::uint32_t p = 1; p <= kRepeatPeriodMax; ++p) r.run[p] = back(p) ? r.run[p] + 1 : 0;
    for (std::uint32_t p = 1; p <= kRepeatPeriodMax; ++p) {
      if (r.run[p] >= (kRepeatShownCopies - 1) * p) {
        r.period = p;
        break;
      }
    }
  }
  r.recent.push_back(w);
  if (r.recent.size() > kRepeatPeriodMax) r.recent.pop_front();
  return write;
}

void PrintV(std::uint32_t channel, bool quiet, const char* format, va_list args) noexcept {
  if (format == nullptr) return;
  if (channel != 0 && channel != kErrorLogChannel && !g_keepTraces.load(std::memory_order_relaxed) &&
      !g_tracesShown.load(std::memory_order_relaxed))
    return;
  char stackBuffer[1024];
  va_list copy;
  va_copy(copy, args);
  int needed = std::vsnprintf(stackBuffer, sizeof stackBuffer, format, copy);
  va_end(copy);
  std::string line;
  if (needed < 0) {
    line = "(unformattable log line)";
  } else if (static_cast<std::size_t>(needed) < sizeof stackBuffer) {
    line.assign(stackBuffer, static_cast<std::size_t>(needed));
  } else {
    line.resize(static_cast<std::size_t>(needed) + 1);
    std::vsnprintf(line.data(), line.size(), format, args);
    line.resize(static_cast<std::size_t>(needed));
  }

  SinkState& s = State();
  std::lock_guard lock(s.mutex);
  auto& ring = s.rings[channel];
  if (ring.size() >= kRingLines) ring.pop_front();
  ring.push_back(line);
  if ((s.toStderr || s.file) && Unfolded(s, channel, line, quiet)) Emit(s, channel, line, quiet);
}

}  // namespace

void LogPrintV(std::uint32_t channel, const char* format, va_list args) noexcept {
  PrintV(channel, false, format, args);
}

void LogPrintQuietV(std::uint32_t channel, const char* format, va_list args) noexcept {
  PrintV(channel, true, format, args);
}

void LogPrintf(std::uint32_t channel, const char* format, ...) noexcept {
  if (format == nullptr) return;
  va_list args;
  va_start(args, format);
  LogPrintV(channel, format, args);
  va_end(args);
}

std::vector<std::string> LogLines(std::uint32_t channel) {
  SinkState& s = State();
  std::lock_guard lock(s.mutex);
  auto it = s.rings.find(channel);
  if (it == s.rings.end()) return {};
  return {it->second.begin(), it->second.end()};
}

void LogClear() noexcept {
  SinkState& s = State();
  std::lock_guard lock(s.mutex);
  TellAllFolded(s);
  s.rings.clear();
  s.repeats.clear();
}

void SetDebugMode(bool on) noexcept {
  SinkState& s = State();
  std::lock_guard lock(s.mutex);
  s.debugMode = on;
  g_tracesShown = s.debugMode || s.file;
}

bool DebugMode() noexcept {
  SinkState& s = State();
  std::lock_guard lock(s.mutex);
  return s.debugMode;
}

void SetKeepTraces(bool on) noexcept { g_keepTraces = on; }

void LogToStderr(bool on) noexcept {
  SinkState& s = State();
  std::lock_guard lock(s.mutex);
  TellAllFolded(s);
  s.toStderr = on;
}

bool LogToFile(const std::string& realPath) {
  SinkState& s = State();
  std::lock_guard lock(s.mutex);
  TellAllFolded(s);
  if (s.file) {
    std::fclose(s.file);
    s.file = nullptr;
  }
  if (!realPath.empty()) s.file = std::fopen(realPath.c_str(), "ae");
  g_tracesShown = s.debugMode || s.file;
  return realPath.empty() || s.file != nullptr;
}

void LogFlush() noexcept {
  SinkState& s = State();
  std::lock_guard lock(s.mutex);
  TellAllFolded(s);
}

}  // namespace win32
