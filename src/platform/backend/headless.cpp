// Headless backend: no window, no pacing, and a virtual clock, so that a run
// gives the same times and the same thread interleaving every time, at
// whatever speed the CPU allows.  Input comes from an input script, if any:
// the same script gives the same input in the same frames on every run.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <span>

#include "platform/backend/backend.h"
#include "platform/backend/edit_control.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_input.h"
#include "platform/qel/qel_sound.h"
#include "platform/qel/qel_window.h"
#include "platform/win32/codepage.h"
#include "platform/win32/local_time.h"

namespace qel {
namespace {

// Large enough for any hand-written or generated script; a bigger file is
// more likely a wrong path than a script.
constexpr std::size_t kMaxScriptBytes = 64u << 20;
// Frames far beyond any run; keeps "frame + 1" of a press from overflowing.
constexpr u64 kMaxFrame = u64{1} << 48;

struct KeyName {
  std::string_view name;
  u32 bits;
};

constexpr KeyName kKeyNames[] = {
    {"click", kQelKeyClick},       {"enter", kQelKeyReturn},       {"space", kQelKeySpace},
    {"ctrl", kQelKeyCtrl},         {"alt", kQelKeyAlt},            {"esc", kQelKeyEscape},
    {"up", kQelKeyUp},             {"down", kQelKeyDown},          {"left", kQelKeyLeft},
    {"right", kQelKeyRight},       {"f1", kQelKeyF1},              {"f2", kQelKeyF1 << 1},
    {"f3", kQelKeyF1 << 2},        {"f4", kQelKeyF1 << 3},         {"f5", kQelKeyF1 << 4},
    {"f6", kQelKeyF1 << 5},        {"f7", kQelKeyF1 << 6},         {"f8", kQelKeyF1 << 7},
    {"f9", kQelKeyF1 << 8},        {"pageup", kQelKeyPageUp},      {"pagedown", kQelKeyPageDown},
    {"backspace", kQelKeyBackspace}, {"rclick", kQelKeyRClick},    {"tap", kQelKeyTap},
};

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

template <typename T>
bool ParseInt(std::string_view s, T& out, int base = 10) {
  if (s.empty()) return false;
  const char* end = s.data() + s.size();
  auto [p, ec] = std::from_chars(s.data(), end, out, base);
  return ec == std::errc{} && p == end;
}

bool ParseKey(std::string_view token, u32& bits) {
  std::string t = Lower(token);
  if (t.size() > 2 && t[0] == '0' && t[1] == 'x') {
    // from_chars takes no sign here, so "0x-1" fails as it should.
    return ParseInt(std::string_view(t).substr(2), bits, 16) && bits != 0;
  }
  for (const KeyName& k : kKeyNames) {
    if (t == k.name) {
      bits = k.bits;
      return true;
    }
  }
  return false;
}

bool ParseCoordinate(std::string_view token, i32& v) { return ParseInt(token, v) && v >= 0; }

struct BoxAnswerName {
  std::string_view name;
  int id;
};

// The button ids of the message boxes.
constexpr BoxAnswerName kBoxAnswers[] = {
    {"ok", 1},     {"cancel", 2}, {"abort", 3},     {"retry", 4},        {"ignore", 5},
    {"yes", 6},    {"no", 7},     {"tryagain", 10}, {"continue", 11},
};

bool ParseBoxAnswer(std::string_view token, int& answer) {
  std::string t = Lower(token);
  for (const BoxAnswerName& a : kBoxAnswers) {
    if (t == a.name) {
      answer = a.id;
      return true;
    }
  }
  return ParseInt(token, answer) && answer >= 0;
}

class Parser {
 public:
  Parser(std::vector<InputEvent>& events, std::vector<InputBoxAnswer>* boxes, std::vector<InputEditAnswer>* edits)
      : events_(events), boxes_(boxes), edits_(edits) {}

  bool line(u32 number, std::string_view text, std::string& error) {
    line_ = number;
    text = text.substr(0, text.find('#'));
    std::vector<std::string_view> tok = Tokens(text);
    if (tok.empty()) return true;
    if (Lower(tok[0]) == "box") return box(text, tok, error);
    if (Lower(tok[0]) == "edit") return edit(text, tok, error);
    u64 frame = 0;
    if (!frameOf(tok[0], frame)) {
      // Built by appends: gcc 12 at -O3 takes the operator+ chain for an
      // overlapping copy (a false -Wrestrict).
      std::string message = "'";
      message.append(tok[0]).append("' is not a frame number");
      return fail(error, message);
    }
    if (frame < lastFrame_) {
      return fail(error, "frame " + std::to_string(frame) + " comes before frame " +
                             std::to_string(lastFrame_) + " of an earlier line");
    }
    lastFrame_ = frame;
    if (tok.size() < 2) return fail(error, "no action after the frame");
    std::string action = Lower(tok[1]);
    std::span<const std::string_view> args(tok.begin() + 2, tok.end());

    if (action == "down" || action == "up" || action == "press") {
      if (args.empty()) return fail(error, "'" + action + "' needs a key");
      u32 bits = 0;
      for (std::string_view a : args) {
        u32 b = 0;
        if (!ParseKey(a, b)) return fail(error, "unknown key '" + std::string(a) + "'");
        bits |= b;
      }
      if (action == "up") {
        add(frame, InputEvent::Kind::KeyUp, bits);
      } else {
        add(frame, InputEvent::Kind::KeyDown, bits);
        if (action == "press") add(frame + 1, InputEvent::Kind::KeyUp, bits);
      }
      return true;
    }
    if (action == "click" || action == "rclick") {
      if (!args.empty()) {
        i32 x = 0, y = 0;
        if (args.size() != 2) return fail(error, "'" + action + "' takes no position or X Y");
        if (!ParseCoordinate(args[0], x) || !ParseCoordinate(args[1], y)) {
          return fail(error, "'" + std::string(args[0]) + " " + std::string(args[1]) +
                                 "' is not a position");
        }
        add(frame, InputEvent::Kind::Mouse, 0, x, y);
      }
      u32 bits = action == "click" ? kQelKeyClick : kQelKeyRClick;
      add(frame, InputEvent::Kind::KeyDown, bits);
      add(frame + 1, InputEvent::Kind::KeyUp, bits);
      return true;
    }
    if (action == "mouse") {
      if (args.size() == 1 && Lower(args[0]) == "out") {
        add(frame, InputEvent::Kind::Mouse, 0, -1, -1);
        return true;
      }
      i32 x = 0, y = 0;
      if (args.size() != 2) return fail(error, "'mouse' needs X Y or 'out'");
      if (!ParseCoordinate(args[0], x) || !ParseCoordinate(args[1], y)) {
        return fail(error, "'" + std::string(args[0]) + " " + std::string(args[1]) + "' is not a position");
      }
      add(frame, InputEvent::Kind::Mouse, 0, x, y);
      return true;
    }
    if (action == "wheel") {
      i32 n = 0;
      if (args.size() != 1 || !ParseInt(args[0], n) || n == 0 || n < -32768 || n > 32767) {
        return fail(error, "'wheel' needs a count of notches from -32768 to 32767, not 0");
      }
      add(frame, InputEvent::Kind::Wheel, 0, n);
      return true;
    }
    if (action == "windowmode") {
      if (!args.empty()) return fail(error, "'windowmode' takes no arguments");
      add(frame, InputEvent::Kind::KeyEx, kQelKeyExWindowMode);
      return true;
    }
    if (action == "gesture") return gesture(frame, args, error);
    if (action == "keyex") {
      u32 bits = 0;
      std::string a = args.size() == 1 ? Lower(args[0]) : std::string();
      if (a.size() < 3 || a[0] != '0' || a[1] != 'x' || !ParseInt(std::string_view(a).substr(2), bits, 16) ||
          bits == 0) {
        return fail(error, "'keyex' needs one hex bit mask such as 0x8");
      }
      add(frame, InputEvent::Kind::KeyEx, bits);
      return true;
    }
    if (action == "type") {
      if (args.empty()) return fail(error, "'type' needs a text");
      add(frame, InputEvent::Kind::Type, 0);
      events_.back().text = std::string(Rest(text, tok[1]));
      return true;
    }
    if (action == "erase") {
      i32 n = 1;
      if (args.size() > 1 || (args.size() == 1 && (!ParseInt(args[0], n) || n < 1 || n > 1024))) {
        return fail(error, "'erase' takes a count of characters from 1 to 1024");
      }
      add(frame, InputEvent::Kind::Erase, 0, n);
      return true;
    }
    return fail(error, "unknown action '" + std::string(tok[1]) + "'");
  }

 private:
  static std::vector<std::string_view> Tokens(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < s.size()) {
      while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
      std::size_t start = i;
      while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i]))) ++i;
      if (i > start) out.push_back(s.substr(start, i - start));
    }
    return out;
  }

  // "gesture KIND X Y [ARGUMENTS]": KIND a name or its id 3..7, X Y the
  // desktop point (-32768..32767), ARGUMENTS the 64-bit argument word.
  bool gesture(u64 frame, std::span<const std::string_view> args, std::string& error) {
    static constexpr std::string_view kNames[] = {"zoom", "pan", "rotate", "twofingertap", "pressandtap"};
    if (args.size() != 3 && args.size() != 4) return fail(error, "'gesture' needs KIND X Y [ARGUMENTS]");
    u32 id = 0;
    const std::string kind = Lower(args[0]);
    for (u32 i = 0; i < std::size(kNames); ++i) {
      if (kind == kNames[i]) id = GID_ZOOM + i;
    }
    if (id == 0 && (!ParseInt(args[0], id) || id < GID_ZOOM || id > GID_PRESSANDTAP)) {
      return fail(error, "'" + std::string(args[0]) +
                             "' is not a gesture (zoom, pan, rotate, twofingertap, pressandtap or 3..7)");
    }
    i32 x = 0, y = 0;
    if (!ParseInt(args[1], x) || !ParseInt(args[2], y) || x < -32768 || x > 32767 || y < -32768 || y > 32767) {
      return fail(error, "'" + std::string(args[1]) + " " + std::string(args[2]) +
                             "' is not a gesture point (-32768..32767)");
    }
    u64 arguments = 0;
    if (args.size() == 4) {
      const std::string a = Lower(args[3]);
      const bool hex = a.size() > 2 && a[0] == '0' && a[1] == 'x';
      if (!(hex ? ParseInt(std::string_view(a).substr(2), arguments, 16) : ParseInt(std::string_view(a), arguments))) {
        return fail(error, "'" + std::string(args[3]) + "' is not a gesture argument (an unsigned 64-bit number)");
      }
    }
    add(frame, InputEvent::Kind::Gesture, id, x, y);
    events_.back().arguments = arguments;
    events_.back().sequence = ++gestures_;
    return true;
  }

  // The rest of the line after a token (which views text), blanks trimmed.
  static std::string_view Rest(std::string_view text, std::string_view after) {
    std::size_t from = static_cast<std::size_t>(after.data() + after.size() - text.data());
    std::string_view rest = text.substr(from);
    auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!rest.empty() && blank(rest.front())) rest.remove_prefix(1);
    while (!rest.empty() && blank(rest.back())) rest.remove_suffix(1);
    return rest;
  }

  // "edit ok TEXT" or "edit cancel": no frame; "\n" in the text is a line
  // break and "\\" a backslash.
  bool edit(std::string_view text, const std::vector<std::string_view>& tok, std::string& error) {
    const std::string answer = tok.size() >= 2 ? Lower(tok[1]) : std::string();
    if (answer != "ok" && answer != "cancel") return fail(error, "'edit' needs 'ok TEXT' or 'cancel'");
    if (answer == "cancel" && tok.size() > 2) return fail(error, "'edit cancel' takes no text");
    if (edits_ == nullptr) return true;
    std::string out;
    const std::string_view rest = Rest(text, tok[1]);
    for (std::size_t i = 0; i < rest.size(); ++i) {
      if (rest[i] == '\\' && i + 1 < rest.size() && (rest[i + 1] == 'n' || rest[i + 1] == '\\')) {
        out += rest[++i] == 'n' ? '\n' : '\\';
      } else {
        out += rest[i];
      }
    }
    edits_->push_back({.ok = answer == "ok", .textUtf8 = std::move(out), .line = line_});
    return true;
  }

  // "box ANSWER [CAPTION...]": no frame; the caption is the rest of the line.
  bool box(std::string_view text, const std::vector<std::string_view>& tok, std::string& error) {
    if (tok.size() < 2) return fail(error, "'box' needs an answer");
    int answer = 0;
    if (!ParseBoxAnswer(tok[1], answer)) {
      std::string message = "'";
      message.append(tok[1]).append(
          "' is not a box answer (ok, cancel, abort, retry, ignore, yes, no, tryagain, continue or a number)");
      return fail(error, message);
    }
    if (boxes_ == nullptr) return true;
    // The tokens view text: the caption starts after the answer's token.
    const std::string_view caption = Rest(text, tok[1]);
    boxes_->push_back({.answer = answer, .captionUtf8 = std::string(caption), .line = line_});
    return true;
  }

  bool frameOf(std::string_view t, u64& frame) const {
    bool relative = !t.empty() && t[0] == '+';
    if (relative) t.remove_prefix(1);
    u64 n = 0;
    if (!ParseInt(t, n) || n > kMaxFrame) return false;
    frame = relative ? lastFrame_ + n : n;
    return frame <= kMaxFrame;
  }

  void add(u64 frame, InputEvent::Kind kind, u32 bits, i32 x = 0, i32 y = 0) {
    events_.push_back({.frame = frame, .kind = kind, .bits = bits, .x = x, .y = y, .line = line_, .text = {}});
  }

  bool fail(std::string& error, const std::string& what) const {
    error = "line " + std::to_string(line_) + ": " + what;
    return false;
  }

  std::vector<InputEvent>& events_;
  std::vector<InputBoxAnswer>* boxes_;
  std::vector<InputEditAnswer>* edits_;
  u32 line_ = 0;
  u64 lastFrame_ = 0;
  u32 gestures_ = 0;
};

bool ReadScript(const char* path, std::string& text) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  std::streamoff size = in.tellg();
  if (size < 0 || static_cast<std::size_t>(size) > kMaxScriptBytes) return false;
  in.seekg(0, std::ios::beg);
  text.resize(static_cast<std::size_t>(size));
  in.read(text.data(), size);
  return in.gcount() == size;
}

class HeadlessBackend final : public Backend {
 public:
  bool open(const QelStartParams& params) override {
    frames_.store(0, std::memory_order_relaxed);
    sleptMs_.store(0, std::memory_order_relaxed);
    input_.clear();
    warp_ = {};
    // The virtual window stands at 0, 0 with the logical size; its windowed
    // placement is the block's, so a headless run hands back what it was given.
    mode_.store(params.windowMode != 0 ? 1 : 0, std::memory_order_relaxed);
    LogicalSizeOf(params, logicalW_, logicalH_);
    placement_ = {.x = params.windowX,
                  .y = params.windowY,
                  .w = params.windowW > 0 ? params.windowW : logicalW_,
                  .h = params.windowH > 0 ? params.windowH : logicalH_};
    WindowTitleSet(params.title != nullptr ? params.title : "");
    // The same date and time on every run, so that scripts reading the
    // clock give the same frames.
    win32::SetFixedLocalTime(win32::HeadlessLocalTime());
    return params.inputScript == nullptr || input_.load(params.inputScript);
  }
  void close() override {
    input_.clear();
    win32::SetFixedLocalTime(std::nullopt);
  }

  void pumpEvents(InputFrame& input) override {
    warp_.applyTo(input);
    input_.pump(input);
  }
  void warpMouse(i32 x, i32 y) override { warp_.set(x, y); }
  void present(const Frame&) override {}

  // Frame n starts at floor(n * 1000 / 60) ms whatever the rate: a game in
  // fast-forward sees the same game time per frame as one at 60 fps.
  void pace(i32) override {
    frames_.fetch_add(1, std::memory_order_release);
    SoundMixUntil(sampleClock());
  }

  u64 nowMicros() override {
    u64 n = frames_.load(std::memory_order_acquire);
    u64 ms = n * 1000 / 60 + sleptMs_.load(std::memory_order_acquire);
    return ms * 1000;
  }

  bool virtualClock() const override { return true; }

  // Time the frame thread slept pushes every later frame back, as it would
  // on a real clock, so the clock never runs backwards.
  void advance(u32 ms) override {
    sleptMs_.fetch_add(ms, std::memory_order_acq_rel);
    SoundMixUntil(sampleClock());
  }

  u32 windowMode() const override { return mode_.load(std::memory_order_relaxed); }
  bool setWindowMode(u32 mode) override {
    mode_.store(mode != 0 ? 1 : 0, std::memory_order_relaxed);
    return true;
  }
  // Fixed between open and close: no lock needed.
  WindowPlacement windowedPlacement() const override { return placement_; }
  WindowPlacement clientArea() const override { return {.x = 0, .y = 0, .w = logicalW_, .h = logicalH_}; }
  bool windowActive() const override { return true; }

 private:
  // The sound clock: exactly 800 sample frames a frame and 48 a slept ms,
  // i.e. nowMicros before its rounding down to whole ms (never behind it,
  // less than 48 frames ahead).  The mixer catches up with it on every move.
  u64 sampleClock() const {
    return frames_.load(std::memory_order_acquire) * kSoundFrameSamples +
           sleptMs_.load(std::memory_order_acquire) * (kSoundRate / 1000);
  }

  std::atomic<u64> frames_{0};
  std::atomic<u64> sleptMs_{0};
  std::atomic<u32> mode_{0};
  WindowPlacement placement_;
  i32 logicalW_ = 800;
  i32 logicalH_ = 600;
  InputScriptPlayer input_;  // frame thread only
  MouseWarp warp_;           // frame thread only
};

}  // namespace

bool ParseInputScript(std::string_view text, std::vector<InputEvent>& events, std::string& error,
                      std::vector<InputBoxAnswer>* boxes, std::vector<InputEditAnswer>* edits) {
  events.clear();
  if (boxes != nullptr) boxes->clear();
  if (edits != nullptr) edits->clear();
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  Parser parser(events, boxes, edits);
  u32 number = 0;
  while (!text.empty() || number == 0) {
    ++number;
    std::size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
    if (!parser.line(number, line, error)) {
      events.clear();
      if (boxes != nullptr) boxes->clear();
      if (edits != nullptr) edits->clear();
      return false;
    }
  }
  // A press adds its release one frame on, possibly after later lines of
  // that frame were read: order by frame, keeping script order within one.
  std::stable_sort(events.begin(), events.end(),
                   [](const InputEvent& a, const InputEvent& b) { return a.frame < b.frame; });
  return true;
}

void ApplyInputEvent(const InputEvent& e, InputFrame& f) noexcept {
  switch (e.kind) {
    case InputEvent::Kind::KeyDown:
      // A key already down stays down: no second push.
      f.keyDown |= e.bits & ~f.keyHeld;
      f.keyHeld |= e.bits;
      break;
    case InputEvent::Kind::KeyUp:
      f.keyUp |= e.bits & f.keyHeld;
      f.keyHeld &= ~e.bits;
      break;
    case InputEvent::Kind::Mouse:
      f.mouseX = e.x;
      f.mouseY = e.y;
      break;
    case InputEvent::Kind::Wheel:
      f.wheel = std::clamp(f.wheel + e.x, -(1 << 20), 1 << 20);
      break;
    case InputEvent::Kind::KeyEx:
      f.keyEx |= e.bits;
      break;
    case InputEvent::Kind::Gesture:
      if (f.gestureCount < InputFrame::kMaxGestures) {
        GESTUREINFO& g = f.gestures[f.gestureCount++];
        g = {};
        g.cbSize = sizeof(GESTUREINFO);
        g.dwFlags = GF_BEGIN | GF_END;
        g.dwID = e.bits;
        g.ptsLocation = {static_cast<SHORT>(e.x), static_cast<SHORT>(e.y)};
        g.dwInstanceID = e.sequence;
        g.dwSequenceID = e.sequence;
        g.ullArguments = e.arguments;
      }
      break;
    case InputEvent::Kind::Type:
      backend::EditControlType(e.text, false);
      break;
    case InputEvent::Kind::Erase:
      for (i32 i = 0; i < e.x; ++i) backend::EditControlBackspace();
      break;
  }
}

bool InputScriptPlayer::load(const char* path) noexcept {
  clear();
  std::string shown = win32::Utf8ToCp932Lossy(path);
  try {
    std::string text;
    if (!ReadScript(path, text)) {
      QelDebugPrintf(0, 0, "QelInit: cannot read the input script %s", shown.c_str());
      return false;
    }
    std::string error;
    if (!ParseInputScript(text, events_, error)) {
      QelDebugPrintf(0, 0, "QelInit: input script %s: %s", shown.c_str(),
                     win32::Utf8ToCp932Lossy(error).c_str());
      return false;
    }
  } catch (...) {
    clear();
    QelDebugPrintf(0, 0, "QelInit: out of memory reading the input script %s", shown.c_str());
    return false;
  }
  return true;
}

void InputScriptPlayer::clear() noexcept {
  events_.clear();
  next_ = 0;
  frame_ = 0;
}

void InputScriptPlayer::pump(InputFrame& input) noexcept {
  while (next_ < events_.size() && events_[next_].frame <= frame_) ApplyInputEvent(events_[next_++], input);
  ++frame_;
}

std::unique_ptr<Backend> MakeHeadlessBackend() { return std::make_unique<HeadlessBackend>(); }

}  // namespace qel
