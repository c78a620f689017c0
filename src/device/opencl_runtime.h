// The opened OpenCL loader, for the device's host code (opencl_loader.cpp).
#pragma once

#include <cstdint>

#include "device/opencl_api.h"

namespace roughpi {

// The loader's functions; null if there is no usable loader.
const cl::Api* opencl_api();

// The OpenCL id of device `index` of compute_devices(); null if none.
cl::cl_device_id opencl_device(std::int32_t index);

}  // namespace roughpi
