/*
 * Puts the version text together and writes it into a sandbox's game folder, with the last part of
 * the sandbox's root path as the product name.
 */
#include "support/version_file.h"

#include <filesystem>

namespace advtest {

std::string VersionFileText(const std::string& product, const std::string& comments, const std::string& company) {
  return "Translation=041103a4\nCompanyName=" + company + "\nProductName=" + product +
         "\nOriginalFilename=game.exe\nComments=" + comments + "\n";
}

std::string WriteVersionFile(const Sandbox& box, const std::string& comments) {
  const std::string product = std::filesystem::path(box.root()).filename().string();
  box.writeGameFile("version.txt", VersionFileText(product, comments));
  return product;
}

void EnsureStartupFiles(const Sandbox& box) {
  namespace fs = std::filesystem;
  if (!fs::exists(box.game() + "/version.txt")) WriteVersionFile(box);
  // An archive list in either folder counts, so a game with its own under csv gets no empty one
  // beside it.
  if (!fs::exists(box.game() + "/data/archive.dat") && !fs::exists(box.game() + "/csv/archive.dat"))
    box.writeGameFile("data/archive.dat", "");
}

}  // namespace advtest
