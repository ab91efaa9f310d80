/*
 * Runs adv as a child process through the shell and reduces its end to one number, and searches a
 * row of a screenshot for a colour.
 */
#include "support/adv_program.h"

#include <cstdlib>
#include <sys/wait.h>

#include "support/picture_files.h"
#include "support/version_file.h"

namespace advtest {

std::string ShellQuote(const std::string& s) { return "'" + s + "'"; }

int RunAdv(const Sandbox& box, const std::string& args) {
  EnsureStartupFiles(box);
  const std::string command = std::string(kAdvTimeLimit) + ADV_ADV_PATH + " --headless --game " + ShellQuote(box.game()) + " " + args +
                              " >/dev/null 2>>" + ShellQuote(box.root() + "/stderr.txt");
  const int status = std::system(command.c_str());
  // std::system returns a wait status, not an exit code, so the code has to be unpacked; a shell
  // killed by a signal has none.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int ScreenshotFirstX(const std::string& png, int y, std::uint32_t argb) {
  RgbaImage image;
  if (!ReadPngFile(png, image)) return -2;
  for (int x = 0; x < image.width; ++x)
    if (ArgbAt(image, x, y) == argb) return x;
  return -1;
}

}  // namespace advtest
