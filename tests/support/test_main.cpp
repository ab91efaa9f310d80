#include <gtest/gtest.h>

#include <cstdlib>

#include "game/game_install.h"

int main(int argc, char** argv) {
  // Windows of the real-time backend open off screen: no test needs a
  // display or puts a window on one.  Drawn in software, without a GL
  // driver behind the window (its libraries leak, which the leak checker
  // of the sanitizer build reports).
  ::setenv("SDL_VIDEODRIVER", "offscreen,dummy", 0);
  ::setenv("SDL_RENDER_DRIVER", "software", 0);
  ::setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 0);
  // Suites call commands and subsystems without a game running.
  AdvGameInstall();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
