// Placeholder until the ini reader lands.
#include "core/ini_files.h"

std::size_t AdvIniFindSection(const char*, const char*, std::size_t size) noexcept { return size; }
u32 AdvIniReadValue(const char*, const char*, char*, std::size_t, const char*) noexcept { return 0; }
// Leaves dest an empty string and returns 0; a null or zero-sized dest is not touched.
u32 AdvIniGetString(const char*, const char*, const char*, char* dest, std::size_t destSize, const char*) noexcept {
  if (dest && destSize) dest[0] = '\0';
  return 0;
}
// Takes no size, so a non-null dest must have room for the terminator.
void AdvIniResolvePath(char* dest, const char* name) noexcept {
  (void)name;
  if (dest) dest[0] = '\0';
}
