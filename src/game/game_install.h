// Wires the floors together before a game runs: every command registered by
// name, and the hook tables through which lower floors reach those above
// them filled.  Safe to call more than once.
#pragma once

void AdvGameInstall() noexcept;
