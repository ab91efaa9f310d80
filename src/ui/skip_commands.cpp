#include "ui/skip_commands.h"

void RegisterSkipCommands() noexcept {}
