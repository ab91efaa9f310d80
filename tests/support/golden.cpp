/*
 * Compares a frame with a stored PNG, or replaces that PNG when the environment asks for it.
 * Callers try the rewrite first and compare only when it gives false.
 */
#include "support/golden.h"

#include <cstdlib>
#include <cstring>

#include "platform/qel/qel_render.h"
#include "support/picture_files.h"

namespace advtest {

bool GoldenRewrite(const qel::Frame& frame, const std::filesystem::path& golden) {
  const char* update = std::getenv("ADV_UPDATE_GOLDEN");
  if (update == nullptr || std::strcmp(update, "1") != 0) return false;
  std::filesystem::create_directories(golden.parent_path());
  // A failed write also gives false, so the caller goes on to the comparison and does not report a
  // rewrite.
  return qel::WritePng(frame, golden.string());
}

testing::AssertionResult FrameMatchesGolden(const qel::Frame& frame, const std::filesystem::path& golden,
                                            const char* actualName) {
  RgbaImage want;
  if (!ReadPngFile(golden.string(), want)) return testing::AssertionFailure() << "cannot read " << golden;
  // Checked first because a 2x3 and a 3x2 picture have equally many bytes and could match.
  if (want.width != frame.width || want.height != frame.height) {
    return testing::AssertionFailure() << "the frame is " << frame.width << "x" << frame.height << ", " << golden
                                       << " is " << want.width << "x" << want.height;
  }
  int differ = 0;
  // Counts bytes, so one wrong pixel adds up to 4.
  for (std::size_t i = 0; i < frame.rgba.size() && i < want.rgba.size(); ++i) differ += frame.rgba[i] != want.rgba[i];
  if (differ == 0) return testing::AssertionSuccess();
  const std::filesystem::path actual = std::filesystem::current_path() / actualName;
  qel::WritePng(frame, actual.string());
  return testing::AssertionFailure() << differ << " bytes differ from " << golden << "; the frame is in " << actual;
}

}  // namespace advtest
