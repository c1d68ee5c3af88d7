/*
 * Reads and writes golden PNG files through libpng's simplified png_image interface, and compares
 * drawn pixels with them. ReadPng and WritePng each zero a png_image, set its version and use the
 * BGRA format, so file bytes and the 32-bit words compared here follow one fixed layout.
 * MatchesGolden works in one of two modes. When VL_REGENERATE_GOLDEN is set, it writes the drawn
 * pixels as the golden. Otherwise it reads the golden, rejects a size mismatch, counts the words
 * that differ, and on any difference writes the drawn image to the working folder.
 */
#include "GoldenImage.h"

#include <png.h>

#include <cstdlib>
#include <cstring>

namespace vltest {

std::vector<uint32_t> ReadPng(const std::string& path, int& width, int& height) {
  png_image image;
  // libpng's simplified API requires a zeroed png_image with its version set before any call.
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  // On failure this returns an empty vector and leaves width and height untouched. An image with
  // no pixels is also reported as empty.
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  // Set after the header is read, so libpng converts whatever the file holds into BGRA.
  image.format = PNG_FORMAT_BGRA;
  // The product is taken in size_t so that large sizes do not overflow int. A row stride of 0
  // below means the rows are packed.
  std::vector<uint32_t> pixels(size_t(image.width) * image.height);
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
  width = int(image.width);
  height = int(image.height);
  return pixels;
}

bool WritePng(const std::string& path, const std::vector<uint32_t>& pixels, int width, int height) {
  png_image image;
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(width);
  image.height = png_uint_32(height);
  image.format = PNG_FORMAT_BGRA;
  // Stride 0 means packed rows, so pixels must hold width * height words. libpng reports success
  // as nonzero.
  return png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr) != 0;
}

// Any value, even an empty one, switches the tests to writing goldens.
bool RegeneratingGoldens() { return std::getenv("VL_REGENERATE_GOLDEN") != nullptr; }

::testing::AssertionResult MatchesGolden(const std::string& path, const std::vector<uint32_t>& pixels, int width,
                                         int height) {
  if (RegeneratingGoldens()) {
    if (WritePng(path, pixels, width, height)) return ::testing::AssertionSuccess() << "wrote " << path;
    return ::testing::AssertionFailure() << "cannot write " << path;
  }
  int goldenWidth = 0, goldenHeight = 0;
  const std::vector<uint32_t> golden = ReadPng(path, goldenWidth, goldenHeight);
  if (golden.empty()) return ::testing::AssertionFailure() << "cannot read " << path;
  // The loop below indexes golden by pixels' positions, so the sizes must match and pixels must
  // hold width * height words.
  if (goldenWidth != width || goldenHeight != height)
    return ::testing::AssertionFailure() << path << " is " << goldenWidth << "x" << goldenHeight << ", drawn "
                                         << width << "x" << height;
  int differing = 0;
  // Each differing word adds one, and the whole word is compared, alpha included.
  for (size_t i = 0; i < pixels.size(); ++i) differing += pixels[i] != golden[i];
  if (differing == 0) return ::testing::AssertionSuccess();
  // Only '/' is split on. With no '/', npos + 1 wraps to 0 and the whole path is kept.
  const std::string name = path.substr(path.find_last_of('/') + 1);
  // For example, "goldens/button.png" becomes "button.actual.png". A name with no dot simply gets
  // ".actual.png" appended.
  const std::string actual = name.substr(0, name.rfind('.')) + ".actual.png";
  // The write result is not checked; the failure message names the file either way.
  WritePng(actual, pixels, width, height);
  return ::testing::AssertionFailure() << differing << " pixels differ from " << path << "; see " << actual;
}

}  // namespace vltest
