// The noise table: the fixed generator's first values, the entry range, and refilling.
#include "dsp/noise_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>

namespace pellowin {
namespace {

TEST(NoiseTable, FirstEntriesComeFromTheFixedGenerator) {
  fill_noise_table();
  // The generator's first outputs are 41, 18467, 6334, 26500, 19169, 15724, ...; entry = r % 32767 * 2 - 32768.
  const std::int32_t expected[] = {-32686, 4166, -20100, 20232, 5570, -1320, -9812, 25948, 21156, 16160};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(noise_table.entry[i], expected[i]) << "entry " << i;
}

TEST(NoiseTable, EveryEntryIsEvenAndInRange) {
  fill_noise_table();
  std::set<std::int32_t> distinct;
  for (std::int32_t e : noise_table.entry) {
    ASSERT_EQ(e % 2, 0);
    ASSERT_GE(e, -32768);
    ASSERT_LE(e, 32764);
    distinct.insert(e);
  }
  // 65536 draws of a 15-bit value cover most of the 32767 possible entries.
  EXPECT_GT(distinct.size(), 25000u);
}

TEST(NoiseTable, FillingAgainKeepsTheSameEntries) {
  fill_noise_table();
  auto copy = std::make_unique<NoiseTable>(noise_table);
  fill_noise_table();
  EXPECT_EQ(std::memcmp(copy.get(), &noise_table, sizeof(NoiseTable)), 0);
}

}  // namespace
}  // namespace pellowin
