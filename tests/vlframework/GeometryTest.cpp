// Points and rectangles: conversions with their rounding and saturation, pixel normalisation, and the
// set operations with their emptiness rules.
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "Utilities/PointT.h"
#include "Utilities/RectT.h"
#include "Utilities/Rounding.h"

namespace {

using VL::PointT;
using VL::RectT;

// The LONG bounds that out-of-range conversions saturate to.
constexpr LONG kMin = std::numeric_limits<LONG>::min();
constexpr LONG kMax = std::numeric_limits<LONG>::max();

// Halves round away from zero (2.5 to 3, -2.5 to -3, 0.5 to 1). Values beyond LONG saturate, and
// NaN goes to the minimum.
TEST(Geometry, DoubleToIntegerConversions) {
  struct {
    double in;
    LONG out;
  } rows[] = {
      {2.5, 3}, {-2.5, -3}, {2.4999, 2}, {0.5, 1}, {-0.5, -1}, {0.0, 0},
      // Saturation at both ends; NaN takes the minimum.
      {1e10, kMax}, {-1e10, kMin}, {2147483647.0, kMax}, {2147483647.4, kMax},
      {-2147483648.0, kMin}, {-2147483648.4, kMin}, {NAN, kMin},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.in);
    // The point feeds in the value and its negation. The expected y is -in converted through
    // ToIntPoint, so ToLong and ToIntPoint must agree. For NaN the expected y is written as kMin
    // directly.
    EXPECT_EQ((PointT<double>{row.in, -row.in}.ToLong()), (PointT<LONG>{row.out, std::isnan(row.in) ? kMin
                                                                                  : PointT<double>{-row.in, 0}.ToIntPoint().x}));
    EXPECT_EQ((RectT<double>{row.in, 0, row.in, 0}.ToIntRect()), (RectT<LONG>{row.out, 0, row.out, 0}));
  }
  // Each field converts on its own: 0.5 to 1, -0.5 to -1, 1e10 to kMax, and NaN to kMin.
  EXPECT_EQ((RectT<double>{0.5, -0.5, 1e10, NAN}.ToIntRect()), (RectT<LONG>{1, -1, kMax, kMin}));
}

TEST(Geometry, RoundInPlace) {
  PointT<double> p{2.5, -2.5};
  p.Round();
  EXPECT_EQ(p, (PointT<double>{3, -3}));
  // Rounding -0.0 and -0.4 must give +0.0; signbit would catch a negative zero.
  PointT<double> zero{-0.0, -0.4};
  zero.Round();
  EXPECT_FALSE(std::signbit(zero.x));
  EXPECT_FALSE(std::signbit(zero.y));
  // 4503599627370497 is 2^52 + 1, which has no fraction as a double. Round must give it back
  // exactly rather than adding a half and losing the last bit.
  PointT<double> large{1e19, -4503599627370497.0};  // whole numbers stay as they are
  large.Round();
  EXPECT_EQ(large, (PointT<double>{1e19, -4503599627370497.0}));
}

// Finite values are clamped to [-2^52, 2^52] and infinities to the matching bound. NaN goes to
// +2^52, the opposite end from the integer conversion's kMin.
TEST(Geometry, CoordinatesStayWithinTwoTo52AndNaNBecomesItsTop) {
  const double kInf = std::numeric_limits<double>::infinity();
  const struct {
    double value;
    double clamped;
  } rows[] = {
      {12.5, 12.5},   {-1e300, -VL::kTwoTo52}, {1e300, VL::kTwoTo52},       {-kInf, -VL::kTwoTo52},
      {kInf, VL::kTwoTo52}, {std::nan(""), VL::kTwoTo52}, {VL::kTwoTo52 - 1, VL::kTwoTo52 - 1},
  };
  for (const auto& row : rows) EXPECT_EQ(VL::ClampToTwoTo52(row.value), row.clamped) << row.value;
}

TEST(Geometry, IntegerToDoubleAndComponents) {
  EXPECT_EQ((PointT<LONG>{kMin, kMax}.ToDouble()), (PointT<double>{-2147483648.0, 2147483647.0}));
  EXPECT_EQ((RectT<LONG>{1, -2, 3, 4}.ToDouble()), (RectT<double>{1, -2, 3, 4}));
  PointT<double> size{640, 480};
  EXPECT_EQ(size.Component(0), 640);
  EXPECT_EQ(size.Component(1), 480);
  // Any index other than 0 reaches y.
  EXPECT_EQ(size.Component(2), 480);
  // Component returns a reference, so writing through it changes the point.
  size.Component(0) = 1;
  EXPECT_EQ(size.x, 1);
}

// These rows fit this rule: a negative size moves the origin to the opposite edge, then both edges
// are floored, except that a value short of an integer by its last bit snaps to that integer. For
// example, x 10.5 with width -3 spans 7.5 to 10.5, which floors to 7 to 10, giving x 7 and width
// 3.
TEST(Geometry, NormalizeToPixels) {
  struct {
    RectT<double> in, out;
  } rows[] = {
      {{10.5, 20.5, -3.0, 2.0}, {7, 20, 3, 2}},
      // Short of 1 by the last bit: snaps up.
      {{0.9999999999999999, 0, 1, 1}, {1, 0, 1, 1}},
      {{-0.5, -1.0, 1.0, 1.0}, {-1, -1, 1, 1}},
      {{-2.5, 3.25, 0.5, -1.5}, {-3, 1, 1, 2}},
      {{0, 0, 0, 0}, {0, 0, 0, 0}},
  };
  for (const auto& row : rows) {
    RectT<double> r = row.in;
    r.NormalizeToPixels();
    EXPECT_EQ(r, row.out) << row.in.x << " " << row.in.y << " " << row.in.width << " " << row.in.height;
  }
}

TEST(Geometry, IntersectIntegers) {
  struct {
    RectT<LONG> a, b, out;
    bool result;
  } rows[] = {
      {{0, 0, 10, 10}, {10, 0, 5, 5}, {10, 0, 0, 5}, false},  // touching edges: empty, still written
      {{0, 0, 10, 10}, {5, 5, 10, 10}, {5, 5, 5, 5}, true},
      {{0, 0, 10, 10}, {20, 20, 5, 5}, {20, 20, -10, -10}, false},
      {{0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 1, 1}, true},
      // Edges beyond the 32-bit range do not wrap.
      {{kMax - 1, 0, 10, 10}, {0, 0, kMax, 10}, {kMax - 1, 0, 1, 10}, true},
  };
  for (const auto& row : rows) {
    // The 9s show that out is overwritten even when Intersect answers false. The result can have
    // zero or negative size, as in the touching and disjoint rows.
    RectT<LONG> out{9, 9, 9, 9};
    // In the last row a's right edge lies past kMax while b's is kMax. Taking the smaller edge
    // without wrapping gives kMax, so the width is kMax - (kMax - 1) = 1.
    EXPECT_EQ(RectT<LONG>::Intersect(out, row.a, row.b), row.result);
    EXPECT_EQ(out, row.out);
  }
}

TEST(Geometry, IntersectDoublesAndUnionFloats) {
  RectT<double> out;
  EXPECT_TRUE(RectT<double>::Intersect(out, {0, 0, 1, 1}, {0.5, 0.5, 1, 1}));
  EXPECT_EQ(out, (RectT<double>{0.5, 0.5, 0.5, 0.5}));
  EXPECT_FALSE(RectT<double>::Intersect(out, {0, 0, 1, 1}, {1 - 1e-16, 0, 1, 1}));  // width 1.1e-16 <= 2^-52

  RectT<float> u;
  EXPECT_TRUE(RectT<float>::Union(u, {0, 0, 1, 1}, {2, 3, 1, 1}));
  EXPECT_EQ(u, (RectT<float>{0, 0, 3, 4}));
  // Union answers false when neither input has area.
  EXPECT_FALSE(RectT<float>::Union(u, {5, 5, 0, 0}, {5, 5, 0, 0}));  // two empty points at one place
  // The empty rectangle's corner at the origin still stretches the union to (0,0)-(3,3).
  EXPECT_TRUE(RectT<float>::Union(u, {0, 0, 0, 0}, {2, 2, 1, 1}));   // an empty one takes part
  EXPECT_EQ(u, (RectT<float>{0, 0, 3, 3}));
  // A float width of 1e-8 counts as empty, so two such rectangles make no union.
  EXPECT_FALSE(RectT<float>::Union(u, {0, 0, 1e-8f, 1}, {0, 0, 1e-8f, 1}));
}

}  // namespace
