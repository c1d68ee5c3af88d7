#include <QpcTime.h>
#include <gtest/gtest.h>

namespace {

struct Row {
  ULONGLONG frequency;
  ULONGLONG ticks;
  ULONGLONG hundredNs;
  ULONGLONG ns;
};

const Row kRows[] = {
    // The machine's own counter runs at 10 MHz: ticks are 100 ns units already.
    {10000000, 0, 0, 0},
    {10000000, 123456789, 123456789, 12345678900},
    {3000000, 3000000, 10000000, 1000000000},
    // Rounded down: one tick of a 3 MHz counter is 3.33 units of 100 ns.
    {3000000, 1, 3, 333},
    // Past 2^32 ticks the high half carries its remainder into the low one: t = 2^32 + 5 at 3 MHz is
    // 4294967301 x 10^7 / 3 x 10^6 = 14316557670 (100 ns) and 1431655767000 ns.
    {3000000, (1ull << 32) + 5, 14316557670ull, 1431655767000ull},
    // A year of a 3.2 GHz counter, where ticks x 10^9 would overflow 64 bits: 100915200000000000 ticks
    // are 31536000 s.
    {3200000000ull, 100915200000000000ull, 315360000000000ull, 31536000000000000ull},
};

TEST(QpcTime, ConvertsWithoutOverflow) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(testing::Message() << "f=" << row.frequency << " t=" << row.ticks);
    EXPECT_EQ(QpcTo100ns(row.frequency, row.ticks), row.hundredNs);
    EXPECT_EQ(QpcToNs(row.frequency, row.ticks), row.ns);
  }
}

}  // namespace
