// The version file every test game folder carries, so that start-up finds
// the product's names as it does in a shipped game.
#pragma once

#include <string>

#include "support/sandbox.h"

namespace advtest {

// Writes "version.txt" into the sandbox's game folder: company "advtest",
// a product name unique to this sandbox (two games never share the
// single-instance lock), "game.exe" and the given Comments (edition flags).
// Returns the product name.  The OS layer reads the file at OsInit; call
// win32::VersionInfoLoad() after rewriting it in-process.
std::string WriteVersionFile(const Sandbox& box, const std::string& comments = {});

// What start-up needs of every game folder, for games that lack it: the
// version file (no edition flags) and an empty archive list "data\archive.dat"
// (without one, start-up shows its "ArchiveData Fail" box twice).
void EnsureStartupFiles(const Sandbox& box);

// The text of such a file, for tests that vary one value.
std::string VersionFileText(const std::string& product, const std::string& comments,
                            const std::string& company = "advtest");

}  // namespace advtest
