// Real folders outside the mounts the OS layer makes by itself (a save folder
// given on the command line) are reached through drive Z:, the whole file
// system; inside the game folder they keep their place below the program
// folder, as the engine would spell them.
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "platform/win32/codepage.h"
#include "platform/win32/paths.h"

namespace win32 {

bool OsVirtualFolderOf(const std::string& realFolder, std::string& virtualPath) {
  char* resolved = ::realpath(realFolder.c_str(), nullptr);
  if (resolved == nullptr) return false;
  const std::string real = resolved;
  std::free(resolved);
  struct stat st;
  if (::stat(real.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;

  const std::string& game = OsGetConfig().gameFolder;
  std::string prefix;
  std::string rest;
  if (!game.empty() && (real == game || real.compare(0, game.size() + 1, game + "/") == 0)) {
    prefix = OsProgramFolder();
    rest = real.substr(game.size());
  } else {
    prefix = "Z:";
    rest = real == "/" ? std::string() : real;
  }
  for (char& c : rest)
    if (c == '/') c = '\\';
  std::string cp932;
  if (!Utf8ToCp932(rest, cp932)) return false;
  virtualPath = prefix + cp932;
  if (virtualPath == "Z:") virtualPath = "Z:\\";
  return true;
}

}  // namespace win32
