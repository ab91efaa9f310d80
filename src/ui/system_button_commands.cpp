#include "ui/system_button_commands.h"

void RegisterSystemButtonCommands() noexcept {}
