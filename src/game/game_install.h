// Wires the floors together before a game runs: every command registered by
// name, and the hook tables through which lower floors reach those above
// them filled.  The first call does it; later ones return at once.
#pragma once

void AdvGameInstall() noexcept;
