// The operating system's answers that the counting needs (platform.h): how
// many CPUs the process may use, lasting tables in huge pages, and the
// AArch64 core's identity for the choice of walk. Each is asked once per
// process or per table; nothing here is on a counting path.
#include "support/platform.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#include <sys/mman.h>
#endif
#if defined(__linux__) && defined(__aarch64__)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

namespace roughpi {

std::uint64_t arm_main_id_register() {
#if defined(__linux__) && defined(__aarch64__)
  if ((getauxval(AT_HWCAP) & HWCAP_CPUID) != 0) {
    std::uint64_t midr = 0;
    asm volatile("mrs %0, MIDR_EL1" : "=r"(midr));
    return midr;
  }
  std::ifstream file("/sys/devices/system/cpu/cpu0/regs/identification/midr_el1");
  std::string text;
  if (file >> text) return std::strtoull(text.c_str(), nullptr, 16);
#endif
  return 0;
}

std::int64_t usable_cpu_count() {
  std::int64_t cpus = 0;
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) cpus = CPU_COUNT(&set);
#endif
  if (cpus <= 0) cpus = std::thread::hardware_concurrency();
  return cpus > 0 ? cpus : 1;
}

void* allocate_lasting_table(std::size_t bytes) {
#if defined(__linux__)
  // A mapping one huge page longer than needed, so that an aligned stretch of
  // whole huge pages fits in it; the ends outside that stretch are returned.
  constexpr std::size_t huge_page = std::size_t{1} << 21;
  const std::size_t length = (bytes + huge_page - 1) / huge_page * huge_page;
  void* mapped = mmap(nullptr, length + huge_page, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned = (start + huge_page - 1) / huge_page * huge_page;
  if (aligned > start) munmap(mapped, aligned - start);
  munmap(reinterpret_cast<void*>(aligned + length), start + huge_page - aligned);  // > 0 bytes
  void* table = reinterpret_cast<void*>(aligned);
  // Both are requests: without them (older kernels, huge pages off) the
  // memory is the same, only slower to fault in.
  madvise(table, length, MADV_HUGEPAGE);
#if defined(MADV_POPULATE_WRITE)
  madvise(table, length, MADV_POPULATE_WRITE);
#endif
  return table;
#else
  return std::malloc(bytes);
#endif
}

}  // namespace roughpi
