// DeviceWalker on a device made to fail: the OpenCL loader is the fault shim
// (opencl_fault_shim.cpp), named by ROUGHPI_OPENCL_LIBRARY before the first
// OpenCL use; ctest gives each fault its own process and environment (one
// suite per fault kind, ROUGHPI_TEST_CL_FAIL and _AFTER). Every failure must
// be a device_failure whose one-line message names the device and the
// problem, and no total may come after a lost device; the totals before it
// are checked against the literal walk.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>

#include "device/device_walk.h"
#include "device/opencl_fault_shim.h"
#include "device/device.h"
#include "support/integer_root.h"
#include "walk/pair_walk.h"
#include "wheel/compact_rank.h"
#include "wheel/rough_arithmetic.h"

namespace roughpi {
namespace {

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// What f threw as a device_failure; a failure of the test if it threw nothing.
std::string failure_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const device_failure& e) {
    return e.what();
  }
  ADD_FAILURE() << "no device_failure";
  return "";
}

class DeviceFault : public ::testing::Test {
 protected:
  explicit DeviceFault(const char* fault) : fault_(fault) {}

  static void SetUpTestSuite() { setenv("ROUGHPI_OPENCL_LIBRARY", ROUGHPI_FAULT_SHIM, 1); }

  void SetUp() override {
    const std::string fault = env(ROUGHPI_TEST_CL_FAIL_VARIABLE);
    ASSERT_TRUE(fault == fault_ || (fault_ == "run" && fault == "lost"))
        << ROUGHPI_TEST_CL_FAIL_VARIABLE "='" << fault << "': this suite runs in its own ctest entry";
    const DeviceList& list = compute_devices();
    ASSERT_FALSE(list.devices.empty()) << list.problem;
    device_ = "device 0 (" + list.devices[0].name + "): ";
  }

  // The message names the device first, then the problem, on one line.
  void expect_failure(const std::string& what, const std::string& problem) const {
    EXPECT_EQ(what.rfind(device_, 0), 0u) << what;
    EXPECT_NE(what.find(problem), std::string::npos) << what;
    EXPECT_EQ(what.find('\n'), std::string::npos) << what;
  }

  std::string fault_, device_;
};

class DeviceFaultBuild : public DeviceFault {
 protected:
  DeviceFaultBuild() : DeviceFault("build") {}
};

TEST_F(DeviceFaultBuild, NamesTheDeviceAndGivesTheLog) {
  const std::string what = failure_of([] { DeviceWalker walker(0); });
  expect_failure(what, ROUGHPI_TEST_CL_FAKE_LOG_LINE_1 " " ROUGHPI_TEST_CL_FAKE_LOG_LINE_2);
  EXPECT_NE(what.find("OpenCL error -11"), std::string::npos) << what;
}

// AFTER = 0: the first buffer (the rank words) is refused; AFTER = 3: a
// batch's, once the tables are on the device.
class DeviceFaultBuffer : public DeviceFault {
 protected:
  DeviceFaultBuffer() : DeviceFault("buffer") {}
};

TEST_F(DeviceFaultBuffer, NamesTheDevice) {
  const std::string what = failure_of([] { DeviceWalker walker(0); });
  expect_failure(what, "OpenCL error -4");
}

// A round of walks far below a batch: its take_total hands one batch over
// and waits for it, two counted calls. So with AFTER = N the first N / 2
// rounds are exact and the next one's take_total meets the fault (at the
// launch for even N, at the wait for odd N).
class DeviceFaultRun : public DeviceFault {
 protected:
  DeviceFaultRun() : DeviceFault("run") {}

  int128 add_round(DeviceWalker& walker) {
    int128 expected = 0;
    for (int i = 0; i < 2000; ++i) {
      const std::int64_t m = (std::int64_t{1} << 40) + static_cast<std::int64_t>(rng_() % (std::uint64_t{1} << 62));
      const std::int64_t v = largest_rough_at_most(23 + static_cast<std::int64_t>(rng_() % 1000000));
      const std::int64_t s = std::min(integer_sqrt(m), v + 1 + static_cast<std::int64_t>(rng_() % 300));
      const std::int64_t weight = 1 + static_cast<std::int64_t>(rng_() % 720);
      const std::int64_t rank_v = compact_rank(v);
      walker.add_walk(weight, m, rank_v, compact_rank(s + 1) - rank_v - 1);
      expected += int128{weight} * pair_walk_sum_literal(m, v, s);
    }
    return expected;
  }

  std::mt19937_64 rng_{2024};
};

TEST_F(DeviceFaultRun, ExactUntilTheFaultThenNoTotal) {
  const std::string after_text = env(ROUGHPI_TEST_CL_FAIL_AFTER_VARIABLE);
  const long long after = after_text.empty() ? 0 : std::atoll(after_text.c_str());
  const std::string code = env(ROUGHPI_TEST_CL_FAIL_VARIABLE) == "lost" ? "OpenCL error -2" : "OpenCL error -5";
  prepare_walk(WalkMethod::literal);
  DeviceWalker walker(0);
  for (long long round = 0; round < after / 2; ++round) {
    const int128 expected = add_round(walker);
    EXPECT_TRUE(walker.take_total() == expected) << "round " << round << ", before the fault";
  }
  add_round(walker);
  expect_failure(failure_of([&] { walker.take_total(); }), code);

  // The device stays lost: asked again, after a discard, with walks over
  // several batches (the fault now met while they are added), one walk.
  expect_failure(failure_of([&] { walker.take_total(); }), code);
  walker.discard();
  expect_failure(failure_of([&] {
                   for (int i = 0; i < 3 << 17; ++i) walker.add_walk(1, INT64_MAX, compact_rank(23), 64);
                   walker.take_total();
                 }),
                 code);
  expect_failure(failure_of([&] { walker.walk_sum(1000000, compact_rank(23), 100); }), code);
}

}  // namespace
}  // namespace roughpi
