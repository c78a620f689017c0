// The public API as a user's program sees it: only include/ on the path,
// linked with the shared library. pi(x) against libprimecount, D_k(y) past
// 2^63, past 2^64 and near 10^22 against the independent ordered recursion
// (tests/tuples/ordered_tuple_count.h), the errors and their messages,
// counts on several threads at once from the first call on, and the ways to
// follow and stop a count.
#include <gtest/gtest.h>
#include <primecount.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "roughpi.h"
#include "roughpi.hpp"
#include "tuples/ordered_tuple_count.h"

namespace {

using roughpi::int128;

roughpi_int128 to_c(int128 x) {
  const auto u = static_cast<unsigned __int128>(x);
  return {static_cast<std::uint64_t>(u), static_cast<std::int64_t>(static_cast<std::uint64_t>(u >> 64))};
}

int128 from_c(roughpi_int128 x) {
  return static_cast<int128>((static_cast<unsigned __int128>(static_cast<std::uint64_t>(x.hi)) << 64) | x.lo);
}

int128 power_of_ten(int e) {
  int128 p = 1;
  for (int i = 0; i < e; ++i) p *= 10;
  return p;
}

// First in the file: the tables are built by whichever call comes first,
// here four at once.
TEST(RoughpiApi, ConcurrentCallsFromTheFirstOnAreExact) {
  const std::int64_t xs[] = {1000000000, 12345678901, 98765432109, 100000000000};
  std::vector<std::int64_t> got(std::size(xs), 0);
  std::vector<std::thread> callers;
  for (std::size_t i = 0; i < std::size(xs); ++i) {
    callers.emplace_back([&, i] { got[i] = i % 2 == 0 ? roughpi_pi(xs[i]) : static_cast<std::int64_t>(roughpi::pi(xs[i])); });
  }
  for (std::thread& caller : callers) caller.join();
  for (std::size_t i = 0; i < std::size(xs); ++i) EXPECT_EQ(got[i], primecount_pi(xs[i])) << "x = " << xs[i];
}

TEST(RoughpiApi, PrimeCountsThroughEveryEntry) {
  std::vector<std::int64_t> xs = {0, 1, 2, 22, 23, 24, 529, 1000};
  for (int e = 4; e <= 13; ++e) xs.push_back(static_cast<std::int64_t>(power_of_ten(e)));
  for (const std::int64_t x : xs) {
    const std::int64_t expected = primecount_pi(x);
    EXPECT_EQ(roughpi_pi(x), expected) << "x = " << x;
    EXPECT_EQ(from_c(roughpi_pi_128(to_c(x))), expected) << "x = " << x;
    EXPECT_EQ(roughpi::pi(x), expected) << "x = " << x;
  }
  roughpi::CountOptions one;
  one.threads = 1;
  EXPECT_EQ(roughpi::pi(power_of_ten(12), one), 37607912018);
  // pi(10^22), from the published table: the top of the range (minutes on
  // two CPUs is too long for the suite, so only its plan's first steps are
  // reached: a stop request ends it, see below).
}

TEST(RoughpiApi, TupleCountsPastTwoTo63AgainstTheRecursion) {
  struct Case {
    int128 y;
    int k;
  };
  const int128 two63 = int128{1} << 63, two64 = int128{1} << 64;
  const Case cases[] = {{1000000, 2},          {1000000000, 3},        {two63 + 12345, 13},
                        {two64 + 1, 13},       {two64 * 3, 13},        {power_of_ten(22) - 1, 15},
                        {power_of_ten(22), 16}, {power_of_ten(22), 17}};
  for (const Case& c : cases) {
    const int128 expected = roughpi::oracle::tuples(c.y, c.k);
    EXPECT_EQ(roughpi::tuple_count(c.y, c.k), expected) << "k = " << c.k;
    EXPECT_EQ(from_c(roughpi_tuple_count_128(to_c(c.y), c.k)), expected) << "k = " << c.k;
  }
  EXPECT_EQ(roughpi_tuple_count(1000000, 2), static_cast<std::int64_t>(roughpi::oracle::tuples(1000000, 2)));
  // D_1 .. up to the last that is not 0, each as counted alone.
  const int128 y = power_of_ten(12);
  const std::vector<int128> all = roughpi::tuple_counts(y);
  ASSERT_EQ(all.size(), 8u);  // 23^8 < 10^12 < 23^9
  for (int k = 1; k <= 8; ++k) EXPECT_EQ(all[k - 1], roughpi::tuple_count(y, k)) << "k = " << k;
  EXPECT_EQ(all[1], roughpi::oracle::tuples(y, 2));
  EXPECT_EQ(all[7], roughpi::oracle::tuples(y, 8));
  EXPECT_TRUE(roughpi::tuple_counts(22).empty());
}

TEST(RoughpiApi, BadInputIsRefusedWithTheProgramsMessage) {
  const roughpi_int128 failed = {UINT64_MAX, -1};
  struct Case {
    int128 x;
    int k;  // 0: a prime count
    const char* message;
  };
  const Case cases[] = {
      {-1, 0, "'-1' is negative"},
      {power_of_ten(22) + 1, 0, "'10000000000000000000001' is larger than 10^22"},
      {int128{1} << 100, 0, "'1267650600228229401496703205376' is larger than 10^22"},
      {100, -1, "tuple length '-1' is less than 1"},
      {100, -2147483647 - 1, "tuple length '-2147483648' is less than 1"},
      {power_of_ten(22) + 1, 3, "'10000000000000000000001' is larger than 10^22"},
  };
  for (const Case& c : cases) {
    const roughpi_int128 got = c.k == 0 ? roughpi_pi_128(to_c(c.x)) : roughpi_tuple_count_128(to_c(c.x), c.k);
    EXPECT_EQ(got.lo, failed.lo);
    EXPECT_EQ(got.hi, failed.hi);
    EXPECT_STREQ(roughpi_last_error(), c.message);
    try {
      if (c.k == 0) {
        (void)roughpi::pi(c.x);
      } else {
        (void)roughpi::tuple_count(c.x, c.k);
      }
      ADD_FAILURE() << "no error for " << c.message;
    } catch (const roughpi::error& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  EXPECT_EQ(roughpi_pi(-5), -1);
  EXPECT_STREQ(roughpi_last_error(), "'-5' is negative");
  EXPECT_EQ(roughpi_tuple_count(100, 0), -1);
  EXPECT_STREQ(roughpi_last_error(), "tuple length '0' is less than 1");
  // A 64-bit call whose count does not fit says so.
  EXPECT_EQ(roughpi_tuple_count(INT64_MAX, 2), -1);
  EXPECT_NE(std::string(roughpi_last_error()).find("does not fit 64 bits"), std::string::npos);
  // A NULL stop flag is refused, not written; a call that succeeds leaves
  // the message, the next failure replaces it.
  EXPECT_EQ(roughpi_request_stop(nullptr), -1);
  EXPECT_STREQ(roughpi_last_error(), "the stop flag is NULL");
  int flag = 0;
  EXPECT_EQ(roughpi_request_stop(&flag), 0);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(roughpi_pi(1000), 168);
  EXPECT_STREQ(roughpi_last_error(), "the stop flag is NULL");
  EXPECT_EQ(roughpi_pi(-5), -1);
  EXPECT_STREQ(roughpi_last_error(), "'-5' is negative");
  // The message is the calling thread's own.
  std::string other;
  std::thread([&] { other = roughpi_last_error(); }).join();
  EXPECT_EQ(other, "");
}

TEST(RoughpiApi, ThreadsDefaultAndSetting) {
  const int cpus = roughpi_get_threads();
  EXPECT_GE(cpus, 1);
  EXPECT_LE(cpus, 1024);
  ASSERT_EQ(roughpi_set_threads(3), 0);
  EXPECT_EQ(roughpi_get_threads(), 3);
  EXPECT_EQ(roughpi_pi(1000000000), 50847534);
  // In order: each refused value leaves the last accepted one.
  struct Case {
    int threads;
    int status;
    int after;  // roughpi_get_threads() then; 0: the CPUs
  };
  const Case cases[] = {{2000, -1, 3},    {-1, -1, 3},          {1025, -1, 3},     {1000000, -1, 3},
                        {INT32_MIN, -1, 3}, {INT32_MAX, -1, 3}, {1024, 0, 1024},   {-1, -1, 1024},
                        {1, 0, 1},        {0, 0, 0},            {1025, -1, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(roughpi_set_threads(c.threads), c.status) << "threads = " << c.threads;
    EXPECT_EQ(roughpi_get_threads(), c.after != 0 ? c.after : cpus) << "threads = " << c.threads;
    if (c.status != 0) {
      const std::string message =
          "threads must be 1..1024 (or 0 for the default), not " + std::to_string(c.threads);
      EXPECT_EQ(roughpi_last_error(), message);
      try {
        roughpi::set_threads(c.threads);
        ADD_FAILURE() << "no error for threads = " << c.threads;
      } catch (const roughpi::error& e) {
        EXPECT_EQ(e.what(), message);
      }
    }
  }
  EXPECT_EQ(roughpi_get_threads(), cpus);
  EXPECT_STREQ(roughpi_version(), roughpi::version());
}

// Progress: called with a share that never falls, ending at 1.0.
TEST(RoughpiApi, ProgressIsMonotoneAndEndsAtOne) {
  std::vector<double> shares;
  roughpi::CountOptions options;
  options.threads = 2;
  options.progress = [&](double share) { shares.push_back(share); };
  EXPECT_EQ(roughpi::pi(power_of_ten(13), options), 346065536839);
  ASSERT_FALSE(shares.empty());
  for (std::size_t i = 1; i < shares.size(); ++i) EXPECT_GE(shares[i], shares[i - 1]);
  EXPECT_EQ(shares.back(), 1.0);
  EXPECT_GE(shares.front(), 0.0);
}

struct Stopper {
  int calls = 0;
  int stop_after = 0;
};

int stop_on_call(double, void* context) {
  auto& s = *static_cast<Stopper*>(context);
  return ++s.calls >= s.stop_after ? 1 : 0;
}

// A count far too long to finish is stopped three ways: by the progress
// callback (C: nonzero; C++: an exception), and by a flag set from another
// thread; the next count is exact.
TEST(RoughpiApi, StopRequestsEndALongCount) {
  const int128 x = power_of_ten(20);
  Stopper stopper{0, 3};
  roughpi_options c_options{};
  c_options.progress = stop_on_call;
  c_options.context = &stopper;
  const roughpi_int128 stopped = roughpi_pi_with(to_c(x), &c_options);
  EXPECT_EQ(from_c(stopped), -1);
  EXPECT_STREQ(roughpi_last_error(), "interrupted");
  EXPECT_EQ(stopper.calls, 3);

  struct Halt {};
  roughpi::CountOptions options;
  int calls = 0;
  options.progress = [&](double) {
    if (++calls == 2) throw Halt{};
  };
  EXPECT_THROW((void)roughpi::tuple_count(power_of_ten(21), 4, options), Halt);

  int flag = 0;
  roughpi_options flagged{};
  flagged.stop = &flag;
  std::thread stopper_thread([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    roughpi_request_stop(&flag);
  });
  const roughpi_int128 flag_stopped = roughpi_tuple_count_with(to_c(power_of_ten(22)), 3, &flagged);
  stopper_thread.join();
  EXPECT_EQ(from_c(flag_stopped), -1);
  EXPECT_STREQ(roughpi_last_error(), "interrupted");

  std::atomic<bool> stop{true};
  roughpi::CountOptions at_once;
  at_once.stop = &stop;
  EXPECT_THROW((void)roughpi::pi(x, at_once), roughpi::interrupted);

  EXPECT_EQ(roughpi_pi(power_of_ten(11)), 4118054813);
}

// A stop flag already set when the call comes stops every count, however
// small, the ones with nothing to count too, in C and in C++ alike; the
// same flag left clear changes nothing.
TEST(RoughpiApi, AStopSetBeforeTheCallStopsEveryCount) {
  struct Case {
    int128 y;
    int k;  // 0: pi(y); -1: tuple_counts(y), C++ only
    std::vector<int128> expected;
  };
  const Case cases[] = {
      {0, 0, {0}},
      {1000, 0, {168}},
      {1000000, 0, {78498}},
      {10, 2, {0}},  // 23^2 > 10
      {1000000, 2, {roughpi::oracle::tuples(1000000, 2)}},
      {22, -1, {}},
      {1000000, -1, {171020, 228269, 65501, 571}},
  };
  for (const bool set : {true, false}) {
    for (const Case& c : cases) {
      std::atomic<bool> stop{set};
      roughpi::CountOptions options;
      options.stop = &stop;
      const auto count = [&] {
        if (c.k == 0) return std::vector<int128>{roughpi::pi(c.y, options)};
        if (c.k > 0) return std::vector<int128>{roughpi::tuple_count(c.y, c.k, options)};
        return roughpi::tuple_counts(c.y, options);
      };
      if (set) {
        EXPECT_THROW((void)count(), roughpi::interrupted) << "y = " << static_cast<long long>(c.y) << ", k = " << c.k;
      } else {
        EXPECT_EQ(count(), c.expected) << "y = " << static_cast<long long>(c.y) << ", k = " << c.k;
      }
      if (c.k < 0) continue;
      int flag = set ? 1 : 0;
      roughpi_options c_options{};
      c_options.stop = &flag;
      const roughpi_int128 got = c.k == 0 ? roughpi_pi_with(to_c(c.y), &c_options)
                                          : roughpi_tuple_count_with(to_c(c.y), c.k, &c_options);
      EXPECT_EQ(from_c(got), set ? -1 : c.expected.front()) << "y = " << static_cast<long long>(c.y) << ", k = " << c.k;
      if (set) {
        EXPECT_STREQ(roughpi_last_error(), "interrupted");
      }
    }
  }
}

struct EndStopper {
  std::vector<double> shares;
  int flag = 0;
  bool by_flag = false;
};

// Asks to stop at the final call, with 1 (nonzero, or the flag).
int stop_at_one(double share, void* context) {
  auto& s = *static_cast<EndStopper*>(context);
  s.shares.push_back(share);
  if (share < 1.0) return 0;
  if (!s.by_flag) return 1;
  roughpi_request_stop(&s.flag);
  return 0;
}

// A stop asked for by the final progress call, when the count has
// finished, comes too late: the count is returned (counts small enough to
// end before the first call of the watch, so that 1 is the final call's).
// In C++ that is roughpi::interrupted; any other exception is thrown on.
TEST(RoughpiApi, AStopAtTheFinalProgressKeepsTheCount) {
  const int128 d2 = roughpi::oracle::tuples(10000, 2);
  for (const bool by_flag : {false, true}) {
    EndStopper pi_stopper, d2_stopper;
    pi_stopper.by_flag = d2_stopper.by_flag = by_flag;
    roughpi_options pi_options{}, d2_options{};
    pi_options.progress = d2_options.progress = stop_at_one;
    pi_options.context = &pi_stopper;
    d2_options.context = &d2_stopper;
    pi_options.stop = &pi_stopper.flag;
    d2_options.stop = &d2_stopper.flag;
    EXPECT_EQ(from_c(roughpi_pi_with(to_c(1000), &pi_options)), 168) << "by flag: " << by_flag;
    EXPECT_EQ(from_c(roughpi_tuple_count_with(to_c(10000), 2, &d2_options)), d2) << "by flag: " << by_flag;
    for (const EndStopper* s : {&pi_stopper, &d2_stopper}) {
      ASSERT_FALSE(s->shares.empty());
      EXPECT_EQ(s->shares.back(), 1.0);
      EXPECT_EQ(s->flag, by_flag ? 1 : 0);
    }
  }

  roughpi::CountOptions options;
  options.progress = [](double share) {
    if (share >= 1.0) throw roughpi::interrupted();
  };
  EXPECT_EQ(roughpi::pi(1000, options), 168);
  EXPECT_EQ(roughpi::tuple_count(10000, 2, options), d2);
  EXPECT_EQ(roughpi::tuple_counts(1000000, options), (std::vector<int128>{171020, 228269, 65501, 571}));
  struct Halt {};
  options.progress = [](double share) {
    if (share >= 1.0) throw Halt{};
  };
  EXPECT_THROW((void)roughpi::pi(1000, options), Halt);
}

}  // namespace
