// The OpenCL loader opened at run time and the devices it offers
// (roughpi/device.hpp). Each function of opencl_api.h is looked up by name;
// a loader without one of them counts as none. Cost: opening the library and
// one query per platform and device, once per process.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "device/opencl_api.h"
#include "device/opencl_runtime.h"
#include "device/device.h"
#include "support/platform.h"

namespace roughpi {

namespace {

using namespace cl;

// This holds the single outcome of opening the library. ok is true only if every lookup succeeded;
// api may be partly filled even when ok is false. problem names the first failure.
struct Loaded {
  Api api{};
  bool ok = false;
  std::string problem;
};

// The function writes the looked-up address whether or not it is null. problem is set only while
// it is still empty, so it keeps the first missing name.
template <class F>
bool look_up(void* library, const char* name, F& function, std::string& problem) {
  function = reinterpret_cast<F>(shared_library_function(library, name));
  if (function == nullptr && problem.empty()) problem = std::string("the OpenCL library has no ") + name;
  return function != nullptr;
}

// Why the library a user names by its path cannot be opened, "" if it may:
// only a regular file (or a link to one), since opening a FIFO or a
// terminal blocks for good. A bare name is searched as the system searches
// libraries; a file that is not there is left to the opening to report.
std::string not_openable(const char* name) {
  const std::filesystem::path path(name);
  // A bare name such as "libOpenCL.so.1" has no parent path and is left to the system's library
  // search.
  if (!path.has_parent_path()) return "";
  std::error_code error;
  // The error_code overload does not throw. A path that cannot be queried reads as not existing,
  // and reporting it is left to the open.
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (!std::filesystem::exists(status) || std::filesystem::is_regular_file(status)) return "";
  return "not a regular file";
}

Loaded load() {
  Loaded l;
  const char* chosen = std::getenv("ROUGHPI_OPENCL_LIBRARY");
  // Setting the variable to an empty string counts as leaving it unset.
  const bool named = chosen != nullptr && *chosen != '\0';
  const char* name = named ? chosen : opencl_library_name();
  std::string why = named ? not_openable(name) : "";
  // why receives the reason for a failed open. The handle is never closed, since every stored
  // pointer points into it.
  void* library = why.empty() ? open_shared_library(name, why) : nullptr;
  if (library == nullptr) {
    // The system's reason often starts with the name already.
    const std::string prefix = std::string(name) + ": ";
    // For example, a reason of "/a/b.so: reason" becomes "reason", so the message does not show
    // the path twice.
    if (why.compare(0, prefix.size(), prefix) == 0) why.erase(0, prefix.size());
    l.problem = std::string("no OpenCL library (") + name + ": " + why + ")";
    return l;
  }
  // The &= operator does not short-circuit, so every lookup is still tried after one fails.
  bool all = true;
  Api& a = l.api;
  all &= look_up(library, "clGetPlatformIDs", a.GetPlatformIDs, l.problem);
  all &= look_up(library, "clGetPlatformInfo", a.GetPlatformInfo, l.problem);
  all &= look_up(library, "clGetDeviceIDs", a.GetDeviceIDs, l.problem);
  all &= look_up(library, "clGetDeviceInfo", a.GetDeviceInfo, l.problem);
  all &= look_up(library, "clCreateContext", a.CreateContext, l.problem);
  all &= look_up(library, "clReleaseContext", a.ReleaseContext, l.problem);
  all &= look_up(library, "clCreateCommandQueue", a.CreateCommandQueue, l.problem);
  all &= look_up(library, "clReleaseCommandQueue", a.ReleaseCommandQueue, l.problem);
  all &= look_up(library, "clCreateBuffer", a.CreateBuffer, l.problem);
  all &= look_up(library, "clReleaseMemObject", a.ReleaseMemObject, l.problem);
  all &= look_up(library, "clCreateProgramWithSource", a.CreateProgramWithSource, l.problem);
  all &= look_up(library, "clBuildProgram", a.BuildProgram, l.problem);
  all &= look_up(library, "clGetProgramBuildInfo", a.GetProgramBuildInfo, l.problem);
  all &= look_up(library, "clReleaseProgram", a.ReleaseProgram, l.problem);
  all &= look_up(library, "clCreateKernel", a.CreateKernel, l.problem);
  all &= look_up(library, "clReleaseKernel", a.ReleaseKernel, l.problem);
  all &= look_up(library, "clSetKernelArg", a.SetKernelArg, l.problem);
  all &= look_up(library, "clEnqueueWriteBuffer", a.EnqueueWriteBuffer, l.problem);
  all &= look_up(library, "clEnqueueReadBuffer", a.EnqueueReadBuffer, l.problem);
  all &= look_up(library, "clEnqueueNDRangeKernel", a.EnqueueNDRangeKernel, l.problem);
  all &= look_up(library, "clFlush", a.Flush, l.problem);
  all &= look_up(library, "clFinish", a.Finish, l.problem);
  l.ok = all;
  return l;
}

// A text property of a platform or a device (clGetPlatformInfo or
// clGetDeviceInfo as `get`), up to its NUL; empty if it cannot be read.
template <class Id, class Info>
std::string info_text(cl_int (*get)(Id, Info, std::size_t, void*, std::size_t*), Id id, Info what) {
  std::size_t size = 0;
  // The first call only learns the size. A size of 0 is treated as unreadable.
  if (get(id, what, 0, nullptr, &size) != CL_SUCCESS || size == 0) return "";
  std::string text(size, '\0');
  if (get(id, what, size, text.data(), nullptr) != CL_SUCCESS) return "";
  // The reported size counts the terminating NUL, so "Device" arrives as 7 bytes and is trimmed to
  // 6.
  text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
  return text;
}

template <class T>
T info_value(const Api& a, cl_device_id device, cl_device_info what) {
  // On a failed query, value initialisation yields 0, so such a device shows 0 compute units, 0
  // bytes or no fp64.
  T value{};
  if (a.GetDeviceInfo(device, what, sizeof value, &value, nullptr) != CL_SUCCESS) return T{};
  return value;
}

// ids grows in step with list.devices, so position n in each refers to the same device. A platform
// whose device query fails or returns none is skipped without a problem being recorded.
DeviceList find(const Loaded& l, std::vector<cl_device_id>& ids) {
  DeviceList list;
  if (!l.ok) {
    list.problem = l.problem;
    return list;
  }
  const Api& a = l.api;
  cl_uint platforms = 0;
  const cl_int status = a.GetPlatformIDs(0, nullptr, &platforms);
  if (status != CL_SUCCESS || platforms == 0) {
    list.problem = "no OpenCL platform";
    return list;
  }
  std::vector<cl_platform_id> platform_ids(platforms);
  if (a.GetPlatformIDs(platforms, platform_ids.data(), nullptr) != CL_SUCCESS) {
    list.problem = "no OpenCL platform";
    return list;
  }
  for (cl_platform_id platform : platform_ids) {
    cl_uint count = 0;
    if (a.GetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 0, nullptr, &count) != CL_SUCCESS || count == 0) continue;
    std::vector<cl_device_id> devices(count);
    if (a.GetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, count, devices.data(), nullptr) != CL_SUCCESS) continue;
    for (cl_device_id device : devices) {
      ComputeDevice d;
      // Indices run 0..n-1 across all platforms in the order they are listed.
      d.index = static_cast<std::int32_t>(list.devices.size());
      d.platform = info_text(a.GetPlatformInfo, platform, CL_PLATFORM_NAME);
      d.name = info_text(a.GetDeviceInfo, device, CL_DEVICE_NAME);
      d.compute_units = info_value<cl_uint>(a, device, CL_DEVICE_MAX_COMPUTE_UNITS);
      d.memory_bytes = static_cast<std::int64_t>(info_value<cl_ulong>(a, device, CL_DEVICE_GLOBAL_MEM_SIZE));
      d.fp64 = info_value<cl_ulong>(a, device, CL_DEVICE_DOUBLE_FP_CONFIG) != 0;
      list.devices.push_back(d);
      ids.push_back(device);
    }
  }
  if (list.devices.empty()) list.problem = "no OpenCL device";
  return list;
}

struct Found {
  Loaded loaded;
  DeviceList list;
  std::vector<cl_device_id> ids;
};

// A function-local static is initialised exactly once, even when several threads call first at the
// same time. The library is therefore opened and queried once per process, and the results never
// change afterwards.
const Found& found() {
  static const Found f = [] {
    Found r;
    r.loaded = load();
    r.list = find(r.loaded, r.ids);
    return r;
  }();
  return f;
}

}  // namespace

const DeviceList& compute_devices() { return found().list; }

// This returns null unless every function was found, even if some pointers were set.
const cl::Api* opencl_api() { return found().loaded.ok ? &found().loaded.api : nullptr; }

cl::cl_device_id opencl_device(std::int32_t index) {
  const Found& f = found();
  // A negative index is rejected before the cast to size_t.
  return index >= 0 && static_cast<std::size_t>(index) < f.ids.size() ? f.ids[static_cast<std::size_t>(index)]
                                                                        : nullptr;
}

std::string missing_device(std::int64_t index) {
  const DeviceList& list = compute_devices();
  if (index >= 0 && static_cast<std::size_t>(index) < list.devices.size()) return "";
  // The result is empty for a valid index. With 3 devices, index 5 gives "no compute device 5
  // (devices 0..2)"; with no devices it gives the recorded problem, so size() - 1 is never
  // computed on zero.
  return "no compute device " + std::to_string(index) + " (" +
         (list.devices.empty() ? list.problem : "devices 0.." + std::to_string(list.devices.size() - 1)) + ")";
}

std::string device_line(const ComputeDevice& d) {
  char memory[32];
  // For example, 8589934592 bytes is shown as "8.0 GiB". Even the largest int64 fits in the
  // 32-byte buffer.
  std::snprintf(memory, sizeof memory, "%.1f GiB", static_cast<double>(d.memory_bytes) / (1024.0 * 1024 * 1024));
  return std::to_string(d.index) + ": " + d.platform + ": " + d.name + " (" + std::to_string(d.compute_units) +
         " compute units, " + memory + ", " + (d.fp64 ? "fp64" : "no fp64") + ")";
}

}  // namespace roughpi
