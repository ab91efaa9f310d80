// Fuzzes the path layer with names as scripts, saves and lists give them:
// the parse, the mount mapping, the case-blind walk with its links, the
// confinement of script paths, wildcards and FindFirstFile.
//
// Input: one byte choosing what the name is put after (nothing, the
// program, save or temp folder, the drive root, the real temporary folder
// through drive Z:), then the name (CP932, up to its first NUL).  The game
// holds files in mixed case, a sub-folder, a save folder, and links: one
// leaving the game upwards, one to a folder outside, one to the save folder
// and one from the save folder back to a game file.
//
// A script path that resolves lies, links taken, inside the game, save or
// temp folder, and inside the save or temp folder when it is to change
// something; its real path has no "." or ".." step.  Every search ends
// and closes, and lists none of the layer's temporary files.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/startup_values.h"
#include "platform/win32/codepage.h"
#include "platform/win32/files.h"
#include "platform/win32/handles.h"
#include "platform/win32/paths.h"
#include "platform/win32/resolver.h"

#include "fuzz_support.h"

namespace fs = std::filesystem;

namespace {

using adv_fuzz::Check;

struct Session {
  std::string game, save, temp;  // real, canonical
  std::string rootCp932;         // the real temporary folder through Z:
  std::vector<std::string> prefixes;
};

void Put(const std::string& path, const char* text) { std::ofstream(path) << text; }

Session& Setup() {
  static Session s = [] {
    Session out;
    const std::string root = fs::canonical(adv_fuzz::TempRoot()).string();
    const std::string game = root + "/game";
    fs::create_directories(game + "/Sub/Deeper");
    fs::create_directories(game + "/save");
    fs::create_directories(root + "/outside");
    Put(game + "/Data.TXT", "d");
    Put(game + "/Sub/Inner.txt", "i");
    Put(game + "/save/save001.dat", "s");
    Put(game + "/save/.save002.dat.tmp-AbC123", "t");
    Put(root + "/outside/secret.txt", "x");
    fs::create_directory_symlink("..", game + "/up");
    fs::create_directory_symlink(root + "/outside", game + "/abs");
    fs::create_directory_symlink("save", game + "/tosave");
    fs::create_symlink("../Data.TXT", game + "/save/togame.txt");
    fs::create_symlink("../../outside/secret.txt", game + "/Sub/leak.txt");
    adv_fuzz::UseGameFolder(root, game);
    std::snprintf(SaveFolderPath, kSaveFolderPathSize, "%s\\save", win32::OsProgramFolder().c_str());
    Check(win32::OsSetScriptRoots(SaveFolderPath));
    out.game = game;
    out.save = game + "/save";
    out.temp = win32::OsRealPath(win32::OsTempFolder().c_str());
    Check(!out.temp.empty());
    Put(out.temp + "/scratch.tmp", "t");
    out.prefixes = {"",
                    win32::OsProgramFolder() + "\\",
                    std::string(SaveFolderPath) + "\\",
                    win32::OsTempFolder() + "\\",
                    "C:\\",
                    "Z:" + win32::Utf8ToCp932Lossy(root) + "\\"};
    for (char& c : out.prefixes.back())
      if (c == '/') c = '\\';
    return out;
  }();
  return s;
}

bool Under(const std::string& path, const std::string& folder) {
  return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                            path[folder.size()] == '/');
}

bool HasDotStep(std::string_view path) {
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t slash = path.find('/', at);
    if (slash == std::string_view::npos) slash = path.size();
    const std::string_view step = path.substr(at, slash - at);
    if (at != 0 && (step.empty() || step == "." || step == "..")) return true;
    at = slash + 1;
  }
  return false;
}

// Where a script path may lead.
void CheckConfined(const Session& s, const std::string& real, bool write) {
  Check(!HasDotStep(real));
  const bool writable = Under(real, s.save) || Under(real, s.temp);
  Check(writable || (!write && Under(real, s.game)));
  // The leaf's own link (if it is one) is taken too.
  std::error_code ec;
  const fs::path canonical = fs::weakly_canonical(real, ec);
  if (ec) return;
  const std::string c = canonical.string();
  Check(Under(c, s.save) || Under(c, s.temp) || (!write && Under(c, s.game)));
}

void Resolve(const Session& s, const std::string& path, win32::detail::ResolveRequest req) {
  win32::detail::ResolvedPath r;
  if (!win32::detail::ResolvePath(path.c_str(), req, r)) return;
  Check(!r.synthetic);
  if (!req.followLeaf && r.exists && S_ISLNK(r.st.st_mode)) {
    // The link itself is what changes: only its folder must be writable.
    Check(!HasDotStep(r.realPath));
    const std::string folder = fs::path(r.realPath).parent_path().string();
    Check(Under(folder, s.save) || Under(folder, s.temp));
    return;
  }
  CheckConfined(s, r.realPath, req.modify || req.writeRootOnly);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 1024) return 0;
  const adv_fuzz::LogClearedAfter clearLog;
  const Session& s = Setup();
  const std::string name(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string path = s.prefixes[data[0] % s.prefixes.size()] + name.substr(0, name.find('\0'));
  const std::size_t handles = win32::HandleLiveCount();

  // Start-up's trust: anything goes, but it must not crash.
  (void)win32::OsRealPath(path.c_str());

  const win32::PathTrustScope script(win32::PathTrust::Script);
  using Request = win32::detail::ResolveRequest;
  Resolve(s, path, Request{});
  Resolve(s, path, Request{.modify = true});
  Resolve(s, path, Request{.writeRootOnly = true});
  Resolve(s, path, Request{.modify = true, .followLeaf = false});
  Resolve(s, path, Request{.patternLeaf = true});

  const std::string real = win32::OsRealPath(path.c_str());
  if (!real.empty()) CheckConfined(s, real, false);

  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  (void)GetFileAttributesA(path.c_str());

  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA(path.c_str(), &found);
  if (find != INVALID_HANDLE_VALUE) {
    int n = 0;
    do {
      Check(std::memchr(found.cFileName, '\0', sizeof found.cFileName) != nullptr);
      Check(!win32::detail::IsLayerTempName(found.cFileName));
      Check(++n < 64);
    } while (FindNextFileA(find, &found));
    Check(FindClose(find) != FALSE);
  }
  Check(win32::HandleLiveCount() == handles);
  return 0;
}
