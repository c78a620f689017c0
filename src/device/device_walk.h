// The pair step's walks, and the deep levels' whole pair steps, on a compute
// device (the OpenCL kernels device/kernels/walk.cl and
// pair_steps.cl behind this one host interface): the device holds the
// compact rank words and the rough residues; the host cuts each walk into
// chunks of at most 4096 b, hands them and the pair steps over in batches and
// adds what comes back, times the weights, in 128 bits. One batch runs on
// the device while the next is filled. One DeviceWalker per device and
// feeding thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "roughpi/error.hpp"
#include "support/int128.h"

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

  // The pair steps the device takes whole (pair_steps.cl): those of a
  // three-factor level's run with bound n from factor v on (multiplicity 1,
  // every factor's cube at most n) where n < 2^48, v < 2^16 and n / v < 2^32:
  // the deep levels, whose walks are short.
  static constexpr std::int64_t max_pair_step_bound = std::int64_t{1} << 48;
  static constexpr std::int64_t max_pair_step_factor = std::int64_t{1} << 16;
  static constexpr std::int64_t max_pair_step_quotient = std::int64_t{1} << 32;
  static bool takes_pair_steps(std::int64_t n, std::int64_t v);

  // Adds what count_last_pairs adds for the `count` rough factors from the
  // one of rank rank_first on, with bound n and weight `weight` (closed
  // forms and walks), to the running total; the b they walk go to the
  // walked-b tally. Only where takes_pair_steps(n, first factor).
  void add_pair_steps(std::int64_t weight, std::int64_t n, std::int64_t rank_first, std::int64_t count);

  // The running total of the walks and pair steps added since the last call
  // (or discard), once the device has summed them all; starts a new total.
  int128 take_total();

  // The b walked by the pair steps of the last take_total (and those before
  // it not yet taken); starts again at 0.
  std::int64_t take_walked_b();

  // Forgets the walks and pair steps added since the last take_total (a
  // stopped task's).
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
