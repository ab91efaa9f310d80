// A throw-away game folder for benchmarks that read files: made in the
// temporary folder, mounted for the file layer, with QEL up on the headless
// backend; all taken down again at the end.  root is empty when any step
// failed.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/qel/qel_frame.h"
#include "platform/win32/paths.h"

inline void BenchWriteFile(const std::string& path, const std::string& bytes) {
  namespace fs = std::filesystem;
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct BenchGameFolder {
  std::string root;
  // fill writes the game's files below the folder it is given.
  template <typename Fill>
  explicit BenchGameFolder(Fill fill) {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "adv-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return;
    root = pattern;
    const std::string game = root + "/game";
    fill(game);
    win32::OsConfig os;
    os.gameFolder = game;
    os.homeRoot = root;
    os.tempRoot = root;
    if (!win32::OsInit(os)) root.clear();
    QelStartParams params;
    QelDefaultCreate(&params);
    if (!root.empty() && !QelInit(&params)) root.clear();
  }
  ~BenchGameFolder() {
    QelUninit();
    win32::OsShutdown();
    std::error_code ec;
    if (!root.empty()) std::filesystem::remove_all(root, ec);
  }
  BenchGameFolder(const BenchGameFolder&) = delete;
  BenchGameFolder& operator=(const BenchGameFolder&) = delete;
};
