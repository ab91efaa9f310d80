// Golden pictures: a composed frame compared byte for byte with a PNG kept in
// the tree.  ADV_UPDATE_GOLDEN=1 rewrites the PNG instead.
//
//   if (advtest::GoldenRewrite(frame, kGolden)) GTEST_SKIP() << "rewritten: " << kGolden;
//   EXPECT_TRUE(advtest::FrameMatchesGolden(frame, kGolden, "scene_actual.png"));
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/backend/backend.h"

namespace advtest {

// With ADV_UPDATE_GOLDEN=1: writes the frame as the golden and gives true.
bool GoldenRewrite(const qel::Frame& frame, const std::filesystem::path& golden);
// Whether the frame equals the golden exactly; on a difference the frame is
// written as actualName in the working folder and the failure says where.
testing::AssertionResult FrameMatchesGolden(const qel::Frame& frame, const std::filesystem::path& golden,
                                            const char* actualName);

}  // namespace advtest
