// The operating system's answers (platform.h). Linux and macOS are POSIX;
// Windows is reached through MinGW-w64's C runtime. Nothing here is on a
// counting path: each is asked once per run.
#include "support/platform.h"

#include <thread>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif
#if defined(__linux__)
#include <sched.h>
#endif

namespace roughpi {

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

bool is_terminal(std::FILE* stream) {
#if defined(_WIN32)
  return _isatty(_fileno(stream)) != 0;
#else
  return isatty(fileno(stream)) == 1;
#endif
}

}  // namespace roughpi
