#include "ui/button_commands.h"

void RegisterButtonStateCommands() noexcept {}
