// The host side of the device walk (device_walk.h) over OpenCL: one context
// and in-order queue per walker, the kernel built from the source embedded
// in the program with the quotient chosen for the device (or forced: see
// DeviceQuotient), the tables copied once. Two streams of items: walks cut
// into chunks of at most 4096 b (walk.cl), and the deep levels' pair steps,
// one item each (pair_steps.cl). Each stream gathers its items in one of two
// batches: when it is full, what is on the device is waited for and added
// up, and this batch is handed over without waiting, so the device sums one
// batch while the feeding thread fills the next. Every sum is exact: a
// chunk's sum is 128-bit, a pair step's fields are bounded in pair_steps.cl,
// weights are below 2^63, products and the total 128-bit. Cost per walk: a
// few stores per 4096 b; per pair step one store; per batch one write, one
// kernel launch and one read.
#include "device/device_walk.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "device/opencl_api.h"
#include "device/opencl_runtime.h"
#include "device/device.h"
#include "wheel/compact_rank.h"
#include "wheel/counting_tables.h"
#include "wheel/rough_residues.h"

namespace roughpi {

extern const char* const device_walk_kernel_source;

namespace {

using namespace cl;

constexpr std::int64_t chunk_b = 4096;  // b per chunk (walk.cl: the chunk word's count field)
constexpr std::size_t batch_items = 1 << 18;  // per batch: walk chunks (up to 2^24 b) or pair steps
// Work items per group. Every launch has this one group size and a global
// size rounded up to it (the kernel ignores the items past the batch): a
// driver that compiles a kernel per group size (PoCL does) compiles it once.
constexpr std::size_t group_items = 64;
constexpr cl_device_type device_type_cpu = 1 << 1;  // CL_DEVICE_TYPE_CPU

// The quotient for the device when none is forced. On CPU devices the
// integer division is a few tens of cycles and does as well as the
// estimates (docs/notes/walk-kernels.md); elsewhere it is a long routine.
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
  // A batch of one stream's items: their input words, their weights (kept
  // here) and the words the device gives back.
  struct Batch {
    std::vector<cl_ulong> input;
    std::vector<std::int64_t> weights;
    std::vector<cl_ulong> sums;
    cl_mem input_buffer = nullptr, sum_buffer = nullptr;
    std::size_t size = 0;    // items gathered
    bool on_device = false;  // handed over, not yet added up
  };
  // The items of one kernel: walk chunks (two words each) or pair steps (one).
  struct Stream {
    Stream(const char* kernel, std::size_t in, std::size_t out) : kernel_name(kernel), input_words(in), output_words(out) {}
    const char* kernel_name;
    std::size_t input_words, output_words;
    cl_kernel kernel = nullptr;
    Batch batches[2];
    int filling = 0;  // the batch being filled; the other may be on the device
  };

  const Api* api = nullptr;
  std::string name;
  DeviceQuotient quotient = DeviceQuotient::integer;
  cl_context context = nullptr;
  cl_command_queue queue = nullptr;
  cl_program program = nullptr;
  cl_mem words = nullptr, residues = nullptr;
  Stream streams[2] = {{"walk_chunk_sums", 2, 2}, {"pair_step_sums", 1, 2}};
  Stream& walks = streams[0];
  Stream& steps = streams[1];
  int128 total = 0;        // sums added up so far, less the offsets of every walk added
  std::int64_t walked_b = 0;  // the b the pair steps added up so far walked

  static void keep_to_the_end(Batch& batch) {
    roughpi::keep_to_the_end(batch.input);
    roughpi::keep_to_the_end(batch.sums);
  }

  [[noreturn]] void fail(const std::string& what, cl_int status) const {
    throw device_failure("device " + name + ": " + what + " (OpenCL error " + std::to_string(status) + ")");
  }
  void check(cl_int status, const char* what) const {
    if (status != CL_SUCCESS) fail(what, status);
  }

  void hand_over(Stream& stream, Batch& batch) {
    const Api& a = *api;
    const auto n = static_cast<cl_uint>(batch.size);
    const std::size_t global = (batch.size + group_items - 1) / group_items * group_items;
    const std::size_t local = group_items;
    cl_kernel kernel = stream.kernel;
    check(a.EnqueueWriteBuffer(queue, batch.input_buffer, 0, 0, batch.size * stream.input_words * sizeof(cl_ulong),
                               batch.input.data(), 0, nullptr, nullptr),
          "cannot send the walks (device lost?)");
    check(a.SetKernelArg(kernel, 0, sizeof batch.input_buffer, &batch.input_buffer), "kernel argument");
    check(a.SetKernelArg(kernel, 1, sizeof n, &n), "kernel argument");
    check(a.SetKernelArg(kernel, 2, sizeof words, &words), "kernel argument");
    check(a.SetKernelArg(kernel, 3, sizeof residues, &residues), "kernel argument");
    check(a.SetKernelArg(kernel, 4, sizeof batch.sum_buffer, &batch.sum_buffer), "kernel argument");
    check(a.EnqueueNDRangeKernel(queue, kernel, 1, nullptr, &global, &local, 0, nullptr, nullptr),
          "cannot run the walk (device lost?)");
    check(a.EnqueueReadBuffer(queue, batch.sum_buffer, 0, 0, batch.size * stream.output_words * sizeof(cl_ulong), batch.sums.data(), 0,
                              nullptr, nullptr),
          "cannot read the walks' sums (device lost?)");
    check(a.Flush(queue), "cannot start the walk (device lost?)");
    batch.on_device = true;
  }

  // A walk chunk's sum times its weight; a pair step's W * L + W / 2 *
  // closed + W / 6 (pair_steps.cl), its walked b tallied.
  void add_up(const Stream& stream, Batch& batch) {
    int128 sum = 0;
    if (&stream == &walks) {
      for (std::size_t i = 0; i < batch.size; ++i) {
        const int128 chunk = static_cast<int128>((static_cast<unsigned __int128>(batch.sums[2 * i + 1]) << 64) |
                                                     batch.sums[2 * i]);
        sum += batch.weights[i] * chunk;
      }
    } else {
      std::int64_t walked = 0;
      for (std::size_t i = 0; i < batch.size; ++i) {
        const cl_ulong word = batch.sums[2 * i + 1];
        const std::int64_t w = batch.weights[i];
        const auto walk = static_cast<std::int64_t>(batch.sums[2 * i]);
        const auto closed = static_cast<std::int64_t>(word >> 16);
        walked += static_cast<std::int64_t>(word & 0xffff);
        sum += int128{w} * walk + int128{w / 2} * closed + w / 6;
      }
      walked_b += walked;
    }
    total += sum;
    batch.on_device = false;
    batch.size = 0;
  }

  // Whether a batch is on the device.
  bool busy() const {
    for (const Stream& stream : streams) {
      if (stream.batches[0].on_device || stream.batches[1].on_device) return true;
    }
    return false;
  }

  // Waits for the queue (every batch on the device) and adds them up.
  void finish() {
    if (!busy()) return;
    check(api->Finish(queue), "the walk did not finish (device lost?)");
    for (Stream& stream : streams) {
      for (Batch& batch : stream.batches) {
        if (batch.on_device) add_up(stream, batch);
      }
    }
  }

  // The stream's filling batch is full: what is on the device is added up,
  // this batch handed over.
  void next_batch(Stream& stream) {
    finish();
    hand_over(stream, stream.batches[stream.filling]);
    stream.filling ^= 1;
  }

  // The stream's batch to add an item to, with room for it.
  Batch& filling_batch(Stream& stream) {
    if (stream.batches[stream.filling].size == batch_items) next_batch(stream);
    return stream.batches[stream.filling];
  }

  ~State() {
    if (api == nullptr) return;
    // A queue that does not finish cleanly (a lost device) may still have
    // transfers from or to the batches' host memory under way: that memory
    // is kept to the end of the process rather than freed under them.
    const bool clean = queue == nullptr || api->Finish(queue) == CL_SUCCESS;
    for (Stream& stream : streams) {
      for (Batch& batch : stream.batches) {
        if (!clean) keep_to_the_end(batch);
        if (batch.sum_buffer != nullptr) api->ReleaseMemObject(batch.sum_buffer);
        if (batch.input_buffer != nullptr) api->ReleaseMemObject(batch.input_buffer);
      }
      if (stream.kernel != nullptr) api->ReleaseKernel(stream.kernel);
    }
    if (residues != nullptr) api->ReleaseMemObject(residues);
    if (words != nullptr) api->ReleaseMemObject(words);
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
  if (const std::string missing = missing_device(index); !missing.empty()) throw device_failure(missing);
  const DeviceList& list = compute_devices();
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
  for (State::Stream& stream : s.streams) {
    stream.kernel = a.CreateKernel(s.program, stream.kernel_name, &status);
    if (status != CL_SUCCESS) s.fail(std::string("no kernel ") + stream.kernel_name, status);
  }
  prepare_counting_tables();
  const std::size_t word_bytes = static_cast<std::size_t>(rank_word_count + rank_word_padding) * sizeof(std::uint64_t);
  s.words = a.CreateBuffer(s.context, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, word_bytes, rough_rank_words, &status);
  s.check(status, "cannot hold the rank words");
  const std::size_t residue_bytes =
      static_cast<std::size_t>(wheel_residue_count_value + rough_residue_padding) * sizeof(std::int32_t);
  s.residues =
      a.CreateBuffer(s.context, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, residue_bytes, rough_residues, &status);
  s.check(status, "cannot hold the rough residues");
  for (State::Stream& stream : s.streams) {
    for (State::Batch& batch : stream.batches) {
      batch.input.resize(stream.input_words * batch_items);
      batch.weights.resize(batch_items);
      batch.sums.resize(stream.output_words * batch_items);
      batch.input_buffer = a.CreateBuffer(s.context, CL_MEM_READ_ONLY, stream.input_words * batch_items * sizeof(cl_ulong),
                                          nullptr, &status);
      s.check(status, "cannot hold a batch of walks");
      batch.sum_buffer = a.CreateBuffer(s.context, CL_MEM_WRITE_ONLY, stream.output_words * batch_items * sizeof(cl_ulong),
                                        nullptr, &status);
      s.check(status, "cannot hold a batch's sums");
    }
  }
}

DeviceWalker::~DeviceWalker() = default;

const std::string& DeviceWalker::name() const { return state_->name; }

DeviceQuotient DeviceWalker::quotient() const { return state_->quotient; }

const char* DeviceWalker::quotient_name() const { return device_quotient_name(state_->quotient); }

void DeviceWalker::add_walk(std::int64_t weight, std::int64_t m, std::int64_t rank_v, std::int64_t count) {
  if (count <= 0) return;
  State& s = *state_;
  s.total -= int128{weight} * queued_walk_offset(rank_v, count);
  auto first = static_cast<cl_ulong>(rank_v + 1);
  auto left = static_cast<cl_ulong>(count);
  while (left > 0) {
    State::Batch& batch = s.filling_batch(s.walks);
    const cl_ulong n = std::min<cl_ulong>(left, chunk_b);
    cl_ulong* chunk = &batch.input[2 * batch.size];
    chunk[0] = static_cast<cl_ulong>(m);
    chunk[1] = first * 8192 + n;
    batch.weights[batch.size++] = weight;
    first += n;
    left -= n;
  }
}

bool DeviceWalker::takes_pair_steps(std::int64_t n, std::int64_t v) {
  return n < max_pair_step_bound && v < max_pair_step_factor && n / v < max_pair_step_quotient;
}

void DeviceWalker::add_pair_steps(std::int64_t weight, std::int64_t n, std::int64_t rank_first, std::int64_t count) {
  State& s = *state_;
  for (std::int64_t j = 0; j < count; ++j) {
    State::Batch& batch = s.filling_batch(s.steps);
    batch.input[batch.size] = (static_cast<cl_ulong>(n) << 16) | static_cast<cl_ulong>(rank_first + j);
    batch.weights[batch.size++] = weight;
  }
}

int128 DeviceWalker::take_total() {
  State& s = *state_;
  for (State::Stream& stream : s.streams) {
    State::Batch& batch = stream.batches[stream.filling];
    if (batch.size > 0) {
      s.hand_over(stream, batch);
      stream.filling ^= 1;
    }
  }
  s.finish();
  const int128 total = s.total;
  s.total = 0;
  return total;
}

std::int64_t DeviceWalker::take_walked_b() {
  const std::int64_t walked = state_->walked_b;
  state_->walked_b = 0;
  return walked;
}

void DeviceWalker::discard() {
  State& s = *state_;
  if (s.busy()) s.api->Finish(s.queue);
  for (State::Stream& stream : s.streams) {
    for (State::Batch& batch : stream.batches) {
      batch.on_device = false;
      batch.size = 0;
    }
  }
  s.total = 0;
  s.walked_b = 0;
}

std::int64_t DeviceWalker::walk_sum(std::int64_t m, std::int64_t rank_v, std::int64_t count) {
  discard();
  add_walk(1, m, rank_v, count);
  return narrow_count(take_total());
}

}  // namespace roughpi
