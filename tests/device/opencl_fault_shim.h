// What the fault-injecting OpenCL loader of the tests (opencl_fault_shim.cpp)
// reads from the environment, and what it answers, shared with the tests that
// check the failures it causes. No code: names and texts only.
#pragma once

// The fault: build, buffer, run or lost (unset or empty: none, every call
// forwarded).
#define ROUGHPI_TEST_CL_FAIL_VARIABLE "ROUGHPI_TEST_CL_FAIL"
// N: the first N calls of the fault's kind succeed, every later one fails
// (unset: 0, every call fails).
#define ROUGHPI_TEST_CL_FAIL_AFTER_VARIABLE "ROUGHPI_TEST_CL_FAIL_AFTER"

// The build log that clGetProgramBuildInfo gives for a build made to fail:
// two lines, as a compiler's log has several.
#define ROUGHPI_TEST_CL_FAKE_LOG_LINE_1 "walk.cl:1:1: error: injected build failure"
#define ROUGHPI_TEST_CL_FAKE_LOG_LINE_2 "1 error generated."
