// A stand-in for the OpenCL loader, for the device tests only: it exports
// every function of struct Api (src/device/opencl_api.h), forwards each to
// the real loader (libOpenCL.so.1) and fails the calls that the environment
// names, read at the first call (names in opencl_fault_shim.h):
//   ROUGHPI_TEST_CL_FAIL=build   clBuildProgram gives CL_BUILD_PROGRAM_FAILURE
//                                and clGetProgramBuildInfo a short fake log;
//   ROUGHPI_TEST_CL_FAIL=buffer  clCreateBuffer gives CL_MEM_OBJECT_ALLOCATION_FAILURE;
//   ROUGHPI_TEST_CL_FAIL=run     clEnqueueNDRangeKernel and clFinish (counted
//                                together) give CL_OUT_OF_RESOURCES;
//   ROUGHPI_TEST_CL_FAIL=lost    the same with CL_DEVICE_NOT_AVAILABLE;
//   ROUGHPI_TEST_CL_FAIL_AFTER=N the first N counted calls succeed, every
//                                later one fails (default 0).
// roughpi loads it through ROUGHPI_OPENCL_LIBRARY. Linux only (dlopen), as
// the device tests are. Cost: one atomic count per counted call.
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "device/opencl_api.h"
#include "device/opencl_fault_shim.h"

using namespace roughpi::cl;

namespace {

constexpr cl_int CL_DEVICE_NOT_AVAILABLE = -2;
constexpr cl_int CL_MEM_OBJECT_ALLOCATION_FAILURE = -4;
constexpr cl_int CL_OUT_OF_RESOURCES = -5;
constexpr cl_int CL_INVALID_VALUE = -30;

enum class Fault { none, build, buffer, run, lost };

struct Shim {
  Api real{};
  Fault fault = Fault::none;
  long long after = 0;
  std::atomic<long long> calls{0};
};

// A shim that cannot do what it was asked is a broken test set-up: said
// loudly, never passed over as a device without faults.
[[noreturn]] void die(const std::string& why) {
  std::fprintf(stderr, "opencl_fault_shim: %s\n", why.c_str());
  std::abort();
}

template <class F>
void bind(void* library, const char* name, F& function) {
  function = reinterpret_cast<F>(dlsym(library, name));
  if (function == nullptr) die(std::string("the real loader has no ") + name);
}

Shim* make() {
  auto* s = new Shim;
  void* library = dlopen("libOpenCL.so.1", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) die(std::string("cannot open the real loader: ") + dlerror());
  Api& a = s->real;
  bind(library, "clGetPlatformIDs", a.GetPlatformIDs);
  bind(library, "clGetPlatformInfo", a.GetPlatformInfo);
  bind(library, "clGetDeviceIDs", a.GetDeviceIDs);
  bind(library, "clGetDeviceInfo", a.GetDeviceInfo);
  bind(library, "clCreateContext", a.CreateContext);
  bind(library, "clReleaseContext", a.ReleaseContext);
  bind(library, "clCreateCommandQueue", a.CreateCommandQueue);
  bind(library, "clReleaseCommandQueue", a.ReleaseCommandQueue);
  bind(library, "clCreateBuffer", a.CreateBuffer);
  bind(library, "clReleaseMemObject", a.ReleaseMemObject);
  bind(library, "clCreateProgramWithSource", a.CreateProgramWithSource);
  bind(library, "clBuildProgram", a.BuildProgram);
  bind(library, "clGetProgramBuildInfo", a.GetProgramBuildInfo);
  bind(library, "clReleaseProgram", a.ReleaseProgram);
  bind(library, "clCreateKernel", a.CreateKernel);
  bind(library, "clReleaseKernel", a.ReleaseKernel);
  bind(library, "clSetKernelArg", a.SetKernelArg);
  bind(library, "clEnqueueWriteBuffer", a.EnqueueWriteBuffer);
  bind(library, "clEnqueueReadBuffer", a.EnqueueReadBuffer);
  bind(library, "clEnqueueNDRangeKernel", a.EnqueueNDRangeKernel);
  bind(library, "clFlush", a.Flush);
  bind(library, "clFinish", a.Finish);

  const char* fault = std::getenv(ROUGHPI_TEST_CL_FAIL_VARIABLE);
  const std::string f = fault != nullptr ? fault : "";
  if (f.empty()) s->fault = Fault::none;
  else if (f == "build") s->fault = Fault::build;
  else if (f == "buffer") s->fault = Fault::buffer;
  else if (f == "run") s->fault = Fault::run;
  else if (f == "lost") s->fault = Fault::lost;
  else die("unknown fault " + f + " (build, buffer, run, lost)");
  if (const char* after = std::getenv(ROUGHPI_TEST_CL_FAIL_AFTER_VARIABLE); after != nullptr && *after != '\0') {
    char* end = nullptr;
    s->after = std::strtoll(after, &end, 10);
    if (*end != '\0' || s->after < 0) die(std::string("bad count ") + after);
  }
  return s;
}

Shim& shim() {
  static Shim* const s = make();  // never freed: calls may come until exit
  return *s;
}

const Api& real() { return shim().real; }

// Whether this call of the fault's kind is one to fail.
bool fails(Fault kind) {
  Shim& s = shim();
  if (s.fault != kind && !(kind == Fault::run && s.fault == Fault::lost)) return false;
  return s.calls.fetch_add(1) >= s.after;
}

const char fake_log[] = ROUGHPI_TEST_CL_FAKE_LOG_LINE_1 "\n" ROUGHPI_TEST_CL_FAKE_LOG_LINE_2 "\n";

// A failed run or wait first waits for the real queue: the commands already
// given (a write from host memory among them) must be done before the caller,
// told the device is gone, lets that memory go.
cl_int lost_run(cl_command_queue queue) {
  real().Finish(queue);
  return shim().fault == Fault::lost ? CL_DEVICE_NOT_AVAILABLE : CL_OUT_OF_RESOURCES;
}

}  // namespace

extern "C" {

cl_int clGetPlatformIDs(cl_uint entries, cl_platform_id* platforms, cl_uint* count) {
  return real().GetPlatformIDs(entries, platforms, count);
}

cl_int clGetPlatformInfo(cl_platform_id platform, cl_platform_info what, std::size_t size, void* value,
                         std::size_t* size_ret) {
  return real().GetPlatformInfo(platform, what, size, value, size_ret);
}

cl_int clGetDeviceIDs(cl_platform_id platform, cl_device_type type, cl_uint entries, cl_device_id* devices,
                      cl_uint* count) {
  return real().GetDeviceIDs(platform, type, entries, devices, count);
}

cl_int clGetDeviceInfo(cl_device_id device, cl_device_info what, std::size_t size, void* value,
                       std::size_t* size_ret) {
  return real().GetDeviceInfo(device, what, size, value, size_ret);
}

cl_context clCreateContext(const cl_context_properties* properties, cl_uint count, const cl_device_id* devices,
                           void (*notify)(const char*, const void*, std::size_t, void*), void* user,
                           cl_int* status) {
  return real().CreateContext(properties, count, devices, notify, user, status);
}

cl_int clReleaseContext(cl_context context) { return real().ReleaseContext(context); }

cl_command_queue clCreateCommandQueue(cl_context context, cl_device_id device, cl_command_queue_properties properties,
                                      cl_int* status) {
  return real().CreateCommandQueue(context, device, properties, status);
}

cl_int clReleaseCommandQueue(cl_command_queue queue) { return real().ReleaseCommandQueue(queue); }

cl_mem clCreateBuffer(cl_context context, cl_mem_flags flags, std::size_t size, void* host, cl_int* status) {
  if (fails(Fault::buffer)) {
    if (status != nullptr) *status = CL_MEM_OBJECT_ALLOCATION_FAILURE;
    return nullptr;
  }
  return real().CreateBuffer(context, flags, size, host, status);
}

cl_int clReleaseMemObject(cl_mem memory) { return real().ReleaseMemObject(memory); }

cl_program clCreateProgramWithSource(cl_context context, cl_uint count, const char** sources,
                                     const std::size_t* lengths, cl_int* status) {
  return real().CreateProgramWithSource(context, count, sources, lengths, status);
}

cl_int clBuildProgram(cl_program program, cl_uint count, const cl_device_id* devices, const char* options,
                      void (*notify)(cl_program, void*), void* user) {
  if (fails(Fault::build)) return CL_BUILD_PROGRAM_FAILURE;
  return real().BuildProgram(program, count, devices, options, notify, user);
}

cl_int clGetProgramBuildInfo(cl_program program, cl_device_id device, cl_program_build_info what, std::size_t size,
                             void* value, std::size_t* size_ret) {
  // The fake log answers once any build was made to fail (with AFTER = 0
  // every one was), with the size query's rules.
  if (what == CL_PROGRAM_BUILD_LOG && shim().fault == Fault::build && shim().calls.load() > shim().after) {
    if (size_ret != nullptr) *size_ret = sizeof fake_log;
    if (value == nullptr) return CL_SUCCESS;
    if (size < sizeof fake_log) return CL_INVALID_VALUE;
    std::memcpy(value, fake_log, sizeof fake_log);
    return CL_SUCCESS;
  }
  return real().GetProgramBuildInfo(program, device, what, size, value, size_ret);
}

cl_int clReleaseProgram(cl_program program) { return real().ReleaseProgram(program); }

cl_kernel clCreateKernel(cl_program program, const char* name, cl_int* status) {
  return real().CreateKernel(program, name, status);
}

cl_int clReleaseKernel(cl_kernel kernel) { return real().ReleaseKernel(kernel); }

cl_int clSetKernelArg(cl_kernel kernel, cl_uint index, std::size_t size, const void* value) {
  return real().SetKernelArg(kernel, index, size, value);
}

cl_int clEnqueueWriteBuffer(cl_command_queue queue, cl_mem buffer, cl_bool blocking, std::size_t offset,
                            std::size_t size, const void* data, cl_uint waits, const cl_event* wait_list,
                            cl_event* event) {
  return real().EnqueueWriteBuffer(queue, buffer, blocking, offset, size, data, waits, wait_list, event);
}

cl_int clEnqueueReadBuffer(cl_command_queue queue, cl_mem buffer, cl_bool blocking, std::size_t offset,
                           std::size_t size, void* data, cl_uint waits, const cl_event* wait_list, cl_event* event) {
  return real().EnqueueReadBuffer(queue, buffer, blocking, offset, size, data, waits, wait_list, event);
}

cl_int clEnqueueNDRangeKernel(cl_command_queue queue, cl_kernel kernel, cl_uint dimensions, const std::size_t* offset,
                              const std::size_t* global, const std::size_t* local, cl_uint waits,
                              const cl_event* wait_list, cl_event* event) {
  if (fails(Fault::run)) return lost_run(queue);
  return real().EnqueueNDRangeKernel(queue, kernel, dimensions, offset, global, local, waits, wait_list, event);
}

cl_int clFlush(cl_command_queue queue) { return real().Flush(queue); }

cl_int clFinish(cl_command_queue queue) {
  if (fails(Fault::run)) return lost_run(queue);
  return real().Finish(queue);
}

}  // extern "C"
