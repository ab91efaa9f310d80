#include "ui/button_commands.h"

void RegisterButtonEventCommands() noexcept {}
