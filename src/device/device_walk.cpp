// The host side of the device walk (device_walk.h) over OpenCL: one context
// and queue per walker, the kernel built from the source embedded in the
// program, the tables copied once, the item sums read back and added in
// 128 bits. Cost per walk: one kernel launch and a read of count / chunk
// sums, against count divisions on the device.
#include "device/device_walk.h"

#include <vector>

#include "device/opencl_api.h"
#include "device/opencl_runtime.h"
#include "roughpi/device.hpp"
#include "roughpi/error.hpp"
#include "tuples/walk/pair_walk.h"
#include "wheel/compact_rank.h"
#include "wheel/rough_residues.h"

namespace roughpi {

extern const char* const device_walk_kernel_source;

namespace {

using namespace cl;

constexpr cl_uint chunk = 64;  // b per work item: the sum's bound (walk.cl)

}  // namespace

struct DeviceWalker::State {
  const Api* api = nullptr;
  std::string name;
  cl_context context = nullptr;
  cl_command_queue queue = nullptr;
  cl_program program = nullptr;
  cl_kernel kernel = nullptr;
  cl_mem words = nullptr, residues = nullptr, sums = nullptr;
  std::size_t sums_capacity = 0;
  std::vector<cl_ulong> host_sums;

  [[noreturn]] void fail(const std::string& what, cl_int status) const {
    throw error("device " + name + ": " + what + " (OpenCL error " + std::to_string(status) + ")");
  }
  void check(cl_int status, const char* what) const {
    if (status != CL_SUCCESS) fail(what, status);
  }
  ~State() {
    if (api == nullptr) return;
    if (sums != nullptr) api->ReleaseMemObject(sums);
    if (residues != nullptr) api->ReleaseMemObject(residues);
    if (words != nullptr) api->ReleaseMemObject(words);
    if (kernel != nullptr) api->ReleaseKernel(kernel);
    if (program != nullptr) api->ReleaseProgram(program);
    if (queue != nullptr) api->ReleaseCommandQueue(queue);
    if (context != nullptr) api->ReleaseContext(context);
  }
};

DeviceWalker::DeviceWalker(std::int32_t index) : state_(std::make_unique<State>()) {
  State& s = *state_;
  const DeviceList& list = compute_devices();
  if (index < 0 || static_cast<std::size_t>(index) >= list.devices.size()) {
    throw error("no compute device " + std::to_string(index) +
                (list.devices.empty() ? " (" + list.problem + ")"
                                      : " (devices 0.." + std::to_string(list.devices.size() - 1) + ")"));
  }
  s.api = opencl_api();
  s.name = std::to_string(index) + " (" + list.devices[static_cast<std::size_t>(index)].name + ")";
  const Api& a = *s.api;
  cl_device_id device = opencl_device(index);
  cl_int status = CL_SUCCESS;
  s.context = a.CreateContext(nullptr, 1, &device, nullptr, nullptr, &status);
  s.check(status, "cannot create a context");
  s.queue = a.CreateCommandQueue(s.context, device, 0, &status);
  s.check(status, "cannot create a command queue");
  const char* source = device_walk_kernel_source;
  s.program = a.CreateProgramWithSource(s.context, 1, &source, nullptr, &status);
  s.check(status, "cannot load the kernel source");
  status = a.BuildProgram(s.program, 1, &device, "", nullptr, nullptr);
  if (status != CL_SUCCESS) {
    std::size_t size = 0;
    a.GetProgramBuildInfo(s.program, device, CL_PROGRAM_BUILD_LOG, 0, nullptr, &size);
    std::string log(size, '\0');
    if (size > 0) a.GetProgramBuildInfo(s.program, device, CL_PROGRAM_BUILD_LOG, size, log.data(), nullptr);
    while (!log.empty() && (log.back() == '\0' || log.back() == '\n')) log.pop_back();
    for (char& c : log) c = c == '\n' ? ' ' : c;
    if (log.size() > 300) log = log.substr(0, 300) + "...";
    s.fail("the kernel does not build: " + log, status);
  }
  s.kernel = a.CreateKernel(s.program, "walk_rank_sums", &status);
  s.check(status, "no kernel walk_rank_sums");
  prepare_counting_tables();
  const std::size_t word_bytes = static_cast<std::size_t>(rank_word_count + rank_word_padding) * sizeof(std::uint64_t);
  s.words = a.CreateBuffer(s.context, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, word_bytes, rough_rank_words, &status);
  s.check(status, "cannot hold the rank words");
  const std::size_t residue_bytes =
      static_cast<std::size_t>(wheel_residue_count_value + rough_residue_padding) * sizeof(std::int32_t);
  s.residues =
      a.CreateBuffer(s.context, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, residue_bytes, rough_residues, &status);
  s.check(status, "cannot hold the rough residues");
}

DeviceWalker::~DeviceWalker() = default;

const std::string& DeviceWalker::name() const { return state_->name; }

std::int64_t DeviceWalker::walk_sum(std::int64_t m, std::int64_t v, std::int64_t rank_v, std::int64_t count) {
  if (count <= 0) return 0;
  State& s = *state_;
  const Api& a = *s.api;
  const QueuedWalk place = queued_walk(m, v, rank_v, 1);
  const auto items = static_cast<std::size_t>((count + chunk - 1) / chunk);
  cl_int status = CL_SUCCESS;
  if (items > s.sums_capacity) {
    if (s.sums != nullptr) a.ReleaseMemObject(s.sums);
    s.sums = a.CreateBuffer(s.context, CL_MEM_WRITE_ONLY, items * sizeof(cl_ulong), nullptr, &status);
    s.check(status, "cannot hold the walk's sums");
    s.sums_capacity = items;
  }
  const cl_ulong um = static_cast<cl_ulong>(m), base = static_cast<cl_ulong>(place.base),
                 ucount = static_cast<cl_ulong>(count);
  const cl_uint index = static_cast<cl_uint>(place.index), uchunk = chunk;
  s.check(a.SetKernelArg(s.kernel, 0, sizeof um, &um), "kernel argument");
  s.check(a.SetKernelArg(s.kernel, 1, sizeof base, &base), "kernel argument");
  s.check(a.SetKernelArg(s.kernel, 2, sizeof index, &index), "kernel argument");
  s.check(a.SetKernelArg(s.kernel, 3, sizeof ucount, &ucount), "kernel argument");
  s.check(a.SetKernelArg(s.kernel, 4, sizeof uchunk, &uchunk), "kernel argument");
  s.check(a.SetKernelArg(s.kernel, 5, sizeof s.words, &s.words), "kernel argument");
  s.check(a.SetKernelArg(s.kernel, 6, sizeof s.residues, &s.residues), "kernel argument");
  s.check(a.SetKernelArg(s.kernel, 7, sizeof s.sums, &s.sums), "kernel argument");
  s.check(a.EnqueueNDRangeKernel(s.queue, s.kernel, 1, nullptr, &items, nullptr, 0, nullptr, nullptr),
          "cannot run the walk");
  s.host_sums.resize(items);
  s.check(a.EnqueueReadBuffer(s.queue, s.sums, CL_TRUE, 0, items * sizeof(cl_ulong), s.host_sums.data(), 0, nullptr,
                              nullptr),
          "cannot read the walk's sums (device lost?)");
  wide_int total = 0;
  for (const cl_ulong sum : s.host_sums) total += sum;
  return static_cast<std::int64_t>(total - queued_walk_offset(rank_v, count));
}

}  // namespace roughpi
