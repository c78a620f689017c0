// The part of the OpenCL 1.2 C API that roughpi calls, declared here so that
// the build needs no OpenCL headers or library: the loader (libOpenCL.so.1,
// OpenCL.dll) is opened at run time, and each function is looked up in it
// by name (opencl_loader.cpp). Types, constants and signatures are those of
// Khronos' cl.h, whose ABI is fixed; on 64-bit systems CL_API_CALL is the
// platform's default convention.
#pragma once

#include <cstddef>
#include <cstdint>

namespace roughpi::cl {

using cl_int = std::int32_t;
using cl_uint = std::uint32_t;
using cl_ulong = std::uint64_t;
using cl_bitfield = cl_ulong;
using cl_bool = cl_uint;
using cl_platform_id = struct _cl_platform_id*;
using cl_device_id = struct _cl_device_id*;
using cl_context = struct _cl_context*;
using cl_command_queue = struct _cl_command_queue*;
using cl_mem = struct _cl_mem*;
using cl_program = struct _cl_program*;
using cl_kernel = struct _cl_kernel*;
using cl_event = struct _cl_event*;
using cl_device_type = cl_bitfield;
using cl_mem_flags = cl_bitfield;
using cl_platform_info = cl_uint;
using cl_device_info = cl_uint;
using cl_program_build_info = cl_uint;
using cl_context_properties = std::intptr_t;
using cl_command_queue_properties = cl_bitfield;

// CL_SUCCESS is the only status the code here treats as success; every other return, including the
// negative codes below, is handled as a failure.
inline constexpr cl_int CL_SUCCESS = 0;
inline constexpr cl_int CL_DEVICE_NOT_FOUND = -1;
inline constexpr cl_int CL_BUILD_PROGRAM_FAILURE = -11;
inline constexpr cl_int CL_PLATFORM_NOT_FOUND_KHR = -1001;
inline constexpr cl_bool CL_TRUE = 1;
// The literal is an unsigned int, so it widens to the 64-bit cl_device_type without sign
// extension. Passed to GetDeviceIDs, it lists the devices of every type.
inline constexpr cl_device_type CL_DEVICE_TYPE_ALL = 0xFFFFFFFF;
inline constexpr cl_platform_info CL_PLATFORM_NAME = 0x0902;
// These selectors choose which property GetDeviceInfo writes. The buffer passed must match the
// property's type: the loader reads NAME as text, MAX_COMPUTE_UNITS as cl_uint, and
// GLOBAL_MEM_SIZE and DOUBLE_FP_CONFIG as cl_ulong.
inline constexpr cl_device_info CL_DEVICE_TYPE = 0x1000;
inline constexpr cl_device_info CL_DEVICE_MAX_COMPUTE_UNITS = 0x1002;
inline constexpr cl_device_info CL_DEVICE_GLOBAL_MEM_SIZE = 0x101F;
inline constexpr cl_device_info CL_DEVICE_NAME = 0x102B;
inline constexpr cl_device_info CL_DEVICE_VERSION = 0x102F;
inline constexpr cl_device_info CL_DEVICE_EXTENSIONS = 0x1030;
inline constexpr cl_device_info CL_DEVICE_DOUBLE_FP_CONFIG = 0x1032;
inline constexpr cl_program_build_info CL_PROGRAM_BUILD_LOG = 0x1183;
// These are single bits of a 64-bit mask and are combined with |, for example a read-only buffer
// filled from host memory at creation.
inline constexpr cl_mem_flags CL_MEM_READ_WRITE = 1 << 0;
inline constexpr cl_mem_flags CL_MEM_WRITE_ONLY = 1 << 1;
inline constexpr cl_mem_flags CL_MEM_READ_ONLY = 1 << 2;
inline constexpr cl_mem_flags CL_MEM_COPY_HOST_PTR = 1 << 5;

// The functions, as pointers filled in by the loader; null until then.
struct Api {
  // The loader stores each looked-up address into these fields through reinterpret_cast, so every
  // signature here must agree with cl.h's; the compiler cannot check this.
  cl_int (*GetPlatformIDs)(cl_uint, cl_platform_id*, cl_uint*);
  // The info functions follow a two-call pattern: a first call with size 0 and a null buffer
  // returns the needed size through the last pointer, and a second call fills a buffer of that
  // size.
  cl_int (*GetPlatformInfo)(cl_platform_id, cl_platform_info, std::size_t, void*, std::size_t*);
  cl_int (*GetDeviceIDs)(cl_platform_id, cl_device_type, cl_uint, cl_device_id*, cl_uint*);
  cl_int (*GetDeviceInfo)(cl_device_id, cl_device_info, std::size_t, void*, std::size_t*);
  // The created object is the return value, and the status comes back through the final cl_int
  // pointer. The function-pointer parameter is an error callback, and the void* after it is its
  // user data.
  cl_context (*CreateContext)(const cl_context_properties*, cl_uint, const cl_device_id*,
                              void (*)(const char*, const void*, std::size_t, void*), void*, cl_int*);
  // Each Create function has a matching Release that the owner of the handle must call.
  cl_int (*ReleaseContext)(cl_context);
  cl_command_queue (*CreateCommandQueue)(cl_context, cl_device_id, cl_command_queue_properties, cl_int*);
  cl_int (*ReleaseCommandQueue)(cl_command_queue);
  // The host pointer is read at creation only when the flags include CL_MEM_COPY_HOST_PTR; the
  // size is in bytes.
  cl_mem (*CreateBuffer)(cl_context, cl_mem_flags, std::size_t, void*, cl_int*);
  cl_int (*ReleaseMemObject)(cl_mem);
  cl_program (*CreateProgramWithSource)(cl_context, cl_uint, const char**, const std::size_t*, cl_int*);
  // The const char* parameter holds the build options. When the build fails, the log can be read
  // with GetProgramBuildInfo and CL_PROGRAM_BUILD_LOG.
  cl_int (*BuildProgram)(cl_program, cl_uint, const cl_device_id*, const char*, void (*)(cl_program, void*), void*);
  cl_int (*GetProgramBuildInfo)(cl_program, cl_device_id, cl_program_build_info, std::size_t, void*, std::size_t*);
  cl_int (*ReleaseProgram)(cl_program);
  cl_kernel (*CreateKernel)(cl_program, const char*, cl_int*);
  cl_int (*ReleaseKernel)(cl_kernel);
  // Arguments are set by index. A buffer argument is passed as sizeof(cl_mem) together with a
  // pointer to the handle.
  cl_int (*SetKernelArg)(cl_kernel, cl_uint, std::size_t, const void*);
  // With blocking set to CL_TRUE, the call returns only after the host memory has been copied, so
  // the host buffer may be reused at once.
  cl_int (*EnqueueWriteBuffer)(cl_command_queue, cl_mem, cl_bool, std::size_t, std::size_t, const void*, cl_uint,
                               const cl_event*, cl_event*);
  cl_int (*EnqueueReadBuffer)(cl_command_queue, cl_mem, cl_bool, std::size_t, std::size_t, void*, cl_uint,
                              const cl_event*, cl_event*);
  // The parameters are, in order: the number of dimensions, then the global offset, global size
  // and local size arrays; a null local size leaves the group size to the implementation.
  cl_int (*EnqueueNDRangeKernel)(cl_command_queue, cl_kernel, cl_uint, const std::size_t*, const std::size_t*,
                                 const std::size_t*, cl_uint, const cl_event*, cl_event*);
  // Flush only submits the queued commands, while Finish blocks until they have all completed.
  cl_int (*Flush)(cl_command_queue);
  cl_int (*Finish)(cl_command_queue);
};

}  // namespace roughpi::cl
