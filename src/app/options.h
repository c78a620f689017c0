// The roughpi options: what a command line asks for, read and checked whole
// before anything is counted, and the help text that lists them. An option
// with a value may be given again with the same value (harmless); a different
// value is refused, since the two would conflict. Flags may be repeated.
// Cost: linear in the arguments.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/number_parser.h"
#include "tuples/walk/pair_walk.h"

namespace roughpi {

// The most runs of a table row (--runs): enough for any spread, small enough
// that a mistyped count does not run for days.
inline constexpr std::int64_t max_table_runs = 1000;

struct CliRequest {
  std::vector<std::int64_t> numbers;  // the X arguments, in order
  bool tuples = false;
  std::int64_t tuples_y = 0;
  bool single_k = false;
  std::int64_t k = 0;  // kept in 64 bits: any k >= 14 prints 0
  bool time = false;
  bool status = false;
  bool help = false;
  bool version = false;
  bool walk_given = false;
  WalkMethod walk = best_walk_method();
  bool threads_given = false;
  std::int64_t threads = 0;  // counting threads; the CPUs available if not given
  bool table = false;
  bool to_given = false;
  std::int64_t table_to = cli_max_number;  // last x of the table
  bool runs_given = false;
  std::int64_t runs = 1;  // counts per table row
  bool json_given = false, csv_given = false, markdown_given = false;
  std::string json_file, csv_file, markdown_file;  // the run record's files
};

// Fills `request` from the arguments (argv[0] is the program). Returns an
// empty string if all are good, else the one error line (without the
// program name).
std::string read_arguments(int argc, char** argv, CliRequest& request);

// The help text: usage, options, grammar, exit status and this CPU's walks.
std::string help_text();

}  // namespace roughpi
