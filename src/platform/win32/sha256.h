// SHA-256 of a byte string, as lower-case hex (no crypto library is linked;
// the lock-file names need a collision-safe digest of a name).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace win32 {

std::array<std::uint8_t, 32> Sha256(std::string_view bytes) noexcept;
std::string Sha256Hex(std::string_view bytes);

}  // namespace win32
