// The path model: Windows paths (CP932, "\", drive letters, names compared
// without case) inside the engine, mapped onto real folders through mounts.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/win32/types.h"

namespace win32 {

// How far a path may reach.  Trusted paths come from start-up values; every
// file access made while a script command runs is a Script access.
enum class PathTrust { Trusted, Script };

// Sets the calling thread's trust for its lifetime (the command dispatcher
// puts Script around every command).  Nests; the default is Trusted.
class PathTrustScope {
 public:
  explicit PathTrustScope(PathTrust trust) noexcept;
  ~PathTrustScope();
  PathTrustScope(const PathTrustScope&) = delete;
  PathTrustScope& operator=(const PathTrustScope&) = delete;

 private:
  PathTrust previous_;
};
PathTrust CurrentPathTrust() noexcept;

// Configuration of the OS layer, the same for every backend.
struct OsConfig {
  std::string gameFolder;     // real (UTF-8) folder of the game; empty = current folder
  std::string homeRoot;       // real home for the special folders; empty = $HOME
  std::string tempRoot;       // real parent of the private temp folder; empty = $XDG_RUNTIME_DIR or $TMPDIR
  std::string userName;       // virtual user name; empty = "Player"
  std::string gameNameOverride;  // CP932 <G> used instead of the folder's own name (tests)
  std::map<char, unsigned> driveTypes;  // GetDriveTypeA overrides per letter
  std::string lockFolder;     // real folder of the single-instance lock files; empty = default
  // Fault injection: when >= 0, writes through replace handles fail once this
  // many bytes have been written in total (ERROR_DISK_FULL).
  long long failWritesAfterBytes = -1;
};

// Builds the mount table.  False (with a line on stderr) when the game folder
// cannot be opened, the CP932 converter is missing, or the private temp folder
// cannot be had safely (it exists as a link or belongs to someone else).  May
// be called again (tests); open handles stay valid.
bool OsInit(const OsConfig& config);
void OsShutdown() noexcept;
const OsConfig& OsGetConfig() noexcept;
void OsSetFaultInjection(long long failWritesAfterBytes) noexcept;

// Virtual program folder ("C:\Games\<G>"), no trailing "\".
const std::string& OsProgramFolder() noexcept;
// Virtual private temporary folder, no trailing "\".
const std::string& OsTempFolder() noexcept;

// Makes a virtual folder (CP932) a root that script paths may read and write:
// the save folder once start-up has chosen it (it replaces an earlier one).
// Leftover ".<name>.tmp-XXXXXX" files of an interrupted replace are removed
// from it.
bool OsSetScriptRoots(const std::string& saveFolder);

// The virtual path (CP932, no trailing "\") under which an existing real
// folder is reached: below the program folder when it lies in the game
// folder, else on drive Z:, which maps the whole file system for trusted
// paths (hand it to OsSetScriptRoots to let script paths reach it too).
// False when the folder does not exist or CP932 cannot spell its path.
bool OsVirtualFolderOf(const std::string& realFolder, std::string& virtualPath);

// For logs and tests: the real (UTF-8) path a virtual path resolves to, or ""
// with GetLastError set.  Resolution uses the calling thread's trust.
std::string OsRealPath(const char* path);

}  // namespace win32
