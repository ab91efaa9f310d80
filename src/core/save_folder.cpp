// Placeholder until the save-folder choice lands.
#include "core/save_folder.h"

// names_ is a heap copy made before Resolve runs; this object owns it and the destructor deletes
// it.
CSaveFolder::CSaveFolder(const SaveFolderNames& names) : names_(new SaveFolderNames(names)) { Resolve(); }
CSaveFolder::~CSaveFolder() {
  delete names_;
  names_ = nullptr;
}
void CSaveFolder::Resolve() {}
u32 CSaveFolder::UseDocumentsFolder() { return 0; }
u32 AdvIsProtectedInstallFolder(const SaveFolderNames&) noexcept { return 0; }
bool AdvSaveFolderSetup(const char*, u8) noexcept { return false; }
