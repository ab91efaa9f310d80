#include "ui/button_commands.h"

void RegisterButtonSliderCommands() noexcept {}
