// The option table and the reading of a command line (options.h). Every
// argument is checked before the first count, so a bad one anywhere is
// reported before anything is printed: one line naming the argument, shown
// escaped (shown_argument.h).
#include "options.h"

#include <cstring>

#include "shown_argument.h"
#include "run/counting_team.h"

namespace roughpi {

namespace {

enum class ValueKind { none, number, walk, file, part };

// One option. A value is kept as given (for the message when it is given
// again differently) and, for a number, as its value.
struct OptionInfo {
  const char* short_name;  // "-h", or null
  const char* long_name;   // "--help", or null
  bool CliRequest::*given;
  ValueKind kind;
  int128 CliRequest::*number;        // where a number of any size goes, or
  std::int64_t CliRequest::*count;     // where a small one goes (within 64 bits by max_value)
  std::string CliRequest::*file;       // where a file name goes
  int128 min_value, max_value;       // the numbers accepted, and
  const char* value_name;             // what the number is called when outside them
};

constexpr int128 no_limit = cli_max_number;

// The largest device number accepted (--device): far more than a machine has.
constexpr int128 max_device_number = 1023;

const OptionInfo option_table[] = {
    {nullptr, "--time", &CliRequest::time, ValueKind::none, nullptr, nullptr, nullptr, 0, 0, nullptr},
    {nullptr, "--status", &CliRequest::status, ValueKind::none, nullptr, nullptr, nullptr, 0, 0, nullptr},
    {"-h", "--help", &CliRequest::help, ValueKind::none, nullptr, nullptr, nullptr, 0, 0, nullptr},
    {"-v", "--version", &CliRequest::version, ValueKind::none, nullptr, nullptr, nullptr, 0, 0, nullptr},
    {nullptr, "--devices", &CliRequest::devices, ValueKind::none, nullptr, nullptr, nullptr, 0, 0, nullptr},
    {nullptr, "--tuples", &CliRequest::tuples, ValueKind::number, &CliRequest::tuples_y, nullptr, nullptr, 0,
     no_limit, nullptr},
    {"-k", nullptr, &CliRequest::single_k, ValueKind::number, &CliRequest::k, nullptr, nullptr, 1, no_limit,
     "tuple length"},
    {"-t", "--threads", &CliRequest::threads_given, ValueKind::number, nullptr, &CliRequest::threads, nullptr, 0,
     max_counting_threads, "thread count"},
    {nullptr, "--device", &CliRequest::device_given, ValueKind::number, nullptr, &CliRequest::device, nullptr, 0,
     max_device_number, "device number"},
    {nullptr, "--walk", &CliRequest::walk_given, ValueKind::walk, nullptr, nullptr, nullptr, 0, 0, nullptr},
    {nullptr, "--table", &CliRequest::table, ValueKind::none, nullptr, nullptr, nullptr, 0, 0, nullptr},
    {nullptr, "--to", &CliRequest::to_given, ValueKind::number, &CliRequest::table_to, nullptr, nullptr, 0,
     no_limit, nullptr},
    {nullptr, "--runs", &CliRequest::runs_given, ValueKind::number, nullptr, &CliRequest::runs, nullptr, 1,
     max_table_runs, "run count"},
    {nullptr, "--export-json", &CliRequest::json_given, ValueKind::file, nullptr, nullptr, &CliRequest::json_file,
     0, 0, nullptr},
    {nullptr, "--export-csv", &CliRequest::csv_given, ValueKind::file, nullptr, nullptr, &CliRequest::csv_file, 0,
     0, nullptr},
    {nullptr, "--export-markdown", &CliRequest::markdown_given, ValueKind::file, nullptr, nullptr,
     &CliRequest::markdown_file, 0, 0, nullptr},
    {nullptr, "--checkpoint", &CliRequest::checkpoint_given, ValueKind::file, nullptr, nullptr,
     &CliRequest::checkpoint_file, 0, 0, nullptr},
    {nullptr, "--part", &CliRequest::part_given, ValueKind::part, nullptr, nullptr, nullptr, 0, 0, nullptr},
    {nullptr, "--combine", &CliRequest::combine, ValueKind::none, nullptr, nullptr, nullptr, 0, 0, nullptr},
    {nullptr, "--recount", &CliRequest::recount_given, ValueKind::number, nullptr, &CliRequest::recount_percent,
     nullptr, 1, 100, "percentage"},
    {nullptr, "--estimate", &CliRequest::estimate, ValueKind::none, nullptr, nullptr, nullptr, 0, 0, nullptr},
};
constexpr std::size_t option_count = sizeof option_table / sizeof option_table[0];

// The name an option goes by in messages that are not about one argument.
const char* option_name(const OptionInfo& option) {
  return option.long_name != nullptr ? option.long_name : option.short_name;
}

const OptionInfo& option_named(const char* name) {
  for (const OptionInfo& option : option_table) {
    if (std::strcmp(option_name(option), name) == 0) return option;
  }
  return option_table[0];  // not reached: every name asked for is in the table
}

// 10, 100, ..., 10^22.
bool is_table_end(int128 x) {
  int128 power = 10;
  while (power < x && power <= cli_max_number / 10) power *= 10;
  return power == x;
}

// An option argument taken apart as GNU tools do: "--threads=2" is the long
// option and its value after '=', "-t2" the short one with its value attached
// (only an option with a value takes one), "--threads" or "-t" the option
// alone (its value, if it has one, is the next argument).
struct SplitOption {
  const OptionInfo* option = nullptr;  // null: no such option
  std::string name;                    // as spelled, without the value
  const char* attached = nullptr;      // the value in the same argument, or null
};

SplitOption split_option(const char* arg) {
  SplitOption split;
  if (arg[1] == '-') {
    const char* equals = std::strchr(arg, '=');
    split.name = equals != nullptr ? std::string(arg, equals) : std::string(arg);
    if (equals != nullptr) split.attached = equals + 1;
    for (const OptionInfo& option : option_table) {
      if (option.long_name != nullptr && split.name == option.long_name) split.option = &option;
    }
    return split;
  }
  split.name = std::string(arg, 2);  // "-x...": looks_like_option has seen two characters
  for (const OptionInfo& option : option_table) {
    if (option.short_name == nullptr || split.name != option.short_name) continue;
    if (arg[2] == '\0') {
      split.option = &option;
    } else if (option.kind != ValueKind::none) {
      split.option = &option;
      split.attached = arg + 2;
    }
  }
  return split;
}

// "walks here: literal, compact, avx2, avx512": the walks this CPU can run.
std::string walks_here() {
  std::string names;
  for (WalkMethod method : all_walk_methods) {
    if (!walk_method_available(method)) continue;
    names += names.empty() ? "walks here: " : ", ";
    names += walk_method_name(method);
  }
  return names;
}

// "-x..." and "--..." are options; "-5", "-.5" or "-" are malformed numbers.
bool looks_like_option(const char* arg) {
  const char c = arg[0] == '-' ? arg[1] : '\0';
  return c == '-' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

const char* value_missing(ValueKind kind) {
  switch (kind) {
    case ValueKind::walk:
      return "a name";
    case ValueKind::file:
      return "a file name";
    case ValueKind::part:
      return "a part I/N";
    default:
      return "a number";
  }
}

const char* values_plural(ValueKind kind) {
  switch (kind) {
    case ValueKind::walk:
      return "walks";
    case ValueKind::file:
      return "files";
    case ValueKind::part:
      return "parts";
    default:
      return "numbers";
  }
}

// "I/N" with 1 <= I <= N <= max_count_parts, both plain decimals.
std::string read_part(const char* text, CliRequest& request, int128& value) {
  const std::string problem = "part " + shown_argument(text) + " is not I/N with 1 <= I <= N <= " +
                              std::to_string(max_count_parts);
  std::int64_t numbers[2] = {0, 0};
  const char* at = text;
  for (int n = 0; n < 2; ++n) {
    if (*at < '0' || *at > '9') return problem;
    for (; *at >= '0' && *at <= '9'; ++at) {
      numbers[n] = numbers[n] * 10 + (*at - '0');
      if (numbers[n] > max_count_parts) return problem;
    }
    if (n == 0 && *at++ != '/') return problem;
  }
  if (*at != '\0' || numbers[0] < 1 || numbers[0] > numbers[1]) return problem;
  request.part = numbers[0];
  request.parts = numbers[1];
  value = numbers[0] * (max_count_parts + 1) + numbers[1];
  return "";
}

// Reads the value of `option` from `value_arg` into `request`, and sets
// `value` to what is compared when the option is given again (the number,
// or the walk). Returns the error line, or "".
std::string read_value(const OptionInfo& option, const char* value_arg, CliRequest& request,
                       int128& value) {
  switch (option.kind) {
    case ValueKind::walk: {
      WalkMethod walk = WalkMethod::literal;
      if (!walk_method_from_name(value_arg, walk) || !walk_method_available(walk)) {
        return "no walk " + shown_argument(value_arg) + " on this CPU (" + walks_here() + ")";
      }
      request.walk = walk;
      value = static_cast<int>(walk);
      return "";
    }
    case ValueKind::file:
      if (*value_arg == '\0') return std::string("option '") + option_name(option) + "' needs a file name";
      request.*option.file = value_arg;
      value = 0;
      return "";
    case ValueKind::part:
      return read_part(value_arg, request, value);
    default:
      break;
  }
  if (const char* problem = parse_number(value_arg, value)) {
    const std::string what = option.value_name != nullptr ? std::string(option.value_name) + " " : "";
    // Below a least value above 0, as the library words it: "tuple length
    // '-1' is less than 1".
    if (problem == negative_number && option.value_name != nullptr && option.min_value > 0) {
      return what + shown_argument(value_arg) + " is less than " + to_decimal(option.min_value);
    }
    return what + shown_argument(value_arg) + " " + problem;
  }
  if (option.value_name != nullptr && value < option.min_value) {
    return std::string(option.value_name) + " " + shown_argument(value_arg) + " is less than " +
           to_decimal(option.min_value);
  }
  if (option.value_name != nullptr && value > option.max_value) {
    return std::string(option.value_name) + " " + shown_argument(value_arg) + " is more than " +
           to_decimal(option.max_value);
  }
  if (option.number == &CliRequest::table_to && !is_table_end(value)) {
    return shown_argument(value_arg) + " is not a power of ten from 10 to " + cli_max_number_text;
  }
  if (option.count != nullptr) {
    request.*option.count = static_cast<std::int64_t>(value);  // within max_value
  } else {
    request.*option.number = value;
  }
  return "";
}

// The checks between options, once all are read.
std::string check_combinations(const CliRequest& request, const char* first_number_arg) {
  if (request.combine) {
    // A recount counts, so the threads and the walk apply, and --status shows it.
    const char* const with_combine[] = {"--combine", "--help",   "--version", "--recount",
                                        "--threads", "--walk", "--status",  "--device"};
    for (const OptionInfo& option : option_table) {
      const char* name = option_name(option);
      bool goes = false;
      for (const char* other : with_combine) goes = goes || std::strcmp(name, other) == 0;
      if (request.*option.given && !goes) return std::string("option '") + name + "' does not go with '--combine'";
    }
    if (request.combine_files.empty() && !request.help && !request.version) {
      return "option '--combine' needs the checkpoints of the parts";
    }
    return "";
  }
  if (request.recount_given) return "option '--recount' goes only with '--combine'";
  if (request.devices && first_number_arg != nullptr) {
    return "unexpected number " + shown_argument(first_number_arg) + ": '--devices' takes no number";
  }
  if (request.estimate) {
    for (const char* other : {"--checkpoint", "--part", "--time", "--export-json", "--export-csv",
                              "--export-markdown"}) {
      if (request.*option_named(other).given) return std::string("option '") + other + "' does not go with '--estimate'";
    }
  }
  if (request.part_given && !request.checkpoint_given) return "option '--part' goes only with '--checkpoint'";
  if (request.checkpoint_given) {
    if (request.table) return "options '--checkpoint' and '--table' do not go together";
    if (!request.tuples && request.numbers.size() > 1) return "option '--checkpoint' takes one number per run";
  }
  for (const char* table_only : {"--to", "--runs", "--export-json", "--export-csv", "--export-markdown"}) {
    if (request.*option_named(table_only).given && !request.table) {
      return std::string("option '") + table_only + "' goes only with '--table'";
    }
  }
  if (request.table) {
    if (request.tuples) return "options '--table' and '--tuples' do not go together";
    if (request.time) return "option '--time' does not go with '--table': each row shows its time";
    if (first_number_arg != nullptr) {
      return "unexpected number " + shown_argument(first_number_arg) + ": '--table' takes no number";
    }
    // Two records in one file: one would overwrite the other.
    const struct {
      bool given;
      const std::string& file;
      const char* option;
    } exports[] = {{request.json_given, request.json_file, "--export-json"},
                   {request.csv_given, request.csv_file, "--export-csv"},
                   {request.markdown_given, request.markdown_file, "--export-markdown"}};
    for (std::size_t a = 0; a < 3; ++a) {
      for (std::size_t b = a + 1; b < 3; ++b) {
        if (exports[a].given && exports[b].given && exports[a].file == exports[b].file) {
          return std::string("options '") + exports[a].option + "' and '" + exports[b].option +
                 "' name the same file " + shown_argument(exports[a].file);
        }
      }
    }
  }

  if (request.single_k && !request.tuples) return "option '-k' goes only with '--tuples'";
  if (request.tuples && first_number_arg != nullptr) {
    return "unexpected number " + shown_argument(first_number_arg) +
           ": '--tuples' takes exactly one number";
  }
  if (!request.help && !request.version && !request.devices && !request.tuples && !request.table &&
      request.numbers.empty()) {
    return "no number to count (see 'roughpi --help')";
  }
  return "";
}

}  // namespace

std::string read_arguments(int argc, char** argv, CliRequest& request) {
  const char* first_number_arg = nullptr;
  bool options_ended = false;  // after "--" every argument is a number
  // Each option's first value: as given, and as read.
  const char* first_text[option_count] = {};
  int128 first_value[option_count] = {};
  // With --combine the other arguments are files, wherever it stands.
  for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (std::strcmp(argv[i], "--combine") == 0) request.combine = true;
  }

  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (!options_ended && std::strcmp(arg, "--") == 0) {
      options_ended = true;
      continue;
    }
    if (request.combine && (options_ended || !looks_like_option(arg))) {
      request.combine_files.push_back(arg);
      continue;
    }
    if (options_ended || !looks_like_option(arg)) {
      int128 x = 0;
      if (const char* problem = parse_number(arg, x)) return shown_argument(arg) + " " + problem;
      if (first_number_arg == nullptr) first_number_arg = arg;
      request.numbers.push_back(x);
      continue;
    }

    const SplitOption split = split_option(arg);
    const OptionInfo* option = split.option;
    if (option == nullptr) return "unknown option " + shown_argument(arg);
    const std::string shown_name = shown_argument(split.name);
    bool& given = request.*option->given;
    if (option->kind == ValueKind::none) {
      if (split.attached != nullptr) return "option " + shown_name + " takes no value";
      given = true;
      continue;
    }
    // The value: attached ("--threads=", empty, is none), or else the next
    // argument unless that is an option, which means the value was left out.
    const char* value_arg = split.attached;
    if (value_arg == nullptr && i + 1 < argc && !looks_like_option(argv[i + 1])) value_arg = argv[++i];
    if (value_arg == nullptr || (split.attached != nullptr && *value_arg == '\0')) {
      std::string line = "option " + shown_name + " needs " + value_missing(option->kind);
      if (option->kind == ValueKind::walk) line += " (" + walks_here() + ")";
      return line;
    }
    const std::size_t index = static_cast<std::size_t>(option - option_table);
    const std::string earlier_file = option->kind == ValueKind::file ? request.*option->file : "";
    int128 value = 0;
    const std::string problem = read_value(*option, value_arg, request, value);
    if (!problem.empty()) return problem;
    if (given) {
      const bool same = option->kind == ValueKind::file ? earlier_file == value_arg
                                                        : value == first_value[index];
      if (!same) {
        return "option " + shown_name + " is given twice with different " +
               values_plural(option->kind) + " (" + shown_argument(first_text[index]) + ", " +
               shown_argument(value_arg) + ")";
      }
      continue;
    }
    given = true;
    first_text[index] = value_arg;
    first_value[index] = value;
  }
  // No threads leaves the counting to a device: without one, 0 is too few.
  if (request.threads_given && request.threads == 0 && !request.device_given) {
    for (std::size_t i = 0; i < option_count; ++i) {
      if (option_table[i].count == &CliRequest::threads) {
        return "thread count " + shown_argument(first_text[i]) + " is less than 1";
      }
    }
  }
  return check_combinations(request, first_number_arg);
}

namespace {

const char usage_text[] =
    "Usage: roughpi [-t N] [--time] [--status] [--walk NAME] [--] X [X ...]\n"
    "       roughpi [-t N] [--time] [--status] [--walk NAME] --tuples Y [-k K]\n"
    "       roughpi [-t N] [--status] [--walk NAME] --table [--to X] [--runs N]\n"
    "               [--export-json FILE] [--export-csv FILE] [--export-markdown FILE]\n"
    "       roughpi [-t N] [--time] [--status] [--walk NAME] --checkpoint FILE\n"
    "               [--part I/N] X | --tuples Y [-k K]\n"
    "       roughpi [-t N] [--walk NAME] [--status] --combine [--recount P]\n"
    "               FILE|DIR|@LIST ...\n"
    "       roughpi [-t N] [--walk NAME] --estimate X [X ...]\n"
    "               (or with --tuples Y [-k K], or --table [--to X] [--runs N])\n"
    "       roughpi [-t N] --device N ...   (any form above: device N counts too)\n"
    "       roughpi --devices\n"
    "       roughpi -h | --help | -v | --version\n"
    "\n"
    "Counts primes combinatorially: a wheel of the primes 2..19, tuple counts of\n"
    "the remaining rough numbers, Linnik's identity and Moebius inversion.\n"
    "\n"
    "  X              print pi(X), the number of primes <= X, one line per X\n"
    "  --tuples Y     print \"k D_k(Y)\" for k = 1, 2, ... up to the first 0, where\n"
    "                 D_k(Y) counts the ordered k-tuples of integers above 1 with\n"
    "                 no prime factor <= 19 whose product is <= Y\n"
    "  -k K           with --tuples: print only the line for k = K (K >= 1)\n"
    "  --table        print the benchmark table of roughpi-bench, x = 10, 100, ...\n"
    "  --to X         with --table: the last row, X a power of ten from 10 to\n"
    "                 10^22 (default 10^18, the rows of roughpi-bench)\n"
    "  --runs N       with --table: count each row N times, 1 to 1000 (default 1);\n"
    "                 the table shows each row's median time\n"
    "  --export-json FILE, --export-csv FILE, --export-markdown FILE\n"
    "                 with --table: also write the run's record (machine, build,\n"
    "                 every run's time, each count checked against the known\n"
    "                 pi(10^n)) to FILE, whole, when the table is done; a count\n"
    "                 that differs from the known value makes the exit status 1\n"
    "  --checkpoint FILE  keep the count of X (one X), or of --tuples, in FILE:\n"
    "                 each finished task is recorded as it ends, and a count\n"
    "                 started again with the same FILE counts only what it\n"
    "                 lacks (any thread count or walk); a finished FILE gives\n"
    "                 the result at once. A FILE of another count is refused\n"
    "  --part I/N     with --checkpoint: count only part I of N (1 <= I <= N) of\n"
    "                 the count's tasks, split by estimated work the same way on\n"
    "                 every machine; prints nothing when N > 1 (a part 1/1 is\n"
    "                 the whole count and prints it)\n"
    "  --combine FILE|DIR|@LIST ...  print the count made of the finished\n"
    "                 checkpoints of its N parts, as the whole count prints it;\n"
    "                 a DIR stands for every regular file in it ending in .ckpt,\n"
    "                 an @LIST for the paths in the file LIST, one per line\n"
    "  --recount P    with --combine: recount a random P percent (1 to 100) of\n"
    "                 each part's tasks, at least one per part (100: every\n"
    "                 task), and refuse the combine on any difference\n"
    "  --estimate     count nothing: print how long each count (each X, the\n"
    "                 tuple counts, or each row of --table and the whole) would\n"
    "                 take here on the threads given: its plan's exact work at\n"
    "                 this machine's pace for each kind of work\n"
    "  -t, --threads N  count with N threads, 1 to 1024 (default: the CPUs this\n"
    "                 process may run on); every N gives the same results; 0\n"
    "                 with --device: the device counts, fed by one thread\n"
    "  --time         after each result, \"seconds: S\" (wall time) on stderr\n"
    "  --status       on stderr, one line per tuple count as it finishes, e.g.\n"
    "                 \"status: i=1 y=1000000000 k=2 D=430258261 seconds=0.004\":\n"
    "                 D = D_k(y), where y = floor(X^(1/i)) is the i-th root of X\n"
    "                 (pi(X) sums tuple counts over several roots), or i = 1 and\n"
    "                 y = Y with --tuples; seconds is the time spent on that one\n"
    "                 count, summed over the threads. During each count the share\n"
    "                 of its work done, \"progress: 42.7% done, 12.3 s\" (redrawn\n"
    "                 in place on a terminal), after it each thread's busy seconds;\n"
    "                 first, one line \"status: walk=NAME threads=N\" (on AArch64\n"
    "                 ending \" core=CORE\": the core the default walk suits)\n"
    "  --walk NAME    count with the named walk of the pair step, one of those\n"
    "                 listed below for this CPU; all give the same counts, at\n"
    "                 different speeds (for comparing walks and machines)\n"
    "  --             end of the options: every argument after it is a number\n"
    "                 (with --combine, a file)\n"
    "  --devices      list the compute devices (OpenCL) found, one per line\n"
    "  --device N     count with device N of --devices as one more member of the\n"
    "                 team: a thread of its own feeds it tasks of the same plan\n"
    "                 (the walks below 2^63 on the device, the rest on the CPU);\n"
    "                 the same counts, checkpoints, parts and estimates as\n"
    "                 without it. A device that fails while counting leaves its\n"
    "                 tasks to the CPU, with one line on stderr\n"
    "  -h, --help     print this text\n"
    "  -v, --version  print the version\n"
    "\n"
    "A number is an integer from 0 to 10^22 written without spaces as DIGITS,\n"
    "DIGITSeDIGITS (or E) or DIGITS^DIGITS: for example 1000, 1e12, 10^15, 2^40.\n"
    "Signs, decimal points and 0^0 are refused.\n"
    "Options may come before or after the numbers. An option with a value may\n"
    "be given again with the same value; a different value is refused. A value\n"
    "may also follow a long option after '=' (--threads=4, --checkpoint=FILE)\n"
    "or a short one with no space between; only these two forms let a value\n"
    "start with '-'.\n"
    "\n"
    "Exit status: 0 done, 1 internal error, failed write or a count that differs\n"
    "from the known value, 2 bad input.\n"
    "\n";

// The last walk this build has.
WalkMethod best_built_walk() {
  WalkMethod last = WalkMethod::literal;
  for (WalkMethod method : all_walk_methods) {
    if (walk_method_built(method)) last = method;
  }
  return last;
}

// The walks of this build's kind of CPU with what each needs, e.g.
// "Walks (fastest last): literal, compact (POPCNT), avx2 (AVX2, FMA, BMI2)",
// wrapped within 78 columns as the rest of the text.
std::string built_walks_text() {
  std::string text = "Walks (fastest last):";
  std::size_t line_start = 0;
  for (WalkMethod method : all_walk_methods) {
    if (!walk_method_built(method)) continue;
    std::string item = walk_method_name(method);
    if (*walk_method_needs(method) != '\0') item += std::string(" (") + walk_method_needs(method) + ")";
    item += method == best_built_walk() ? "." : ",";
    if (text.size() - line_start + 1 + item.size() > 78) {
      text += "\n";
      line_start = text.size();
    } else {
      text += " ";
    }
    text += item;
  }
  return text + "\n";
}

}  // namespace

std::string help_text() {
  const std::string core = best_walk_core();
  return usage_text + built_walks_text() +
         ("This CPU: " + walks_here().substr(std::strlen("walks here: ")) + "; default " +
          walk_method_name(best_walk_method()) + ".\n") +
         (core.empty() ? "" : "Core: " + core + " (the default walk is chosen by core).\n");
}

}  // namespace roughpi
