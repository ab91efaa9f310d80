/*
 * Turns a CP932 name from a script into a URL and hands it to xdg-open. ShellExecuteA checks the
 * verb and parameters, then ShellTargetOf sends http(s) names to UrlTarget and other names to
 * FileTarget; both answer with a ShellTarget that holds either a URL or a reason. Under the lock
 * of one shared state, the request then passes the launch gaps and the headless test before Launch
 * runs. The outcome is logged and recorded, so refusals can be read back through ShellRecords.
 */
#include "platform/win32/shell_open.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <thread>

#include "platform/backend/backend.h"
#include "platform/qel/qel_debug.h"
#include "platform/win32/codepage.h"
#include "platform/win32/paths.h"

extern char** environ;

namespace win32 {
namespace {

constexpr std::size_t kMaxUrlBytes = 2048;
constexpr std::size_t kMaxRecords = 256;
// A script looping over app_exec must not open a storm of tabs.
constexpr auto kLaunchGap = std::chrono::seconds(1);
// Applies to the URL launched last: three seconds after a launch the same URL is refused while a
// different one passes. Refused requests do not restart the clock.
constexpr auto kRepeatGap = std::chrono::seconds(5);

// Must stay in lower case with the dot, because FileTarget lowers the extension before comparing.
constexpr std::string_view kDocumentExtensions[] = {".html", ".htm", ".txt", ".pdf",
                                                    ".png",  ".jpg", ".jpeg", ".bmp"};

// The mutex guards all the other fields. lastLaunch and lastUrl mean something only while
// launchedAny is true.
struct ShellState {
  std::mutex m;
  std::deque<ShellRecord> records;
  std::chrono::steady_clock::time_point lastLaunch{};
  std::string lastUrl;
  bool launchedAny = false;
};

// Allocated once and never destroyed, so a call during program exit still finds a live mutex.
ShellState& State() {
  static ShellState& s = *new ShellState;
  return s;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char matters: a negative char passed to tolower is undefined, and UTF-8
  // bytes from 0x80 up can be negative.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// RFC 3986's unreserved and reserved characters and '%', less the quote.
bool UrlByteAllowed(unsigned char c) {
  if (std::isalnum(c)) return true;
  // strchr also finds the terminating NUL, hence the extra test for 0. '%' is allowed, so an
  // escape already in the URL, such as %20, is not encoded a second time.
  return std::strchr("-._~:/?#[]@!$&()*+,;=%", c) != nullptr && c != 0;
}

// Writes the high half of the byte first: 0xE3 becomes "%E3".
void PercentEncode(unsigned char c, std::string& out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 0xF];
}

ShellTarget Refuse(std::string reason) {
  ShellTarget t;
  t.result = kShellRefused;
  t.reason = std::move(reason);
  return t;
}

// schemeLength covers the "://", so it is 7 for http and 8 for https. The scheme is put in lower
// case while the rest keeps its case, since paths and queries may depend on it.
ShellTarget UrlTarget(const std::string& utf8, std::size_t schemeLength) {
  if (utf8.size() > kMaxUrlBytes) return Refuse("a URL longer than 2048 bytes");
  std::string url = Lower(std::string_view(utf8).substr(0, schemeLength));
  const std::string_view rest = std::string_view(utf8).substr(schemeLength);
  if (rest.empty() || rest[0] == '/' || rest[0] == '?' || rest[0] == '#') return Refuse("a URL without a host");
  for (unsigned char c : rest) {
    if (c >= 0x80) {
      PercentEncode(c, url);
    } else if (UrlByteAllowed(c)) {
      url += static_cast<char>(c);
    } else {
      return Refuse("a URL with a blank, a control byte, a quote or one of < > \\ ^ ` { | }");
    }
  }
  if (url.size() > kMaxUrlBytes) return Refuse("a URL longer than 2048 bytes");
  ShellTarget t;
  t.result = kShellOpened;
  t.url = std::move(url);
  return t;
}

// Compares whole path components, so /game2/a.txt does not count as inside /game, as a comparison
// of string prefixes would have it. Both paths must be canonical already, as links and ".." are
// not resolved here.
bool Inside(const std::filesystem::path& file, const std::filesystem::path& folder) {
  auto f = file.begin();
  for (auto d = folder.begin(); d != folder.end(); ++d, ++f) {
    if (d->empty()) continue;  // a trailing separator
    if (f == file.end() || *f != *d) return false;
  }
  // Something must be left over after the folder's components; the folder itself is not inside
  // itself.
  return f != file.end();
}

// Checks the spelling first, then the file the name really leads to. The name must not be empty,
// since its first byte is read at once; ShellTargetOf sees to that.
ShellTarget FileTarget(const std::string& cp932) {
  // Only plain names below the program folder: no drive, no scheme, no root,
  // no step up.
  if (cp932.find(':') != std::string::npos) return Refuse("a scheme or a drive other than http(s)");
  if (cp932[0] == '\\' || cp932[0] == '/') return Refuse("a path from the root");
  std::size_t start = 0;
  while (start <= cp932.size()) {
    std::size_t end = cp932.find_first_of("\\/", start);
    if (end == std::string::npos) end = cp932.size();
    // Compares whole components: "a\..\b" is refused at its second one, while a name such as "..a"
    // passes.
    if (cp932.compare(start, end - start, "..") == 0) return Refuse("a path out of the game folder");
    start = end + 1;
  }
  const std::string real = OsRealPath((OsProgramFolder() + "\\" + cp932).c_str());
  if (real.empty()) {
    ShellTarget t = Refuse("no such file in the game folder");
    t.result = kShellFileNotFound;
    return t;
  }
  std::error_code ec;
  if (!std::filesystem::exists(real, ec)) {
    ShellTarget t = Refuse("no such file in the game folder");
    t.result = kShellFileNotFound;
    return t;
  }
  // Resolves symbolic links, so a link in the game folder that points elsewhere fails the Inside
  // test. The next canonical call overwrites ec; a failure of this one is still noticed by its
  // empty result.
  const std::filesystem::path canonical = std::filesystem::canonical(real, ec);
  const std::string gameFolder = OsGetConfig().gameFolder.empty() ? "." : OsGetConfig().gameFolder;
  const std::filesystem::path game = std::filesystem::canonical(gameFolder, ec);
  if (ec || canonical.empty() || !Inside(canonical, game)) return Refuse("a file outside the game folder");
  struct stat st {};
  if (stat(canonical.c_str(), &st) != 0) {
    ShellTarget t = Refuse("no such file in the game folder");
    t.result = kShellFileNotFound;
    return t;
  }
  if (!S_ISREG(st.st_mode)) return Refuse("not a plain file");
  // One execute bit for owner, group or others is enough: mode 0755 is refused, 0644 passes.
  if ((st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0) return Refuse("an executable file");
  // Taken from the resolved path, so a link named a.txt that leads to run.sh is judged as ".sh".
  const std::string ext = Lower(canonical.extension().string());
  bool document = false;
  for (std::string_view e : kDocumentExtensions) document = document || ext == e;
  if (!document) return Refuse("not a document (html, htm, txt, pdf, png, jpg, jpeg, bmp)");
  ShellTarget t;
  t.result = kShellOpened;
  t.url = "file://";
  for (unsigned char c : canonical.string()) {
    if (c == '/' || std::isalnum(c) || std::strchr("-._~", c) != nullptr) t.url += static_cast<char>(c);
    else PercentEncode(c, t.url);
  }
  return t;
}

// Starts xdg-open on the URL and leaves it to a reaper thread.
int Launch(const std::string& url) {
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return kShellNoOpener;
  for (int fd = 0; fd <= 2; ++fd) {
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  // Nothing the game holds open reaches the opener.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  char program[] = "xdg-open";
  std::string arg = url;
  char* argv[] = {program, arg.data(), nullptr};
  pid_t pid = -1;
  // Searches PATH and returns an error number instead of setting errno. Success means that the
  // opener was started; whether it could show the URL is not known here.
  const int rc = posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return kShellNoOpener;
  try {
    // The child has to be waited for or it would remain a zombie. The detached thread does this
    // without holding up the game, and it ignores the exit status.
    std::thread([pid] {
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (...) {
    // No thread: the child stays a zombie until the game ends.
  }
  return kShellOpened;
}

// No active backend counts as headless too, so a call made before one exists opens nothing.
bool Headless() {
  qel::Backend* b = qel::ActiveBackend();
  return b == nullptr || b->virtualClock();
}

}  // namespace

ShellTarget ShellTargetOf(const char* nameCp932) {
  if (nameCp932 == nullptr || nameCp932[0] == 0) return Refuse("an empty name");
  const std::string cp932(nameCp932);
  std::string utf8;
  if (!Cp932ToUtf8(cp932, utf8)) return Refuse("a name that is not CP932 text");
  const std::string head = Lower(std::string_view(utf8).substr(0, 8));
  if (head.starts_with("http://")) return UrlTarget(utf8, 7);
  if (head.starts_with("https://")) return UrlTarget(utf8, 8);
  // The file branch gets the original CP932 bytes, because the path lookup takes them; the UTF-8
  // copy serves the URL branch.
  return FileTarget(cp932);
}

// Returns a copy made under the lock, oldest request first.
std::vector<ShellRecord> ShellRecords() {
  ShellState& s = State();
  std::lock_guard lk(s.m);
  return {s.records.begin(), s.records.end()};
}

// Also lifts the launch gaps, so the next request may open at once. lastLaunch can keep its value
// because it is not consulted while launchedAny is false.
void ShellRecordsClear() noexcept {
  ShellState& s = State();
  std::lock_guard lk(s.m);
  s.records.clear();
  s.launchedAny = false;
  s.lastUrl.clear();
}

}  // namespace win32

HINSTANCE ShellExecuteA(HWND, LPCSTR verb, LPCSTR name, LPCSTR parameters, LPCSTR, int) noexcept {
  int result = kShellRefused;
  try {
    const std::string shown = name != nullptr ? name : "";
    win32::ShellTarget target;
    if (verb == nullptr || std::strcmp(verb, "open") != 0) target = win32::Refuse("a verb other than \"open\"");
    else if (parameters != nullptr && parameters[0] != 0) target = win32::Refuse("a command line");
    else target = win32::ShellTargetOf(name);

    win32::ShellState& s = win32::State();
    // Held from the gap test through the launch, so two threads cannot both pass the test and open
    // two pages.
    std::lock_guard lk(s.m);
    bool launched = false;
    if (target.result == kShellOpened) {
      const auto now = std::chrono::steady_clock::now();
      if (s.launchedAny && (now - s.lastLaunch < win32::kLaunchGap ||
                            (target.url == s.lastUrl && now - s.lastLaunch < win32::kRepeatGap))) {
        // Replaces the whole target, so the record of a request that came too soon holds the
        // reason and no URL.
        target = win32::Refuse("another open came less than a second ago, or the same one less than 5 s ago");
      } else if (win32::Headless()) {
        QelDebugPrintf(10, 0, "ShellExecuteA: %s would be opened (headless: not opened)", target.url.c_str());
      } else {
        target.result = win32::Launch(target.url);
        launched = target.result == kShellOpened;
        if (launched) {
          // Set after a real launch only; a failed or headless request does not start a gap.
          s.launchedAny = true;
          s.lastLaunch = now;
          s.lastUrl = target.url;
          QelDebugPrintf(10, 0, "ShellExecuteA: opened %s", target.url.c_str());
        } else {
          QelDebugPrintf(0, 0, "ShellExecuteA: cannot open %s: xdg-open is missing", target.url.c_str());
        }
      }
    }
    if (target.result == kShellRefused || target.result == kShellFileNotFound) {
      QelDebugPrintf(0, 0, "ShellExecuteA: refused '%s': %s", shown.c_str(), target.reason.c_str());
    }
    // Must be read before target is moved into the record below.
    result = target.result;
    if (s.records.size() == win32::kMaxRecords) s.records.pop_front();
    // The lossy conversion is needed because names refused as invalid CP932 are recorded too.
    s.records.push_back({win32::Cp932ToUtf8Lossy(shown), std::move(target), launched});
  } catch (...) {
    result = kShellRefused;
  }
  return reinterpret_cast<HINSTANCE>(static_cast<std::intptr_t>(result));
}
