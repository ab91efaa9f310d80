// The HTTP client of download_text.  Not built yet.
#pragma once

// Destroys the connection when one exists (the end of the game).
void AdvHttpRelease() noexcept;
