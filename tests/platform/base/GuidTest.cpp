/*
 * Checks the GUID text conversions. FormatGuid writes the braced, uppercase registry form.
 * ParseGuid reads that form back regardless of case, and also reads the wide text from
 * FormatGuidW. Malformed text is refused and the output GUID is left as it was.
 */
#include <guiddef.h>

#include <gtest/gtest.h>

namespace {

DEFINE_GUID(kProduct, 0x6A3F2C81, 0xD4E7, 0x4B19, 0x9C, 0x52, 0x8E, 0x07, 0xF1, 0xA6, 0xB3, 0xD4);

TEST(Guid, RoundTripsTheRegistryForm) {
  EXPECT_EQ(sim::FormatGuid(kProduct), "{6A3F2C81-D4E7-4B19-9C52-8E07F1A6B3D4}");
  GUID parsed{};
  ASSERT_TRUE(sim::ParseGuid("{6a3f2c81-d4e7-4b19-9c52-8e07f1a6b3d4}", parsed));
  EXPECT_EQ(parsed, kProduct);
  ASSERT_TRUE(sim::ParseGuid(sim::FormatGuidW(kProduct).c_str(), parsed));
  EXPECT_EQ(parsed, kProduct);
}

TEST(Guid, RefusesMalformedText) {
  const char* rows[] = {
      "",
      "6A3F2C81-D4E7-4B19-9C52-8E07F1A6B3D4",     // no braces
      "{6A3F2C81-D4E7-4B19-9C52-8E07F1A6B3D}",    // one digit short
      "{6A3F2C81-D4E7-4B19-9C52-8E07F1A6B3D4}x",  // trailing text
      "{6A3F2C81+D4E7-4B19-9C52-8E07F1A6B3D4}",   // wrong separator
      "{6A3F2C8G-D4E7-4B19-9C52-8E07F1A6B3D4}",   // not hex
  };
  for (const char* row : rows) {
    // Seeding the output with kProduct lets the next check show that a refused parse writes
    // nothing into it.
    GUID out = kProduct;
    EXPECT_FALSE(sim::ParseGuid(row, out)) << row;
    EXPECT_EQ(out, kProduct) << row;
  }
}

}  // namespace
