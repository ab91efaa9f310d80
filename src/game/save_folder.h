// The choice of the save folder: next to the program when it may write there,
// the folder an installer's ini names, or one under Documents when the game
// runs from a disc or a protected folder.
#pragma once

#include <string>

#include "platform/qel/qel_types.h"

struct SaveFolderNames {
  char programDir[260];
  char company[260];
  char companySub[260];
  char exeName[260];
  char product[260];
  u8 skipInstallerIni;
};

class CSaveFolder {
 public:
  explicit CSaveFolder(const SaveFolderNames& names);
  virtual ~CSaveFolder();
  CSaveFolder(const CSaveFolder&) = delete;
  CSaveFolder& operator=(const CSaveFolder&) = delete;

  const char* path() const noexcept { return path_; }
  // False when a chosen path did not fit its buffer: start-up refuses it
  // rather than use a cut one.
  bool pathComplete() const noexcept { return complete_; }
  i32 driveType() const noexcept { return driveType_; }
  i32 kind() const noexcept { return kind_; }  // 0 program folder, 1 Documents, 2 installer ini
  const SaveFolderNames& names() const noexcept { return *names_; }

  void Resolve();
  u32 UseDocumentsFolder();

 private:
  char path_[520] = {};
  bool complete_ = true;
  i32 driveType_ = -1;
  i32 kind_ = 0;
  SaveFolderNames* names_ = nullptr;
};

u32 AdvIsProtectedInstallFolder(const SaveFolderNames& names) noexcept;
// Chooses SaveFolderPath from the start-up names and tells the player when a
// new folder will be made on a disc or under Documents.  False when the
// chosen path is 260 bytes or more (SaveFolderPath is then empty and
// `refusedPath`, when given, gets as much of it as was formed).
bool AdvSaveFolderSetup(const char* programDir, u8 skipInstallerIni, std::string* refusedPath = nullptr) noexcept;
// The runner's own save folder (a virtual path, CP932): used instead of the
// folder the game would choose.  Empty: the game's choice.
void AdvSaveFolderOverrideSet(const std::string& virtualFolder);
