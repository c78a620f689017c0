// Questions that only the operating system can answer. Each is one small
// function with one #if per operating system (platform.cpp), so that porting
// roughpi to another system means reading this one file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace roughpi {

// The CPUs this process may run on: the affinity mask on Linux (taskset and
// container limits shrink it), the hardware's logical CPUs elsewhere. At least 1.
std::int64_t usable_cpu_count();

// Whether `stream` is a terminal, where a progress line may be redrawn in place.
bool is_terminal(std::FILE* stream);

// `bytes` of writable memory, aligned as malloc's, for tables kept until the
// process ends (never freed); null if refused. On Linux in 2 MB pages where
// the kernel offers them, and faulted in by one call: page faults, not the
// filling, dominate a fresh table's cost (about 10 us per 4 KB page on a
// virtual machine). Elsewhere from malloc.
void* allocate_lasting_table(std::size_t bytes);

}  // namespace roughpi
