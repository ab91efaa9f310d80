// Category 18: the glossary (tips) commands.
#pragma once

// Binds the handlers to their catalogue names; the game calls this at start.
void RegisterTipsCsvCommands() noexcept;
