// The pair step's walk on a compute device (the OpenCL kernel
// tuples/walk/arch/opencl/walk.cl behind this one host interface): the
// device holds the compact rank words and the rough residues, and sums
// R(floor(m / b) + 1) over the b of a walk, in work items of `chunk` b,
// whose sums the host adds exactly. One DeviceWalker per device and thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "roughpi/int128.hpp"

namespace roughpi {

class DeviceWalker {
 public:
  // Opens device `index` of compute_devices(), builds the kernel and loads
  // the tables (built first if need be). Failure: roughpi::error naming the
  // device and the problem (the build log's first lines for a kernel that
  // does not build).
  explicit DeviceWalker(std::int32_t index);
  ~DeviceWalker();
  DeviceWalker(const DeviceWalker&) = delete;
  DeviceWalker& operator=(const DeviceWalker&) = delete;

  // L(m, v) = sum over the `count` rough b after rough v (R(v) = rank_v) of
  // R(m / b + 1) - R(b) - 1, for m < 2^63 and b <= sqrt(m).
  std::int64_t walk_sum(std::int64_t m, std::int64_t v, std::int64_t rank_v, std::int64_t count);

  const std::string& name() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace roughpi
