// The operating system's answers to the program (app_platform.h). Linux and macOS are POSIX;
// Windows is reached through MinGW-w64's C runtime and the Win32 API. Nothing
// here is on a counting path: each is asked once per run, except the CPU
// time, read twice per count.
#include "app_platform.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <thread>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <sys/resource.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <cstdlib>
#endif
#if defined(__linux__)
#include <sched.h>
#include <sys/mman.h>
#include <sys/sysinfo.h>
#endif
#if defined(__linux__) && defined(__aarch64__)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif
#if defined(__APPLE__)
#include <sys/sysctl.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace roughpi {

namespace {

// Returns text without its leading and trailing spaces, tabs, CRs and LFs; an empty or all-blank
// view gives "" because find_first_not_of returns npos. Example: "  Xeon \n" has first 2 and last
// non-blank 5, so substr(2, 4) gives "Xeon".
std::string trimmed(std::string_view text) {
  const char* const space = " \t\r\n";
  const std::size_t first = text.find_first_not_of(space);
  if (first == std::string_view::npos) return "";
  return std::string(text.substr(first, text.find_last_not_of(space) - first + 1));
}

// CPUID's brand string (leaves 0x80000002..4) and vendor (leaf 0): what the
// processor itself says, on any x86 system.
CpuIdentity x86_cpuid_identity() {
  // Both fields start empty and stay empty on a non-x86 build or when CPUID answers nothing, so
  // cpu_identity only uses them to fill gaps.
  CpuIdentity id;
#if defined(__x86_64__) || defined(__i386__)
  // Twelve registers hold the 48 bytes of the three brand leaves; the first four also take leaf 0
  // before being overwritten.
  unsigned int regs[12] = {};
  if (__get_cpuid(0, &regs[0], &regs[1], &regs[2], &regs[3]) != 0) {
    // The vendor text comes in EBX, EDX, ECX order, not the order __get_cpuid returns the
    // registers, hence the reordering; its 12 bytes are copied as they are, with no terminator
    // needed.
    const unsigned int vendor[3] = {regs[1], regs[3], regs[2]};  // EBX, EDX, ECX
    id.vendor.assign(reinterpret_cast<const char*>(vendor), sizeof vendor);
  }
  // The brand leaves are read only if the highest extended leaf reaches 0x80000004;
  // __get_cpuid_max gives 0 when extended leaves are absent, which fails the test.
  if (static_cast<unsigned int>(__get_cpuid_max(0x80000000, nullptr)) >= 0x80000004u) {
    for (unsigned int leaf = 0; leaf < 3; ++leaf) {
      __get_cpuid(0x80000002 + leaf, &regs[4 * leaf], &regs[4 * leaf + 1], &regs[4 * leaf + 2],
                  &regs[4 * leaf + 3]);
    }
    // strnlen stops at the 48 bytes, so a brand text with no zero byte still ends inside the
    // array; trimming then drops any padding spaces.
    const char* brand = reinterpret_cast<const char*>(regs);
    id.name = trimmed(std::string_view(brand, strnlen(brand, sizeof regs)));
  }
#endif
  return id;
}

// AArch64 CPUs by the codes of their ID register (MIDR_EL1), as the kernel
// lists them in /proc/cpuinfo.
struct ArmPart {
  unsigned implementer, part;
  const char* name;
};
// Looked up by the exact implementer and part pair; a pair not listed keeps the generated
// "implementer ... part ..." name.
const ArmPart arm_parts[] = {
    {0x41, 0xd03, "Arm Cortex-A53"},      {0x41, 0xd05, "Arm Cortex-A55"},
    {0x41, 0xd07, "Arm Cortex-A57"},      {0x41, 0xd08, "Arm Cortex-A72"},
    {0x41, 0xd0b, "Arm Cortex-A76"},      {0x41, 0xd0c, "Arm Neoverse N1"},
    {0x41, 0xd40, "Arm Neoverse V1"},     {0x41, 0xd49, "Arm Neoverse N2"},
    {0x41, 0xd4f, "Arm Neoverse V2"},     {0x61, 0x022, "Apple M1 (Icestorm)"},
    {0x61, 0x023, "Apple M1 (Firestorm)"}, {0x61, 0x032, "Apple M2 (Blizzard)"},
    {0x61, 0x033, "Apple M2 (Avalanche)"}, {0xc0, 0xac3, "AmpereOne"},
};
struct ArmImplementer {
  unsigned code;
  const char* name;
};
// Consulted only when no vendor_id line gave a vendor; an unlisted code keeps the hex fallback.
const ArmImplementer arm_implementers[] = {
    {0x41, "Arm"},     {0x42, "Broadcom"}, {0x43, "Cavium"},   {0x46, "Fujitsu"},
    {0x48, "HiSilicon"}, {0x4e, "NVIDIA"}, {0x50, "APM"},      {0x51, "Qualcomm"},
    {0x61, "Apple"},   {0x6d, "Microsoft"}, {0xc0, "Ampere"},
};

// Lowercase hex with a 0x prefix; 16 bytes hold any 32-bit value, prefix and terminator.
std::string hex_code(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", value);
  return text;
}

}  // namespace

// Reads the text as key: value lines and keeps the first value of each of four keys; x86 lines
// give name and vendor directly, while AArch64 implementer and part codes are turned into names
// through the two tables. Lines without a colon are skipped.
CpuIdentity cpu_identity_from_cpuinfo(std::string_view cpuinfo) {
  CpuIdentity id;
  std::string implementer, part;
  while (!cpuinfo.empty()) {
    const std::size_t end = cpuinfo.find('\n');
    const std::string_view line = cpuinfo.substr(0, end);
    // With no newline left, the rest is the last line and the view becomes empty, which ends the
    // loop.
    cpuinfo = end == std::string_view::npos ? std::string_view() : cpuinfo.substr(end + 1);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string key = trimmed(line.substr(0, colon));
    const std::string value = trimmed(line.substr(colon + 1));
    // The first processor's lines stand for all.
    if (key == "model name" && id.name.empty()) id.name = value;
    if (key == "vendor_id" && id.vendor.empty()) id.vendor = value;
    if (key == "CPU implementer" && implementer.empty()) implementer = value;
    if (key == "CPU part" && part.empty()) part = value;
  }
  // Without both ARM codes, only what the model name and vendor_id lines gave is returned,
  // possibly nothing.
  if (implementer.empty() || part.empty()) return id;
  // Base 0 lets strtoul read the kernel's "0x.." form as hex; text it cannot parse gives 0, which
  // matches no table entry.
  const unsigned implementer_code = static_cast<unsigned>(std::strtoul(implementer.c_str(), nullptr, 0));
  const unsigned part_code = static_cast<unsigned>(std::strtoul(part.c_str(), nullptr, 0));
  if (id.vendor.empty()) {
    id.vendor = "implementer " + hex_code(implementer_code);
    for (const ArmImplementer& known : arm_implementers) {
      if (known.code == implementer_code) id.vendor = known.name;
    }
  }
  if (id.name.empty()) {
    // Example: implementer 0x41 with part 0xd0c matches a table row and takes its name; an
    // unlisted part 0x999 keeps "implementer 0x41 part 0x999".
    id.name = "implementer " + hex_code(implementer_code) + " part " + hex_code(part_code);
    for (const ArmPart& known : arm_parts) {
      if (known.implementer == implementer_code && known.part == part_code) id.name = known.name;
    }
  }
  return id;
}

// Asks the platform's own source first (/proc/cpuinfo on Linux, sysctl on macOS, the registry on
// Windows), then fills any field still empty from CPUID, which gives nothing off x86.
CpuIdentity cpu_identity() {
  CpuIdentity id;
#if defined(__linux__)
  // A missing or unreadable file gives empty text, so both fields fall through to CPUID.
  std::ifstream file("/proc/cpuinfo");
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  id = cpu_identity_from_cpuinfo(text);
#elif defined(__APPLE__)
  char text[256] = {};
  // One byte less than the buffer is offered, so the zeroed last byte always ends the text.
  std::size_t size = sizeof text - 1;
  if (sysctlbyname("machdep.cpu.brand_string", text, &size, nullptr, 0) == 0) id.name = trimmed(text);
  size = sizeof text - 1;
  // Clearing before the second query keeps the last byte zero and leaves nothing of the brand
  // string behind.
  std::memset(text, 0, sizeof text);
  if (sysctlbyname("machdep.cpu.vendor", text, &size, nullptr, 0) == 0) id.vendor = trimmed(text);
#elif defined(_WIN32)
  const char* const key = "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0";
  char text[256] = {};
  // size is both input and output: RegGetValueA writes the bytes it stored, so it is reset before
  // the second query.
  DWORD size = sizeof text;
  if (RegGetValueA(HKEY_LOCAL_MACHINE, key, "ProcessorNameString", RRF_RT_REG_SZ, nullptr, text,
                   &size) == ERROR_SUCCESS) {
    id.name = trimmed(text);
  }
  size = sizeof text;
  if (RegGetValueA(HKEY_LOCAL_MACHINE, key, "VendorIdentifier", RRF_RT_REG_SZ, nullptr, text, &size) ==
      ERROR_SUCCESS) {
    id.vendor = trimmed(text);
  }
#endif
  const CpuIdentity cpuid = x86_cpuid_identity();
  if (id.name.empty()) id.name = cpuid.name;
  if (id.vendor.empty()) id.vendor = cpuid.vendor;
#if defined(__APPLE__) && defined(__aarch64__)
  // On AArch64 macOS a vendor still missing after sysctl and CPUID is set to "Apple".
  if (id.vendor.empty()) id.vendor = "Apple";
#endif
  return id;
}

// Names the features the running CPU reports, in the fixed order below; other platforms or
// compilers give an empty list.
std::vector<std::string> cpu_features() {
  std::vector<std::string> features;
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
  // The checks of the walk dispatch: they include the system's support for
  // the vector registers.
  __builtin_cpu_init();
  const struct {
    const char* name;
    bool present;
  } x86[] = {{"popcnt", __builtin_cpu_supports("popcnt") != 0},
             {"avx2", __builtin_cpu_supports("avx2") != 0},
             {"fma", __builtin_cpu_supports("fma") != 0},
             {"bmi2", __builtin_cpu_supports("bmi2") != 0},
             {"avx512f", __builtin_cpu_supports("avx512f") != 0},
             {"avx512dq", __builtin_cpu_supports("avx512dq") != 0},
             {"avx512vl", __builtin_cpu_supports("avx512vl") != 0},
             {"avx512bw", __builtin_cpu_supports("avx512bw") != 0},
             {"avx512vbmi", __builtin_cpu_supports("avx512vbmi") != 0},
             {"avx512vpopcntdq", __builtin_cpu_supports("avx512vpopcntdq") != 0}};
  for (const auto& feature : x86) {
    if (feature.present) features.push_back(feature.name);
  }
#elif defined(__aarch64__) && defined(__linux__)
  // Bits of the kernel's hardware-capability word from the auxiliary vector.
  const unsigned long hwcap = getauxval(AT_HWCAP);
  if ((hwcap & HWCAP_ASIMD) != 0) features.push_back("asimd");
  if ((hwcap & HWCAP_SVE) != 0) features.push_back("sve");
#elif defined(__aarch64__)
  features.push_back("asimd");  // part of every AArch64 CPU that macOS and Windows run on
#endif
  return features;
}


std::int64_t logical_cpu_count() {
  // hardware_concurrency returns 0 when the count is unknown; 1 is reported instead.
  const std::int64_t cpus = std::thread::hardware_concurrency();
  return cpus > 0 ? cpus : 1;
}

// Total physical memory in bytes, or 0 when the query fails or the system is none of the three.
std::int64_t memory_bytes() {
#if defined(__linux__)
  struct sysinfo info;
  // totalram counts mem_unit-sized units, hence the product, done in 64 bits after the cast.
  if (sysinfo(&info) == 0) return static_cast<std::int64_t>(info.totalram) * info.mem_unit;
#elif defined(__APPLE__)
  std::int64_t bytes = 0;
  std::size_t size = sizeof bytes;
  if (sysctlbyname("hw.memsize", &bytes, &size, nullptr, 0) == 0) return bytes;
#elif defined(_WIN32)
  MEMORYSTATUSEX status;
  status.dwLength = sizeof status;
  if (GlobalMemoryStatusEx(&status)) return static_cast<std::int64_t>(status.ullTotalPhys);
#endif
  return 0;
}

OsIdentity os_identity() {
  OsIdentity os;
#if defined(_WIN32)
  os.name = "Windows";
  // RtlGetVersion tells the truth where GetVersionEx is held to the
  // version an application's manifest names.
  using GetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  // Found at run time; if ntdll or the export is missing, the version stays empty.
  const auto get_version =
      ntdll != nullptr ? reinterpret_cast<GetVersion>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
                       : nullptr;
  OSVERSIONINFOW info = {};
  info.dwOSVersionInfoSize = sizeof info;
  // RtlGetVersion returns 0 on success; the text is major.minor.build.
  if (get_version != nullptr && get_version(&info) == 0) {
    os.version = std::to_string(info.dwMajorVersion) + "." + std::to_string(info.dwMinorVersion) + "." +
                 std::to_string(info.dwBuildNumber);
  }
#else
  struct utsname names;
  // On failure both fields stay empty.
  if (uname(&names) == 0) {
    os.name = names.sysname;
    os.version = names.release;
  }
#endif
  return os;
}

// Fills the 1, 5 and 15 minute load averages and returns true only when all three were read;
// Windows gives none and returns false.
bool load_average(double (&averages)[3]) {
#if defined(_WIN32)
  (void)averages;
  return false;
#else
  return getloadavg(averages, 3) == 3;
#endif
}

// User plus system CPU time of the whole process, all its threads, in seconds, or 0 if the query
// fails.
double process_cpu_seconds() {
#if defined(_WIN32)
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
  const auto ticks = [](const FILETIME& t) {
    return static_cast<double>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
  };
  // FILETIME durations count 100 ns ticks, so 25,000,000 ticks give 2.5 s.
  return (ticks(kernel) + ticks(user)) * 1e-7;  // in units of 100 ns
#else
  struct rusage usage;
  if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
#endif
}

// The current UTC time as YYYY-MM-DDTHH:MM:SSZ; 32 bytes hold its 20 characters and terminator.
std::string utc_timestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm utc = {};
#if defined(_WIN32)
  gmtime_s(&utc, &now);
#else
  gmtime_r(&now, &utc);
#endif
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

bool is_terminal(std::FILE* stream) {
#if defined(_WIN32)
  return _isatty(_fileno(stream)) != 0;
#else
  return isatty(fileno(stream)) == 1;
#endif
}


namespace {

// Read by the handler, on whatever thread the signal lands: a lock-free
// atomic is safe there, a plain variable is not.
std::atomic<bool> line_open{false};
static_assert(std::atomic<bool>::is_always_lock_free);
// Standard error until end_open_line_on_interrupt names the terminal's descriptor.
int open_line_fd = 2;
// -1 means no file; otherwise a POSIX descriptor or a Windows HANDLE held as an integer.
std::atomic<std::intptr_t> file_to_flush{-1};
static_assert(std::atomic<std::intptr_t>::is_always_lock_free);

// On SIGINT or SIGTERM: flushes the registered file to storage, ends an open line with a newline,
// then restores the default action and raises the signal again, so the process ends with that
// signal's usual status.
extern "C" void end_line_then_die(int signal_number) {
  const std::intptr_t file = file_to_flush.load(std::memory_order_relaxed);
  if (file != -1) {
#if defined(_WIN32)
    FlushFileBuffers(reinterpret_cast<HANDLE>(file));
#else
    (void)fsync(static_cast<int>(file));
#endif
  }
  if (line_open.load(std::memory_order_relaxed)) {
#if defined(_WIN32)
    (void)_write(open_line_fd, "\n", 1);
#else
    (void)!write(open_line_fd, "\n", 1);
#endif
  }
  // Resetting to SIG_DFL before raise makes the second delivery end the process instead of
  // re-entering this handler.
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

// Both registration calls install the same handler, so calling both, or either twice, just sets it
// again.
void install_interrupt_handler() {
#if defined(_WIN32)
  std::signal(SIGINT, end_line_then_die);
  std::signal(SIGTERM, end_line_then_die);
#else
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = end_line_then_die;
  sigemptyset(&action.sa_mask);
  // Both signals wait while one is handled, so the newline is written once.
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGTERM);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
#endif
}

}  // namespace

// The handler writes to this stream's descriptor only while mark_line_open(true) is in force.
void end_open_line_on_interrupt(std::FILE* terminal) {
#if defined(_WIN32)
  open_line_fd = _fileno(terminal);
#else
  open_line_fd = fileno(terminal);
#endif
  install_interrupt_handler();
}

// True while a line lacking its newline is on the terminal, false once it is ended.
void mark_line_open(bool open) { line_open.store(open, std::memory_order_relaxed); }

void flush_file_on_interrupt(std::intptr_t handle) {
  file_to_flush.store(handle, std::memory_order_relaxed);
  // -1 clears the registration; the installed handler stays and just skips the flush.
  if (handle == -1) return;
#if !defined(_WIN32)
  // Ignoring SIGXFSZ makes a write past the file size limit fail with an error instead of ending
  // the process.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  install_interrupt_handler();
}

}  // namespace roughpi
