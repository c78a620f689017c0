// The compute devices roughpi can count on: those of the OpenCL platforms
// installed (GPUs of any maker, and CPUs through PoCL). OpenCL is looked for
// only when asked, at run time, through the system's loader
// (libOpenCL.so.1, OpenCL.dll; ROUGHPI_OPENCL_LIBRARY names another file):
// without it there is simply no device, and everything else runs as ever.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace roughpi {

struct ComputeDevice {
  std::int32_t index = 0;       // 0, 1, ... over all platforms, in their order
  std::string platform;         // the platform's name, "Portable Computing Language"
  std::string name;             // the device's
  std::int64_t compute_units = 0;
  std::int64_t memory_bytes = 0;  // global memory
  bool fp64 = false;            // has double precision
};

struct DeviceList {
  std::vector<ComputeDevice> devices;
  // Why there are none, when there are none: "no OpenCL library
  // (libOpenCL.so.1: cannot open shared object file ...)", "no OpenCL platform".
  std::string problem;
};

// The devices found, once per process (later calls give the same list).
const DeviceList& compute_devices();

// "0: Portable Computing Language: pthread-skylake-avx512 (2 compute units,
// 23.4 GiB, fp64)".
std::string device_line(const ComputeDevice& device);

// Empty if compute_devices() has a device `index`; otherwise the one line
// saying why not: "no compute device 3 (devices 0..1)", "no compute device 0
// (no OpenCL library (...))".
std::string missing_device(std::int64_t index);

}  // namespace roughpi
