#include "ui/button_commands.h"

void RegisterButtonPlaceCommands() noexcept {}
