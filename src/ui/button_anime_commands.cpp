#include "ui/button_commands.h"

void RegisterButtonAnimeCommands() noexcept {}
