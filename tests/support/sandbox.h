// A throw-away game folder, home and temporary folder for one test, with the
// OS layer mounted onto them.
#pragma once

#include <string>
#include <string_view>

#include "platform/win32/paths.h"

namespace advtest {

class Sandbox {
 public:
  explicit Sandbox(win32::OsConfig config = {});
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  // Real (UTF-8) folders.
  const std::string& root() const { return root_; }
  const std::string& game() const { return game_; }
  const std::string& home() const { return home_; }

  // Writes a file below the game folder (folders made as needed); returns its real path.
  std::string writeGameFile(std::string_view relative, std::string_view bytes) const;
  static void writeReal(const std::string& realPath, std::string_view bytes);
  static std::string readReal(const std::string& realPath);

  // Virtual program folder joined with a relative CP932 name.
  std::string virtualPath(std::string_view relative) const;

 private:
  std::string root_, game_, home_, temp_;
};

}  // namespace advtest
