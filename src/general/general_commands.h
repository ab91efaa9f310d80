// The general-purpose commands: one registration function per file, which binds that
// file's handlers to their catalogue names.  The game calls them at start.
#pragma once

void RegisterAccessCommands() noexcept;  // access_commands.cpp
void RegisterIniCommands() noexcept;  // ini_commands.cpp
void RegisterStringCommands() noexcept;    // string_commands.cpp
void RegisterMathCommands() noexcept;      // math_commands.cpp
void RegisterDataFileCommands() noexcept;  // data_file_commands.cpp
void RegisterFileCommands() noexcept;      // file_commands.cpp
void RegisterGestureCommands() noexcept;  // gesture_commands.cpp
void RegisterSystemQueryCommands() noexcept;  // system_query_commands.cpp
void RegisterMiscCommands() noexcept;  // misc_commands.cpp
void RegisterDownloadCommands() noexcept;  // download_commands.cpp
