// Category 6: the choice commands.
#pragma once

// Binds the handlers to their catalogue names; the game calls this at start.
void RegisterChoiceCommands() noexcept;
