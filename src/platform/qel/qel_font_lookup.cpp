// Family lookup for font types 0 and 1 through fontconfig (real-time runs).
#include <fontconfig/fontconfig.h>

#include "platform/qel/qel_font_face.h"

namespace qel::font {

// Writes file and index only once a match is accepted. With no acceptable match, or no fontconfig
// configuration, both keep the caller's values.
bool LookUpFamily(bool mincho, std::string& file, int& index) noexcept {
  try {
    static const char* const kGothic[] = {"IPAGothic", "IPAexGothic", "IPAPGothic", nullptr};
    static const char* const kMincho[] = {"IPAMincho", "IPAexMincho", "IPAPMincho", nullptr};
    // A configuration of our own, destroyed after the lookup: a face is
    // looked up once, and nothing of fontconfig's stays behind.
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (config == nullptr) return false;
    const char* const* wanted = mincho ? kMincho : kGothic;
    // FcFontMatch answers with the closest font it has, not only the one asked for. With exact
    // set, the family that came back must equal the name, ignoring case; otherwise a missing
    // IPAGothic would pass as some substitute and IPAexGothic would never be tried.
    const auto match = [&](const char* name, bool exact) {
      FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(name));
      if (pattern == nullptr) return false;
      // Both substitutions have to come before FcFontMatch, which expects a completed pattern.
      FcConfigSubstitute(config, pattern, FcMatchPattern);
      FcDefaultSubstitute(pattern);
      FcResult result = FcResultNoMatch;
      FcPattern* best = FcFontMatch(config, pattern, &result);
      bool ok = false;
      if (best != nullptr) {
        FcChar8* family = nullptr;
        FcChar8* path = nullptr;
        int idx = 0;
        if (FcPatternGetString(best, FC_FILE, 0, &path) == FcResultMatch && path != nullptr &&
            (!exact || (FcPatternGetString(best, FC_FAMILY, 0, &family) == FcResultMatch && family != nullptr &&
                        FcStrCmpIgnoreCase(family, reinterpret_cast<const FcChar8*>(name)) == 0))) {
          if (FcPatternGetInteger(best, FC_INDEX, 0, &idx) != FcResultMatch) idx = 0;
          // path points into best, so the string is copied before the pattern is destroyed.
          file = reinterpret_cast<const char*>(path);
          index = idx;
          ok = true;
        }
        FcPatternDestroy(best);
      }
      FcPatternDestroy(pattern);
      return ok;
    };
    bool found = false;
    for (const char* const* name = wanted; *name != nullptr && !found; ++name) found = match(*name, true);
    // Here the name is a pattern, not a family to compare, so whatever font comes back is
    // accepted.
    if (!found) found = match(mincho ? "serif:lang=ja" : "sans-serif:lang=ja", false);
    FcConfigDestroy(config);
    return found;
  } catch (...) {
    return false;
  }
}

}  // namespace qel::font
