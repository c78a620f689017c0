// roughpi-bench: times the combinatorial prime count for x = 10 .. 10^18.
// The command line is ignored.
#include "benchmark_driver.h"
#include <exception>

#include "fatal_error.h"

int main() {
  roughpi::set_program_name("roughpi-bench");
  // The library reports what it cannot do (a refused table) by an
  // exception: the one line, and the status of an internal failure.
  try {
    return roughpi::run_benchmark();
  } catch (const std::exception& failure) {
    roughpi::fatal_error(roughpi::exit_internal_error, "%s", failure.what());
  }
}
