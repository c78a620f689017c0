// The pair step's walks on a compute device (the OpenCL kernel
// tuples/walk/arch/opencl/walk.cl behind this one host interface): the
// device holds the compact rank words and the rough residues; the host cuts
// each walk into chunks of at most 64 b, hands them over in batches and adds
// the chunks' sums, times their walks' weights, in 128 bits. One batch runs
// on the device while the next is filled. One DeviceWalker per device and
// feeding thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "roughpi/error.hpp"
#include "roughpi/int128.hpp"

namespace roughpi {

// A device that failed (a refused allocation, a lost device, a kernel that
// does not build): the message names the device and the problem.
struct device_failure : error {
  using error::error;
};

// How the kernel takes floor(m / b) (walk.cl; each is exact): a 64-bit
// integer division, cheap on CPUs and a long routine on GPUs; an FP64
// estimate and one integer correction; FP32 estimates in three rounds and
// one correction, for devices without fp64. automatic: integer on a CPU
// device, else fp64 where the device has it, else fp32.
enum class DeviceQuotient { automatic, integer, fp64, fp32 };

// "automatic", "integer", "fp64", "fp32".
const char* device_quotient_name(DeviceQuotient quotient);

// The options that build walk.cl with `quotient` (not automatic).
std::string device_quotient_options(DeviceQuotient quotient);

class DeviceWalker {
 public:
  // Opens device `index` of compute_devices(), builds the kernel with
  // `quotient` (automatic: chosen for the device) and loads the tables
  // (built first if need be). Failure, fp64 forced on a device without it
  // included: device_failure.
  explicit DeviceWalker(std::int32_t index, DeviceQuotient quotient = DeviceQuotient::automatic);
  ~DeviceWalker();
  DeviceWalker(const DeviceWalker&) = delete;
  DeviceWalker& operator=(const DeviceWalker&) = delete;

  // Adds weight * L to the running total, L the walk of the `count` rough b
  // after the rough number of rank rank_v: the sum of R(m / b + 1) - R(b) - 1,
  // for m < 2^63 and every b <= sqrt(m). The sum may be worked out later.
  void add_walk(std::int64_t weight, std::int64_t m, std::int64_t rank_v, std::int64_t count);

  // The running total of the walks added since the last call (or discard),
  // once the device has summed them all; starts a new total.
  wide_int take_total();

  // Forgets the walks added since the last take_total (a stopped task's).
  void discard();

  // L(m, v) of one walk, v of rank rank_v: add_walk and take_total.
  std::int64_t walk_sum(std::int64_t m, std::int64_t rank_v, std::int64_t count);

  // "N (name)": the index and the device's name, as messages give it.
  const std::string& name() const;

  // The quotient the kernel was built with (never automatic), and its name.
  DeviceQuotient quotient() const;
  const char* quotient_name() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace roughpi
