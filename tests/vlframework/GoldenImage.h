// Golden images of the pixel tests: PNG files in the repository, read as straight 0xAARRGGBB words and
// compared pixel for pixel with what a renderer drew. With VL_REGENERATE_GOLDEN set the tests write them
// instead (scripts/regenerate-goldens); every written PNG is looked at before it is committed.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vltest {

// Reads a PNG file into straight ARGB words (empty when it cannot be read) and writes one.
std::vector<uint32_t> ReadPng(const std::string& path, int& width, int& height);
bool WritePng(const std::string& path, const std::vector<uint32_t>& pixels, int width, int height);

// True while the goldens are being regenerated.
bool RegeneratingGoldens();
// The pixels against the golden PNG at path: success when every pixel agrees. While regenerating, the
// golden is written instead (a failure only when it cannot be). A mismatch leaves the drawn image in the
// working folder as <golden's name>.actual.png.
::testing::AssertionResult MatchesGolden(const std::string& path, const std::vector<uint32_t>& pixels, int width,
                                         int height);

}  // namespace vltest
