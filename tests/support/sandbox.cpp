/*
 * Creates a uniquely named folder tree for a test, starts the OS layer on it, and tears both down
 * in the destructor. The file helpers use ordinary streams on real paths and bypass that layer;
 * only virtualPath asks it for a name.
 */
#include "support/sandbox.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace advtest {

Sandbox::Sandbox(win32::OsConfig config) {
  std::string pattern = (fs::temp_directory_path() / "adv-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern holds the real name afterwards.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  game_ = root_ + "/game";
  home_ = root_ + "/home";
  temp_ = root_ + "/tmp";
  for (const auto& d : {game_, home_, temp_}) fs::create_directories(d);
  // Folders the caller has set are kept, but game() and writeGameFile still refer to the sandbox's
  // own.
  if (config.gameFolder.empty()) config.gameFolder = game_;
  if (config.homeRoot.empty()) config.homeRoot = home_;
  if (config.tempRoot.empty()) config.tempRoot = temp_;
  if (!win32::OsInit(config)) ADD_FAILURE() << "OsInit failed for the sandbox";
}

Sandbox::~Sandbox() {
  win32::OsShutdown();
  // With an error code, a failed removal does not throw out of the destructor.
  std::error_code ec;
  fs::remove_all(root_, ec);
}

void Sandbox::writeReal(const std::string& realPath, std::string_view bytes) {
  fs::create_directories(fs::path(realPath).parent_path());
  std::ofstream out(realPath, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) ADD_FAILURE() << "cannot write " << realPath;
}

// A file that cannot be opened reads as an empty string, just like an empty file.
std::string Sandbox::readReal(const std::string& realPath) {
  std::ifstream in(realPath, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Sandbox::writeGameFile(std::string_view relative, std::string_view bytes) const {
  std::string path = game_ + "/" + std::string(relative);
  writeReal(path, bytes);
  return path;
}

std::string Sandbox::virtualPath(std::string_view relative) const {
  std::string out = win32::OsProgramFolder();
  out += '\\';
  out += relative;
  return out;
}

}  // namespace advtest
