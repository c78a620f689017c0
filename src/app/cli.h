// The roughpi command line: pi(X) for each number given, the tuple counts
// D_k(Y) of one number, or the benchmark table with its run record. The
// options are read and checked whole (options.h) before the first (possibly
// long) count starts.
#pragma once

#include <cstdio>

namespace roughpi {

// The whole program on the given streams: results (and the help text) on
// `out`; error, --time and --status lines on `err`. Returns the exit
// status (0 done; 1 failed write, internal error or a table count that
// differs from the known value; 2 bad input). Builds the wheel tables once
// all arguments are known to be good.
int run_cli(int argc, char** argv, std::FILE* out, std::FILE* err);

}  // namespace roughpi
