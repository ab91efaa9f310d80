// Category 8: the button commands, bound from the files that hold them.
#pragma once

// Each binds its handlers to their catalogue names; the game calls them at
// start.
void RegisterButtonCommands() noexcept;        // groups, input gates, making, showing
void RegisterButtonPlaceCommands() noexcept;   // placing, clipping, alpha, reading back, children
void RegisterButtonEventCommands() noexcept;   // what the button task recorded, locks, hover
void RegisterButtonStateCommands() noexcept;   // enable, states, toggles, styles, links, tips
void RegisterButtonSliderCommands() noexcept;  // sliders
void RegisterButtonAnimeCommands() noexcept;   // animation programs on buttons
