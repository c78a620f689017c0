// The program's questions that only the operating system can answer: the
// machine's names for a record, terminals, time, signals. Each is one small
// function with one #if per operating system (app_platform.cpp); the
// counting's own few are in the library (support/platform.h), so porting
// roughpi to another system means reading these two files. Linux, macOS and
// Windows (MinGW-w64) are served, on x86-64 and AArch64; an answer the system
// does not give is empty, 0 or false, never a guess.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace roughpi {

// Whether `stream` is a terminal, where a progress line may be redrawn in place.
bool is_terminal(std::FILE* stream);

// The CPU's own name and its maker, as the system gives them: on Linux from
// /proc/cpuinfo (x86: "model name", the CPUID brand string, and "vendor_id";
// AArch64: "CPU implementer" and "CPU part" named where known), on macOS from
// sysctl machdep.cpu.brand_string, on Windows from the registry's
// ProcessorNameString; on x86 the CPUID brand string where those are missing.
struct CpuIdentity {
  std::string name;
  std::string vendor;
};
CpuIdentity cpu_identity();

// The same read from the text of /proc/cpuinfo (empty fields if it has none).
CpuIdentity cpu_identity_from_cpuinfo(std::string_view cpuinfo);

// The CPU features that decide which walk can run, in a fixed order: on
// x86-64 those of popcnt, avx2, fma, bmi2, avx512f, avx512dq, avx512vl,
// avx512bw, avx512vbmi, avx512vpopcntdq that the CPU and the system support;
// on AArch64 asimd and sve.
std::vector<std::string> cpu_features();

// The logical CPUs of the machine (at least 1).
std::int64_t logical_cpu_count();

// The machine's physical memory in bytes; 0 if the system does not say.
std::int64_t memory_bytes();

// The operating system's name and version: uname's system name and release
// on Linux and macOS ("Linux", "6.1.0-18-amd64"), "Windows" and its
// major.minor.build there.
struct OsIdentity {
  std::string name;
  std::string version;
};
OsIdentity os_identity();

// The system's load averages over 1, 5 and 15 minutes; false where it has none.
bool load_average(double (&averages)[3]);

// CPU seconds (user and system) used so far by all threads of this process.
double process_cpu_seconds();

// The present moment in UTC, ISO 8601 to the second: "2026-12-12T17:05:00Z".
std::string utc_timestamp();

// After this, SIGINT and SIGTERM (Ctrl-C, kill) first end an open line on
// the terminal `terminal` with a newline, if one is marked open, and then end
// the process by the signal's default action, so its exit status is the
// signal's.
void end_open_line_on_interrupt(std::FILE* terminal);

// Marks whether a line without its newline stands on that terminal.
void mark_line_open(bool open);

// After this, SIGINT and SIGTERM first make the file behind `handle` (a
// descriptor, or a Windows handle) durable (fsync, FlushFileBuffers), then
// end the process as above; -1 forgets it. Also ignores SIGXFSZ, so that a
// file-size limit (ulimit -f) fails a write with an error instead of
// killing the process.
void flush_file_on_interrupt(std::intptr_t handle);

}  // namespace roughpi
