// The questions of the operating system that the counting needs, each one
// small function with one #if per operating system (platform.cpp): the CPUs
// the process may use, memory for lasting tables, and on AArch64 the core's
// identity. The program's own questions (the machine's name for a record,
// terminals, signals) are the program's (app/app_platform.h). An answer the
// system does not give is 0 or a plain fallback, never a guess.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace roughpi {

// The CPUs this process may run on: the affinity mask on Linux (taskset and
// container limits shrink it), the hardware's logical CPUs elsewhere. At least 1.
std::int64_t usable_cpu_count();

// `bytes` of writable memory, aligned as malloc's, for tables kept until the
// process ends (never freed); null if refused. On Linux in 2 MB pages where
// the kernel offers them, and faulted in by one call: a fresh table costs
// its page faults more than its filling, so fewer, larger pages and one
// call are what pay. Elsewhere from malloc.
void* allocate_lasting_table(std::size_t bytes);

// The main ID register (MIDR_EL1) of an AArch64 CPU, which names its maker
// (bits 31..24, the implementer) and its core (bits 15..4, the part number):
// on Linux from MRS, which the kernel (and qemu's user mode) serves to user
// space where HWCAP_CPUID is set, else from cpu0's entry in sysfs; 0 on other
// CPUs and systems, or when neither answers.
std::uint64_t arm_main_id_register();

// A shared library opened at run time (dlopen, LoadLibrary), for what is
// looked for only when asked (the OpenCL loader): null if it is not there,
// with `problem` saying why in a few words. Never closed.
void* open_shared_library(const char* name, std::string& problem);
// A function of such a library; null if it has none.
void* shared_library_function(void* library, const char* name);

// The OpenCL loader's file name on this system: libOpenCL.so.1 (Linux and
// other POSIX systems), OpenCL.dll (Windows), the OpenCL framework (macOS).
const char* opencl_library_name();

}  // namespace roughpi
