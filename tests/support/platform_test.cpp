// The operating system's answers: the CPU's name read from /proc/cpuinfo as
// x86 and AArch64 kernels write it (samples below), and on this machine,
// answers that must hang together: the features agree with the walks the
// dispatch finds, the CPU counts are ordered, the clock and the CPU time
// move forward.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "app/app_platform.h"
#include "support/platform.h"
#include "walk/pair_walk.h"

namespace roughpi {
namespace {

struct CpuinfoCase {
  const char* text;
  const char* name;
  const char* vendor;
};

TEST(CpuIdentity, ReadFromCpuinfo) {
  const CpuinfoCase cases[] = {
      // x86: the brand string, as the first processor gives it.
      {"processor\t: 0\nvendor_id\t: GenuineIntel\ncpu family\t: 6\nmodel\t\t: 85\n"
       "model name\t: Intel(R) Xeon(R) Platinum 8259CL CPU @ 2.50GHz\nstepping\t: 7\n\n"
       "processor\t: 1\nvendor_id\t: GenuineIntel\nmodel name\t: something else\n",
       "Intel(R) Xeon(R) Platinum 8259CL CPU @ 2.50GHz", "GenuineIntel"},
      {"processor\t: 0\nvendor_id\t: AuthenticAMD\nmodel name\t: AMD EPYC\n", "AMD EPYC", "AuthenticAMD"},
      // AArch64: no name, only the codes of the ID register.
      {"processor\t: 0\nBogoMIPS\t: 243.75\nFeatures\t: fp asimd evtstrm aes pmull sha1 sha2 crc32\n"
       "CPU implementer\t: 0x41\nCPU architecture: 8\nCPU variant\t: 0x3\nCPU part\t: 0xd0c\n"
       "CPU revision\t: 1\n",
       "Arm Neoverse N1", "Arm"},
      {"CPU implementer\t: 0x41\nCPU part\t: 0xd4f\n", "Arm Neoverse V2", "Arm"},
      {"CPU implementer\t: 0xc0\nCPU part\t: 0xac3\n", "AmpereOne", "Ampere"},
      {"CPU implementer\t: 0x61\nCPU part\t: 0x023\n", "Apple M1 (Firestorm)", "Apple"},
      {"CPU implementer\t: 0x41\nCPU part\t: 0xfff\n", "implementer 0x41 part 0xfff", "Arm"},
      {"CPU implementer\t: 0x99\nCPU part\t: 0x001\n", "implementer 0x99 part 0x1", "implementer 0x99"},
      {"", "", ""},
      {"garbage without colons\n\n", "", ""},
  };
  for (const CpuinfoCase& c : cases) {
    const CpuIdentity id = cpu_identity_from_cpuinfo(c.text);
    EXPECT_EQ(id.name, c.name) << c.text;
    EXPECT_EQ(id.vendor, c.vendor) << c.text;
  }
}

bool has(const std::vector<std::string>& features, const char* name) {
  for (const std::string& feature : features) {
    if (feature == name) return true;
  }
  return false;
}

// What the record says the CPU has must be what the walk dispatch found.
TEST(Platform, FeaturesAgreeWithTheWalks) {
  const std::vector<std::string> features = cpu_features();
#if defined(__x86_64__)
  EXPECT_EQ(has(features, "popcnt"), walk_method_available(WalkMethod::compact));
  EXPECT_EQ(has(features, "avx2") && has(features, "fma") && has(features, "bmi2") && has(features, "popcnt"),
            walk_method_available(WalkMethod::avx2));
  bool avx512 = has(features, "popcnt");
  for (const char* f : {"avx512f", "avx512dq", "avx512vl", "avx512bw", "avx512vbmi", "avx512vpopcntdq"}) {
    avx512 = avx512 && has(features, f);
  }
  EXPECT_EQ(avx512, walk_method_available(WalkMethod::avx512));
#elif defined(__aarch64__)
  EXPECT_TRUE(has(features, "asimd"));
#endif
}

TEST(Platform, MachineAnswersHangTogether) {
  const CpuIdentity cpu = cpu_identity();
  EXPECT_FALSE(cpu.name.empty());
  EXPECT_FALSE(cpu.vendor.empty());
  EXPECT_GE(usable_cpu_count(), 1);
  EXPECT_LE(usable_cpu_count(), logical_cpu_count());
#if defined(__linux__)
  EXPECT_GT(memory_bytes(), std::int64_t{1} << 24);
  EXPECT_EQ(os_identity().name, "Linux");
  double load[3] = {-1, -1, -1};
  ASSERT_TRUE(load_average(load));
  for (double value : load) EXPECT_GE(value, 0.0);
#endif
  EXPECT_FALSE(os_identity().version.empty());
}

TEST(Platform, ClockAndCpuTime) {
  const std::time_t before = std::time(nullptr);
  const std::string stamp = utc_timestamp();
  const std::time_t after = std::time(nullptr);
  std::tm fields = {};
  ASSERT_EQ(stamp.size(), 20u) << stamp;
  ASSERT_NE(strptime(stamp.c_str(), "%Y-%m-%dT%H:%M:%SZ", &fields), nullptr) << stamp;
  const std::time_t read = timegm(&fields);
  EXPECT_GE(read, before);
  EXPECT_LE(read, after);

  // Work that takes some CPU time, which the process time must show well
  // before the wall clock has run 5 s (even on a shared machine).
  const double start = process_cpu_seconds();
  const auto wall_start = std::chrono::steady_clock::now();
  volatile std::uint64_t sink = 0;
  while (process_cpu_seconds() - start < 0.05 &&
         std::chrono::steady_clock::now() - wall_start < std::chrono::seconds(5)) {
    for (int n = 0; n < 100000; ++n) sink = sink + static_cast<std::uint64_t>(n);
  }
  EXPECT_GE(process_cpu_seconds() - start, 0.05);
}

}  // namespace
}  // namespace roughpi
