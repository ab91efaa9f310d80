#include "graphics/image_file_commands.h"

// Not built yet.
u32 save_jpeg(GameContext&) noexcept { return 1; }
u32 save_png(GameContext&) noexcept { return 1; }
u32 graph_stretch(GameContext&) noexcept { return 1; }
u32 load_file(GameContext&) noexcept { return 1; }
