// The operating system's answers that the counting needs (platform.h): how
// many CPUs the process may use, lasting tables in huge pages, the AArch64
// core's identity for the choice of walk, and libraries opened at run time. Each is asked once per
// process or per table; nothing here is on a counting path.
#include "support/platform.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif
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

void* open_shared_library(const char* name, std::string& problem) {
#if defined(_WIN32)
  HMODULE library = LoadLibraryA(name);
  if (library == nullptr) problem = "error " + std::to_string(GetLastError());
  return reinterpret_cast<void*>(library);
#else
  void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = dlerror();
    problem = why != nullptr ? why : "not found";
  }
  return library;
#endif
}

void* shared_library_function(void* library, const char* name) {
#if defined(_WIN32)
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
#else
  return dlsym(library, name);
#endif
}

const char* opencl_library_name() {
#if defined(_WIN32)
  return "OpenCL.dll";
#elif defined(__APPLE__)
  return "/System/Library/Frameworks/OpenCL.framework/OpenCL";
#else
  return "libOpenCL.so.1";
#endif
}

}  // namespace roughpi
