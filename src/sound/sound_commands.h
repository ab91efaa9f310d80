// The sound commands: one registration function per file, which binds that
// file's handlers to their catalogue names.  The game calls them at start.
#pragma once

void RegisterMusicCommands() noexcept;  // music_commands.cpp
void RegisterSeCommands() noexcept;  // se_commands.cpp
void RegisterVoiceCommands() noexcept;  // voice_commands.cpp
void RegisterMovieCommands() noexcept;  // movie_commands.cpp
void RegisterFavouriteCommands() noexcept;  // favourite_commands.cpp
