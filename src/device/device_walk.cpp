// The host side of the device walk (device_walk.h) over OpenCL: one context
// and in-order queue per walker, the kernel built from the source embedded
// in the program with the quotient chosen for the device (or forced: see
// DeviceQuotient), the tables copied once. Walks are cut into chunks of at
// most 64 b (the bound on a chunk's sum in walk.cl) and gathered in one of
// two batches: when it is full, the other batch (the one on the device) is
// waited for and added up, and this one is handed over without waiting, so
// the device sums one batch while the feeding thread fills the next. Every
// sum is exact: a chunk's sum is below 2^62, its weight below 2^63, the
// product and the total 128-bit. Cost per walk: a few stores per 64 b; per
// batch one write, one kernel launch and one read.
#include "device/device_walk.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "device/opencl_api.h"
#include "device/opencl_runtime.h"
#include "roughpi/device.hpp"
#include "tuples/walk/pair_walk.h"
#include "wheel/compact_rank.h"
#include "wheel/counting_tables.h"
#include "wheel/rough_residues.h"

namespace roughpi {

extern const char* const device_walk_kernel_source;

namespace {

using namespace cl;

constexpr std::int64_t chunk_b = 64;              // b per chunk: the sum's bound (walk.cl)
constexpr std::size_t batch_chunks = 1 << 18;      // chunks per batch: up to 2^24 b
// Work items per group. Every launch has this one group size and a global
// size rounded up to it (the kernel ignores the items past the batch): a
// driver that compiles a kernel per group size (PoCL does) compiles it once.
constexpr std::size_t group_items = 64;
constexpr cl_device_type device_type_cpu = 1 << 1;  // CL_DEVICE_TYPE_CPU

// The quotient for the device when none is forced. On CPU devices the
// integer division is a few tens of cycles and does as well as the
// estimates (docs/performance.md); elsewhere it is a long routine.
DeviceQuotient chosen_quotient(const Api& a, cl_device_id device, bool fp64) {
  cl_device_type type = 0;
  if (a.GetDeviceInfo(device, CL_DEVICE_TYPE, sizeof type, &type, nullptr) == CL_SUCCESS &&
      (type & device_type_cpu) != 0) {
    return DeviceQuotient::integer;
  }
  return fp64 ? DeviceQuotient::fp64 : DeviceQuotient::fp32;
}

}  // namespace

namespace {

// Host memory a failed queue may still use (~State).
void keep_to_the_end(std::vector<cl_ulong>& memory) {
  static std::mutex mutex;
  static std::vector<std::vector<cl_ulong>> kept;
  const std::lock_guard<std::mutex> lock(mutex);
  kept.push_back(std::move(memory));
}

}  // namespace

struct DeviceWalker::State {
  struct Batch {
    std::vector<cl_ulong> chunks;     // two words per chunk (walk.cl)
    std::vector<std::int64_t> weights;  // one per chunk
    std::vector<cl_ulong> sums;       // read back from the device
    cl_mem chunk_buffer = nullptr, sum_buffer = nullptr;
    std::size_t size = 0;             // chunks gathered
    bool on_device = false;           // handed over, not yet added up
  };

  const Api* api = nullptr;
  std::string name;
  DeviceQuotient quotient = DeviceQuotient::integer;
  cl_context context = nullptr;
  cl_command_queue queue = nullptr;
  cl_program program = nullptr;
  cl_kernel kernel = nullptr;
  cl_mem words = nullptr, residues = nullptr;
  Batch batches[2];
  int filling = 0;      // the batch being filled; the other may be on the device
  wide_int total = 0;   // sums added up so far, less the offsets of every walk added

  static void keep_to_the_end(Batch& batch) {
    roughpi::keep_to_the_end(batch.chunks);
    roughpi::keep_to_the_end(batch.sums);
  }

  [[noreturn]] void fail(const std::string& what, cl_int status) const {
    throw device_failure("device " + name + ": " + what + " (OpenCL error " + std::to_string(status) + ")");
  }
  void check(cl_int status, const char* what) const {
    if (status != CL_SUCCESS) fail(what, status);
  }

  void hand_over(Batch& batch) {
    const Api& a = *api;
    const auto n = static_cast<cl_uint>(batch.size);
    const std::size_t global = (batch.size + group_items - 1) / group_items * group_items;
    const std::size_t local = group_items;
    check(a.EnqueueWriteBuffer(queue, batch.chunk_buffer, 0, 0, batch.size * 2 * sizeof(cl_ulong),
                               batch.chunks.data(), 0, nullptr, nullptr),
          "cannot send the walks (device lost?)");
    check(a.SetKernelArg(kernel, 0, sizeof batch.chunk_buffer, &batch.chunk_buffer), "kernel argument");
    check(a.SetKernelArg(kernel, 1, sizeof n, &n), "kernel argument");
    check(a.SetKernelArg(kernel, 2, sizeof words, &words), "kernel argument");
    check(a.SetKernelArg(kernel, 3, sizeof residues, &residues), "kernel argument");
    check(a.SetKernelArg(kernel, 4, sizeof batch.sum_buffer, &batch.sum_buffer), "kernel argument");
    check(a.EnqueueNDRangeKernel(queue, kernel, 1, nullptr, &global, &local, 0, nullptr, nullptr),
          "cannot run the walk (device lost?)");
    check(a.EnqueueReadBuffer(queue, batch.sum_buffer, 0, 0, batch.size * sizeof(cl_ulong), batch.sums.data(), 0,
                              nullptr, nullptr),
          "cannot read the walks' sums (device lost?)");
    check(a.Flush(queue), "cannot start the walk (device lost?)");
    batch.on_device = true;
  }

  // Waits for the queue (every batch on the device) and adds them up.
  void finish() {
    if (!batches[0].on_device && !batches[1].on_device) return;
    check(api->Finish(queue), "the walk did not finish (device lost?)");
    for (Batch& batch : batches) {
      if (!batch.on_device) continue;
      wide_int sum = 0;
      for (std::size_t i = 0; i < batch.size; ++i) sum += wide_int{batch.weights[i]} * batch.sums[i];
      total += sum;
      batch.on_device = false;
      batch.size = 0;
    }
  }

  // The filling batch is full: the other one is added up, this one handed over.
  void next_batch() {
    finish();
    hand_over(batches[filling]);
    filling ^= 1;
  }

  ~State() {
    if (api == nullptr) return;
    // A queue that does not finish cleanly (a lost device) may still have
    // transfers from or to the batches' host memory under way: that memory
    // is kept to the end of the process rather than freed under them.
    if (queue != nullptr && api->Finish(queue) != CL_SUCCESS) {
      for (Batch& batch : batches) keep_to_the_end(batch);
    }
    for (Batch& batch : batches) {
      if (batch.sum_buffer != nullptr) api->ReleaseMemObject(batch.sum_buffer);
      if (batch.chunk_buffer != nullptr) api->ReleaseMemObject(batch.chunk_buffer);
    }
    if (residues != nullptr) api->ReleaseMemObject(residues);
    if (words != nullptr) api->ReleaseMemObject(words);
    if (kernel != nullptr) api->ReleaseKernel(kernel);
    if (program != nullptr) api->ReleaseProgram(program);
    if (queue != nullptr) api->ReleaseCommandQueue(queue);
    if (context != nullptr) api->ReleaseContext(context);
  }
};

const char* device_quotient_name(DeviceQuotient quotient) {
  switch (quotient) {
    case DeviceQuotient::automatic: return "automatic";
    case DeviceQuotient::integer: return "integer";
    case DeviceQuotient::fp64: return "fp64";
    case DeviceQuotient::fp32: return "fp32";
  }
  return "automatic";
}

std::string device_quotient_options(DeviceQuotient quotient) {
  switch (quotient) {
    case DeviceQuotient::fp64: return "-DROUGHPI_QUOTIENT=2";
    case DeviceQuotient::fp32: return "-DROUGHPI_QUOTIENT=3";
    default: return "-DROUGHPI_QUOTIENT=1";
  }
}

DeviceWalker::DeviceWalker(std::int32_t index, DeviceQuotient quotient) : state_(std::make_unique<State>()) {
  State& s = *state_;
  const DeviceList& list = compute_devices();
  if (index < 0 || static_cast<std::size_t>(index) >= list.devices.size()) {
    throw device_failure("no compute device " + std::to_string(index) +
                         (list.devices.empty() ? " (" + list.problem + ")"
                                               : " (devices 0.." + std::to_string(list.devices.size() - 1) + ")"));
  }
  s.api = opencl_api();
  const ComputeDevice& found = list.devices[static_cast<std::size_t>(index)];
  s.name = std::to_string(index) + " (" + found.name + ")";
  const Api& a = *s.api;
  cl_device_id device = opencl_device(index);
  if (quotient == DeviceQuotient::fp64 && !found.fp64) {
    throw device_failure("device " + s.name + ": no fp64, so no fp64 quotient");
  }
  s.quotient = quotient == DeviceQuotient::automatic ? chosen_quotient(a, device, found.fp64) : quotient;
  cl_int status = CL_SUCCESS;
  s.context = a.CreateContext(nullptr, 1, &device, nullptr, nullptr, &status);
  s.check(status, "cannot create a context");
  s.queue = a.CreateCommandQueue(s.context, device, 0, &status);
  s.check(status, "cannot create a command queue");
  const char* source = device_walk_kernel_source;
  s.program = a.CreateProgramWithSource(s.context, 1, &source, nullptr, &status);
  s.check(status, "cannot load the kernel source");
  const std::string options = device_quotient_options(s.quotient);
  status = a.BuildProgram(s.program, 1, &device, options.c_str(), nullptr, nullptr);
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
  s.kernel = a.CreateKernel(s.program, "walk_chunk_sums", &status);
  s.check(status, "no kernel walk_chunk_sums");
  prepare_counting_tables();
  const std::size_t word_bytes = static_cast<std::size_t>(rank_word_count + rank_word_padding) * sizeof(std::uint64_t);
  s.words = a.CreateBuffer(s.context, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, word_bytes, rough_rank_words, &status);
  s.check(status, "cannot hold the rank words");
  const std::size_t residue_bytes =
      static_cast<std::size_t>(wheel_residue_count_value + rough_residue_padding) * sizeof(std::int32_t);
  s.residues =
      a.CreateBuffer(s.context, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, residue_bytes, rough_residues, &status);
  s.check(status, "cannot hold the rough residues");
  for (State::Batch& batch : s.batches) {
    batch.chunks.resize(2 * batch_chunks);
    batch.weights.resize(batch_chunks);
    batch.sums.resize(batch_chunks);
    batch.chunk_buffer =
        a.CreateBuffer(s.context, CL_MEM_READ_ONLY, 2 * batch_chunks * sizeof(cl_ulong), nullptr, &status);
    s.check(status, "cannot hold a batch of walks");
    batch.sum_buffer = a.CreateBuffer(s.context, CL_MEM_WRITE_ONLY, batch_chunks * sizeof(cl_ulong), nullptr, &status);
    s.check(status, "cannot hold a batch's sums");
  }
}

DeviceWalker::~DeviceWalker() = default;

const std::string& DeviceWalker::name() const { return state_->name; }

DeviceQuotient DeviceWalker::quotient() const { return state_->quotient; }

const char* DeviceWalker::quotient_name() const { return device_quotient_name(state_->quotient); }

void DeviceWalker::add_walk(std::int64_t weight, std::int64_t m, std::int64_t rank_v, std::int64_t count) {
  if (count <= 0) return;
  State& s = *state_;
  s.total -= wide_int{weight} * queued_walk_offset(rank_v, count);
  auto first = static_cast<cl_ulong>(rank_v + 1);
  auto left = static_cast<cl_ulong>(count);
  while (left > 0) {
    State::Batch* batch = &s.batches[s.filling];
    if (batch->size == batch_chunks) {
      s.next_batch();
      batch = &s.batches[s.filling];
    }
    const cl_ulong n = std::min<cl_ulong>(left, chunk_b);
    cl_ulong* chunk = &batch->chunks[2 * batch->size];
    chunk[0] = static_cast<cl_ulong>(m);
    chunk[1] = first * 128 + n;
    batch->weights[batch->size++] = weight;
    first += n;
    left -= n;
  }
}

wide_int DeviceWalker::take_total() {
  State& s = *state_;
  if (s.batches[s.filling].size > 0) s.next_batch();
  s.finish();
  const wide_int total = s.total;
  s.total = 0;
  return total;
}

void DeviceWalker::discard() {
  State& s = *state_;
  if (s.batches[0].on_device || s.batches[1].on_device) s.api->Finish(s.queue);
  for (State::Batch& batch : s.batches) {
    batch.on_device = false;
    batch.size = 0;
  }
  s.total = 0;
}

std::int64_t DeviceWalker::walk_sum(std::int64_t m, std::int64_t rank_v, std::int64_t count) {
  discard();
  add_walk(1, m, rank_v, count);
  return narrow_count(take_total());
}

}  // namespace roughpi
