// The roughpi options: what a command line asks for, read and checked whole
// before anything is counted, and the help text that lists them. An option
// with a value may be given again with the same value (harmless); a different
// value is refused, since the two would conflict. Flags may be repeated.
// A value may follow its option as the next argument, after '=' in the long
// form (--threads=2) or attached to the short one (-t2), as GNU tools take
// them; only the last two let a value start with '-'.
// Cost: linear in the arguments.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "number_parser.h"
#include "walk/walk.h"

namespace roughpi {

// The most runs of a table row (--runs): enough for any spread, small enough
// that a mistyped count does not run for days.
inline constexpr std::int64_t max_table_runs = 1000;

// The table's last row unless --to says otherwise: roughpi-bench's 10^18.
inline constexpr int128 default_table_to = wide_power_of_ten(18);

struct CliRequest {
  std::vector<int128> numbers;  // the X arguments, in order
  bool tuples = false;
  int128 tuples_y = 0;
  bool single_k = false;
  int128 k = 0;  // any number: from k = 17 on every D_k(y) is 0
  bool time = false;
  bool status = false;
  bool help = false;
  bool version = false;
  bool devices = false;  // --devices: list the compute devices
  bool walk_given = false;
  WalkMethod walk = best_walk_method();
  bool threads_given = false;
  std::int64_t threads = 0;  // counting threads; the CPUs available if not given; 0 only with a device
  bool device_given = false;
  std::int64_t device = 0;  // --device N: device N of --devices counts too
  bool table = false;
  bool to_given = false;
  int128 table_to = default_table_to;  // last x of the table
  bool runs_given = false;
  std::int64_t runs = 1;  // counts per table row
  bool json_given = false, csv_given = false, markdown_given = false;
  std::string json_file, csv_file, markdown_file;  // the run record's files
  bool checkpoint_given = false;
  std::string checkpoint_file;  // where a long count keeps its finished tasks
  bool part_given = false;
  std::int64_t part = 1, parts = 1;  // --part I/N: part I of N of the count
  bool estimate = false;  // print how long each count would take, count nothing
  bool combine = false;
  std::vector<std::string> combine_files;  // --combine: the parts' checkpoints
  // --recount P: recount a random P percent of each part's tasks (at least
  // one per part; 100: every task) and refuse the combine on any difference.
  bool recount_given = false;
  std::int64_t recount_percent = 0;
};

// The most parts a count may be split into (--part I/N).
inline constexpr std::int64_t max_count_parts = 100000;

// Fills `request` from the arguments (argv[0] is the program). Returns an
// empty string if all are good, else the one error line (without the
// program name).
std::string read_arguments(int argc, char** argv, CliRequest& request);

// The help text: usage, options, grammar, exit status and this CPU's walks.
std::string help_text();

}  // namespace roughpi
