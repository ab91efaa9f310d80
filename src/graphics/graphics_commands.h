// The graphics commands: one registration function per file, which binds that
// file's handlers to their catalogue names.  The game calls them at start.
#pragma once

void RegisterRunCommands() noexcept;  // run_commands.cpp
void RegisterImageFileCommands() noexcept;  // image_file_commands.cpp
void RegisterLayerCommands() noexcept;  // layer_commands.cpp
void RegisterLayerTransitionCommands() noexcept;  // layer_transition_commands.cpp
void RegisterActionCommands() noexcept;  // action_commands.cpp
void RegisterScreenEffectCommands() noexcept;  // screen_effects.cpp
void RegisterRasterEffectCommands() noexcept;  // raster_effects.cpp
void RegisterPlacementCommands() noexcept;  // placement_commands.cpp
void RegisterFaceCommands() noexcept;  // face_commands.cpp
void RegisterImageOpCommands() noexcept;  // image_op_commands.cpp
void RegisterPixelCommands() noexcept;  // pixel_commands.cpp
