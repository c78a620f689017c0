// The device walk (OpenCL; PoCL on the CPU in CI) against the literal walk:
// short and long walks, walks across a period of the wheel and across the
// residue table's wrap, bounds up to 2^63 - 1 and near 2^53, at random. A
// machine without a device fails here: CI must count on one.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "device/device_walk.h"
#include "roughpi/device.hpp"
#include "tuples/integer_root.h"
#include "tuples/walk/pair_walk.h"
#include "wheel/compact_rank.h"
#include "wheel/rough_arithmetic.h"

namespace roughpi {
namespace {

std::int64_t literal(std::int64_t m, std::int64_t v, std::int64_t s) { return pair_walk_sum_literal(m, v, s); }

TEST(DeviceWalk, ADeviceIsFound) {
  const DeviceList& list = compute_devices();
  ASSERT_FALSE(list.devices.empty()) << list.problem;
  for (const ComputeDevice& d : list.devices) {
    std::printf("%s\n", device_line(d).c_str());
    EXPECT_GT(d.compute_units, 0);
    EXPECT_GT(d.memory_bytes, 0);
  }
}

TEST(DeviceWalk, SameAsTheLiteralWalk) {
  prepare_walk(WalkMethod::literal);
  DeviceWalker walker(0);
  struct Walk {
    std::int64_t m, v, s;
  };
  const std::int64_t M = wheel_modulus_value;
  std::vector<Walk> walks = {{1000, 23, 31},
                             {1000000, 23, 1000},
                             {(std::int64_t{1} << 53) - 1, 23, 200000},
                             {(std::int64_t{1} << 53) + 1, 97, 100000},
                             {INT64_MAX, 23, 5000},
                             {INT64_MAX, largest_rough_at_most(integer_sqrt(INT64_MAX) - 100000), integer_sqrt(INT64_MAX)},
                             {(2 * M + 7) * (2 * M + 7), largest_rough_at_most(M - 50), M + 5000},
                             {(3 * M) * (3 * M), largest_rough_at_most(3 * M - 1), 3 * M}};
  std::mt19937_64 rng(39);
  for (int t = 0; t < 40; ++t) {
    const std::int64_t m = 529 + static_cast<std::int64_t>(rng() % (std::uint64_t{1} << 62));
    const std::int64_t root = integer_sqrt(m);
    const std::int64_t v = largest_rough_at_most(23 + static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(root - 22)));
    walks.push_back({m, v, std::min(root, v + static_cast<std::int64_t>(rng() % 20000))});
  }
  for (const Walk& w : walks) {
    const std::int64_t rank_v = compact_rank(w.v);
    const std::int64_t count = w.s > w.v ? compact_rank(w.s + 1) - rank_v - 1 : 0;
    EXPECT_EQ(walker.walk_sum(w.m, rank_v, count), literal(w.m, w.v, std::max(w.s, w.v)))
        << "m = " << w.m << ", v = " << w.v << ", s = " << w.s;
  }
}

// Weighted walks gathered over more than two batches (2^24 b each), so that
// batches are summed while others fill; a discarded total is forgotten.
TEST(DeviceWalk, WeightedWalksOverSeveralBatches) {
  prepare_walk(WalkMethod::literal);
  DeviceWalker walker(0);
  std::mt19937_64 rng(3939);
  walker.add_walk(5, 1000000, compact_rank(23), 100);  // discarded below
  walker.discard();
  wide_int expected = 0;
  std::int64_t walked = 0;
  while (walked < 40000000) {
    const bool long_walk = rng() % 50 == 0;
    const std::int64_t m = (std::int64_t{1} << 40) + static_cast<std::int64_t>(rng() % (std::uint64_t{1} << 62));
    const std::int64_t root = integer_sqrt(m);
    const std::int64_t v = largest_rough_at_most(23 + static_cast<std::int64_t>(rng() % 1000000));
    const std::int64_t s = std::min(root, v + (long_walk ? 30000000 : static_cast<std::int64_t>(rng() % 4000)));
    const std::int64_t weight = 1 + static_cast<std::int64_t>(rng() % 720);
    const std::int64_t rank_v = compact_rank(v);
    const std::int64_t count = compact_rank(s + 1) - rank_v - 1;
    walker.add_walk(weight, m, rank_v, count);
    expected += wide_int{weight} * literal(m, v, s);
    walked += count;
  }
  EXPECT_TRUE(walker.take_total() == expected);
  EXPECT_TRUE(walker.take_total() == 0) << "a taken total starts again at 0";
}

TEST(DeviceWalk, NoSuchDeviceIsOneLine) {
  try {
    DeviceWalker walker(1000);
    ADD_FAILURE() << "device 1000 opened";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()).rfind("no compute device 1000 (", 0), 0u) << e.what();
  }
}

}  // namespace
}  // namespace roughpi
