// adv: the game run-time.  See core/game_runner.h for its options.
#include "game/game_runner.h"

int main(int argc, char** argv) { return adv::RunnerMain(argc, argv); }
