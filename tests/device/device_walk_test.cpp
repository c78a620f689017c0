// The device walk (OpenCL; PoCL on the CPU in CI) against the literal walk,
// with each of the kernel's quotients (integer, FP64, FP32): short and long
// walks, walks across a period of the wheel and across the residue table's
// wrap, bounds up to 2^63 - 1 and about 2^53 (where the double of m starts
// to round), b up to sqrt(m), at random; and each quotient alone against
// the host's division on millions of (m, b), the remainders 0, 1 and b - 1
// among them. A machine without a device fails here: CI must count on one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "device/device_walk.h"
#include "device/opencl_api.h"
#include "device/opencl_runtime.h"
#include "device/device.h"
#include "support/integer_root.h"
#include "walk/pair_walk.h"
#include "wheel/compact_rank.h"
#include "wheel/rough_arithmetic.h"

namespace roughpi {

extern const char* const device_walk_kernel_source;

namespace {

constexpr DeviceQuotient quotients[] = {DeviceQuotient::integer, DeviceQuotient::fp64, DeviceQuotient::fp32};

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

class EachQuotient : public testing::TestWithParam<DeviceQuotient> {};

std::string quotient_test_name(const testing::TestParamInfo<DeviceQuotient>& info) {
  return device_quotient_name(info.param);
}

TEST_P(EachQuotient, SameAsTheLiteralWalk) {
  prepare_walk(WalkMethod::literal);
  DeviceWalker walker(0, GetParam());
  ASSERT_EQ(walker.quotient(), GetParam());
  EXPECT_STREQ(walker.quotient_name(), device_quotient_name(GetParam()));
  struct Walk {
    std::int64_t m, v, s;
  };
  const std::int64_t M = wheel_modulus_value;
  const std::int64_t two53 = std::int64_t{1} << 53;
  std::vector<Walk> walks = {{1000, 23, 31},
                             {1000000, 23, 1000},
                             {two53 - 1, 23, 200000},
                             {two53, 23, 200000},
                             {two53 + 1, 97, 100000},
                             {two53 + 3, largest_rough_at_most(integer_sqrt(two53 + 3) - 50000), integer_sqrt(two53 + 3)},
                             {INT64_MAX, 23, 5000},
                             {INT64_MAX - 1, 23, 5000},
                             {INT64_MAX - 22, 23, 3000},
                             {INT64_MAX, largest_rough_at_most(integer_sqrt(INT64_MAX) - 100000), integer_sqrt(INT64_MAX)},
                             {(2 * M + 7) * (2 * M + 7), largest_rough_at_most(M - 50), M + 5000},
                             {(3 * M) * (3 * M), largest_rough_at_most(3 * M - 1), 3 * M},
                             {std::int64_t{1} << 62, largest_rough_at_most(5 * M - 3000), 5 * M + 3000},
                             {INT64_MAX, largest_rough_at_most(300 * M - 40000), 300 * M + 40000}};
  // m = b q - 1, b q, b q + 1 about 2^53 and 2^63, for a b of the walk (the
  // quotient's estimate is then at its nearest to an integer).
  for (const std::int64_t b : {23, 29, 10007, 1000003, 94906249}) {
    for (const std::int64_t top : {two53, INT64_MAX}) {
      const std::int64_t q = top / b - 1;
      const std::int64_t v = largest_rough_at_most(b - 1);
      for (const std::int64_t d : {-1, 0, 1}) walks.push_back({b * q + d, v, std::min(integer_sqrt(b * q + d), b + 2000)});
    }
  }
  std::mt19937_64 rng(39);
  for (int t = 0; t < 40; ++t) {
    const std::int64_t m = 529 + static_cast<std::int64_t>(rng() % (std::uint64_t{1} << 62));
    const std::int64_t root = integer_sqrt(m);
    const std::int64_t v = largest_rough_at_most(23 + static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(root - 22)));
    walks.push_back({m, v, std::min(root, v + static_cast<std::int64_t>(rng() % 20000))});
  }
  for (int t = 0; t < 20; ++t) {  // m from 2^53 to 2^63 - 1, b from 23
    const std::int64_t m = INT64_MAX - static_cast<std::int64_t>(rng() % (std::uint64_t{INT64_MAX} - (std::uint64_t{1} << 53)));
    walks.push_back({m, 23, 23 + static_cast<std::int64_t>(rng() % 30000)});
  }
  for (const Walk& w : walks) {
    const std::int64_t rank_v = compact_rank(w.v);
    const std::int64_t count = w.s > w.v ? compact_rank(w.s + 1) - rank_v - 1 : 0;
    EXPECT_EQ(walker.walk_sum(w.m, rank_v, count), literal(w.m, w.v, std::max(w.s, w.v)))
        << "m = " << w.m << ", v = " << w.v << ", s = " << w.s;
  }
}

// The kernel's quotients alone (walk_quotients, built as DeviceWalker builds
// walk_chunk_sums) against m / b: a wrong quotient whose R does not change
// leaves a walk's sum as it is, and is caught only here.
std::vector<std::uint64_t> device_quotients(DeviceQuotient quotient, const std::vector<std::uint64_t>& pairs) {
  using namespace cl;
  const Api* api = opencl_api();
  cl_device_id device = opencl_device(0);
  if (api == nullptr || device == nullptr) throw std::runtime_error("no OpenCL device");
  const Api& a = *api;
  cl_int status = CL_SUCCESS;
  auto check = [&status](const char* what) {
    if (status != CL_SUCCESS) throw std::runtime_error(std::string(what) + " failed: " + std::to_string(status));
  };
  cl_context context = a.CreateContext(nullptr, 1, &device, nullptr, nullptr, &status);
  check("CreateContext");
  cl_command_queue queue = a.CreateCommandQueue(context, device, 0, &status);
  check("CreateCommandQueue");
  const char* source = device_walk_kernel_source;
  cl_program program = a.CreateProgramWithSource(context, 1, &source, nullptr, &status);
  check("CreateProgramWithSource");
  const std::string options = device_quotient_options(quotient);
  status = a.BuildProgram(program, 1, &device, options.c_str(), nullptr, nullptr);
  check("BuildProgram");
  cl_kernel kernel = a.CreateKernel(program, "walk_quotients", &status);
  check("CreateKernel");
  const auto n = static_cast<cl_uint>(pairs.size() / 2);
  std::vector<std::uint64_t> out(n);
  cl_mem in_buffer = a.CreateBuffer(context, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, pairs.size() * 8,
                                    const_cast<std::uint64_t*>(pairs.data()), &status);
  check("CreateBuffer");
  cl_mem out_buffer = a.CreateBuffer(context, CL_MEM_WRITE_ONLY, out.size() * 8, nullptr, &status);
  check("CreateBuffer");
  status = a.SetKernelArg(kernel, 0, sizeof in_buffer, &in_buffer);
  check("SetKernelArg");
  status = a.SetKernelArg(kernel, 1, sizeof n, &n);
  check("SetKernelArg");
  status = a.SetKernelArg(kernel, 2, sizeof out_buffer, &out_buffer);
  check("SetKernelArg");
  const std::size_t global = n;
  status = a.EnqueueNDRangeKernel(queue, kernel, 1, nullptr, &global, nullptr, 0, nullptr, nullptr);
  check("EnqueueNDRangeKernel");
  status = a.EnqueueReadBuffer(queue, out_buffer, CL_TRUE, 0, out.size() * 8, out.data(), 0, nullptr, nullptr);
  check("EnqueueReadBuffer");
  a.ReleaseMemObject(out_buffer);
  a.ReleaseMemObject(in_buffer);
  a.ReleaseKernel(kernel);
  a.ReleaseProgram(program);
  a.ReleaseCommandQueue(queue);
  a.ReleaseContext(context);
  return out;
}

TEST_P(EachQuotient, QuotientsAreExact) {
  constexpr std::uint64_t top = std::uint64_t{1} << 63;  // m < top
  const std::uint64_t two53 = std::uint64_t{1} << 53;
  std::vector<std::uint64_t> pairs;
  auto add = [&pairs](std::uint64_t m, std::uint64_t b) {
    if (m < top && b >= 23 && b <= 0xffffffffu && b * b <= m) pairs.insert(pairs.end(), {m, b});
  };
  // Every b to 20000 with m at the ends of the range, about 2^53 and about
  // a multiple of b there: the estimates' largest errors (small b, large m)
  // and their nearest approaches to an integer.
  for (std::uint64_t b = 23; b <= 20000; ++b) {
    for (const std::uint64_t m : {top - 1, top - 2, top - b, two53 - 1, two53, two53 + 1, b * b, b * b + b - 1}) add(m, b);
    for (const std::uint64_t base : {top, two53, std::uint64_t{1} << 40}) {
      const std::uint64_t q = base / b - 1;
      for (const std::uint64_t r : {std::uint64_t{0}, std::uint64_t{1}, b - 1, b - 2}) add(q * b + r, b);
      add(q * b - 1, b);
    }
  }
  // b about sqrt(m), up to the largest (3037000499 for m = 2^63 - 1).
  for (std::uint64_t b = 3037000499; b > 3037000499 - 20000; --b) {
    for (const std::uint64_t m : {b * b, b * b + 1, b * b + b - 1, b * b + b, b * b + 2 * b, top - 1}) add(m, b);
  }
  // At random, m and b of every magnitude (log-uniform), m exact multiples
  // of b, one off them and at random.
  std::mt19937_64 rng(2053);
  while (pairs.size() < 2 * 4000000) {
    const std::uint64_t m_bits = 10 + rng() % 54;  // m < 2^m_bits <= 2^63
    const std::uint64_t m = (rng() >> (64 - m_bits)) | (std::uint64_t{1} << (m_bits - 1));
    const auto root = static_cast<std::uint64_t>(integer_sqrt(static_cast<std::int64_t>(m)));
    const std::uint64_t b_bits = 5 + rng() % 28;
    const std::uint64_t b = std::min(root, 23 + (rng() >> (64 - b_bits)));
    const std::uint64_t q = m / b;
    add(m, b);
    add(q * b, b);
    add(q * b - 1, b);
    add(q * b + b - 1, b);
  }
  const std::vector<std::uint64_t> got = device_quotients(GetParam(), pairs);
  std::int64_t wrong = 0;
  for (std::size_t i = 0; i < got.size(); ++i) {
    const std::uint64_t m = pairs[2 * i], b = pairs[2 * i + 1];
    if (got[i] != m / b && ++wrong <= 10) ADD_FAILURE() << "m = " << m << ", b = " << b << ": " << got[i];
  }
  EXPECT_EQ(wrong, 0) << "of " << got.size();
  EXPECT_GT(got.size(), 4000000u);
}

INSTANTIATE_TEST_SUITE_P(DeviceWalk, EachQuotient, testing::ValuesIn(quotients), quotient_test_name);

TEST(DeviceWalk, AQuotientIsChosenForTheDevice) {
  DeviceWalker walker(0);
  EXPECT_NE(walker.quotient(), DeviceQuotient::automatic);
  std::printf("device %s: %s quotient\n", walker.name().c_str(), walker.quotient_name());
  // fp64 is chosen only where the device has it.
  EXPECT_TRUE(compute_devices().devices[0].fp64 || walker.quotient() != DeviceQuotient::fp64);
}

// Weighted walks gathered over more than two batches (2^24 b each), so that
// batches are summed while others fill; a discarded total is forgotten.
TEST(DeviceWalk, WeightedWalksOverSeveralBatches) {
  prepare_walk(WalkMethod::literal);
  DeviceWalker walker(0);
  std::mt19937_64 rng(3939);
  walker.add_walk(5, 1000000, compact_rank(23), 100);  // discarded below
  walker.discard();
  int128 expected = 0;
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
    expected += int128{weight} * literal(m, v, s);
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
