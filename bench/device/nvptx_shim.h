// The OpenCL C builtins walk.cl calls, mapped to NVVM builtins and clang's
// own, so that clang compiles the kernel to PTX without libclc (which this
// machine lacks): for ptx_counts.sh only, never built into roughpi.
// get_global_id(0) is the 1-D global id; floor has the float and double
// overloads OpenCL gives it (exact roundings, as the builtins'); popcount
// of a ulong is popc.b64.
#pragma OPENCL EXTENSION cl_khr_fp64 : enable
typedef unsigned char uchar;
typedef unsigned int uint;
typedef unsigned long ulong;
#define get_global_id(d) \
  ((ulong)__nvvm_read_ptx_sreg_ctaid_x() * (ulong)__nvvm_read_ptx_sreg_ntid_x() + (ulong)__nvvm_read_ptx_sreg_tid_x())
#define popcount(x) ((ulong)__builtin_popcountl(x))
inline float __attribute__((overloadable)) shim_floor(float x) { return __builtin_floorf(x); }
inline double __attribute__((overloadable)) shim_floor(double x) { return __builtin_floor(x); }
#define floor(x) shim_floor(x)
