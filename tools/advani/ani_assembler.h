// The text form of animation programs, assembled to ".ani" bytes: one
// operation a line, named labels, and a start mark.  README.md has the form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace advani {

struct AssembleResult {
  std::vector<std::uint8_t> bytes;  // empty on an error
  std::string error;                // "line N: ..." or empty
};

AssembleResult Assemble(std::string_view text);

}  // namespace advani
