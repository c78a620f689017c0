// The roughpi command line. All arguments are read and checked first, so a
// mistake anywhere is reported before anything is printed or counted; only
// then are the wheel tables built and the counts run, each result line
// flushed as soon as it is known.
#include "app/cli.h"

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/benchmark_driver.h"
#include "primes/prime_count.h"
#include "support/fatal_error.h"
#include "tuples/counting_team.h"
#include "tuples/tuple_count.h"
#include "wheel/wheel_tables.h"

#ifndef ROUGHPI_VERSION
#error "ROUGHPI_VERSION must be defined by the build"
#endif

namespace roughpi {

namespace {

const char* const not_a_number = "is not a number";
const char* const too_large = "is larger than 10^18";
const char* const undefined_power = "is undefined";

// Values only need comparing with the limit, so anything above it is held as
// limit + 1; this keeps 20-digit inputs and huge exponents free of overflow.
constexpr std::int64_t saturated = cli_max_number + 1;

bool is_digit(char c) { return c >= '0' && c <= '9'; }  // ASCII only, whatever the locale

// Reads one or more digits at p. Returns the position after them, or null if
// there is no digit.
const char* read_digits(const char* p, std::int64_t& value) {
  if (!is_digit(*p)) return nullptr;
  value = 0;
  for (; is_digit(*p); ++p) {
    const std::int64_t digit = *p - '0';
    value = value > (cli_max_number - digit) / 10 ? saturated : value * 10 + digit;
  }
  return p;
}

std::int64_t saturated_power(std::int64_t base, std::int64_t exponent) {
  if (exponent == 0) return 1;
  if (base <= 1) return base;
  std::int64_t result = 1;
  // base >= 2, so this ends within 60 rounds whatever the exponent.
  for (std::int64_t e = 0; e < exponent; ++e) {
    if (result > cli_max_number / base) return saturated;
    result *= base;
  }
  return result;
}

}  // namespace

const char* parse_number(const char* text, std::int64_t& value) {
  std::int64_t base = 0;
  const char* p = read_digits(text, base);
  if (p == nullptr) return not_a_number;
  if (*p == '\0') {
    if (base > cli_max_number) return too_large;
    value = base;
    return nullptr;
  }
  const char op = *p;
  if (op != 'e' && op != 'E' && op != '^') return not_a_number;
  std::int64_t exponent = 0;
  p = read_digits(p + 1, exponent);
  if (p == nullptr || *p != '\0') return not_a_number;

  std::int64_t result = 0;
  if (op == '^') {
    if (base == 0 && exponent == 0) return undefined_power;
    result = saturated_power(base, exponent);
  } else if (base != 0) {
    const std::int64_t scale = saturated_power(10, exponent);
    result = base > cli_max_number / scale ? saturated : base * scale;
  }
  if (result > cli_max_number) return too_large;
  value = result;
  return nullptr;
}

namespace {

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
  bool threads_given = false;
  std::int64_t threads = 0;  // counting threads; the CPUs available if not given
  bool table = false;
  bool to_given = false;
  std::int64_t table_to = cli_max_number;  // last x of the table
};

// 10, 100, ..., 10^18.
bool is_table_end(std::int64_t x) {
  std::int64_t power = 10;
  while (power < x && power <= cli_max_number / 10) power *= 10;
  return power == x;
}

// "-x..." and "--..." are options; "-5", "-.5" or "-" are malformed numbers.
bool looks_like_option(const char* arg) {
  const char c = arg[0] == '-' ? arg[1] : '\0';
  return c == '-' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string quoted(const char* arg) { return std::string("'") + arg + "'"; }

// Fills `request` from the arguments. Returns an empty string if all are
// good, else the one error line (without the program name).
std::string read_arguments(int argc, char** argv, CliRequest& request) {
  const char* tuples_arg = nullptr;
  const char* k_arg = nullptr;
  const char* first_number_arg = nullptr;
  const char* time_arg = nullptr;

  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (!looks_like_option(arg)) {
      std::int64_t x = 0;
      if (const char* problem = parse_number(arg, x)) return quoted(arg) + " " + problem;
      if (first_number_arg == nullptr) first_number_arg = arg;
      request.numbers.push_back(x);
      continue;
    }

    bool* flag = nullptr;
    std::int64_t* value = nullptr;
    if (std::strcmp(arg, "--time") == 0) {
      flag = &request.time;
      time_arg = arg;
    } else if (std::strcmp(arg, "-t") == 0 || std::strcmp(arg, "--threads") == 0) {
      flag = &request.threads_given;
      value = &request.threads;
    } else if (std::strcmp(arg, "--table") == 0) {
      flag = &request.table;
    } else if (std::strcmp(arg, "--to") == 0) {
      flag = &request.to_given;
      value = &request.table_to;
    } else if (std::strcmp(arg, "--status") == 0) {
      flag = &request.status;
    } else if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) {
      flag = &request.help;
    } else if (std::strcmp(arg, "-v") == 0 || std::strcmp(arg, "--version") == 0) {
      flag = &request.version;
    } else if (std::strcmp(arg, "--tuples") == 0) {
      flag = &request.tuples;
      value = &request.tuples_y;
      tuples_arg = arg;
    } else if (std::strcmp(arg, "-k") == 0) {
      flag = &request.single_k;
      value = &request.k;
      k_arg = arg;
    } else {
      return "unknown option " + quoted(arg);
    }
    if (*flag) return "option " + quoted(arg) + " is given twice";
    *flag = true;
    if (value == nullptr) continue;

    // An option in the value's place means the value was left out.
    if (i + 1 == argc || looks_like_option(argv[i + 1])) {
      return "option " + quoted(arg) + " needs a number";
    }
    const char* value_arg = argv[++i];
    if (const char* problem = parse_number(value_arg, *value)) return quoted(value_arg) + " " + problem;
    if (value == &request.k && request.k < 1) {
      return "tuple length " + quoted(value_arg) + " is less than 1";
    }
    if (value == &request.threads && request.threads < 1) {
      return "thread count " + quoted(value_arg) + " is less than 1";
    }
    if (value == &request.threads && request.threads > max_counting_threads) {
      return "thread count " + quoted(value_arg) + " is more than " +
             std::to_string(max_counting_threads);
    }
    if (value == &request.table_to && !is_table_end(request.table_to)) {
      return quoted(value_arg) + " is not a power of ten from 10 to 10^18";
    }
  }

  if (request.to_given && !request.table) return "option '--to' goes only with '--table'";
  if (request.table) {
    if (tuples_arg != nullptr) return "options '--table' and '--tuples' do not go together";
    if (time_arg != nullptr) return "option '--time' does not go with '--table': each row shows its time";
    if (first_number_arg != nullptr) {
      return "unexpected number " + quoted(first_number_arg) + ": '--table' takes no number";
    }
  }

  if (k_arg != nullptr && tuples_arg == nullptr) return "option '-k' goes only with '--tuples'";
  if (tuples_arg != nullptr && first_number_arg != nullptr) {
    return "unexpected number " + quoted(first_number_arg) + ": '--tuples' takes exactly one number";
  }
  if (!request.help && !request.version && !request.tuples && !request.table &&
      request.numbers.empty()) {
    return "no number to count";
  }
  return std::string();
}

const char usage_text[] =
    "Usage: roughpi [-t N] [--time] [--status] X [X ...]\n"
    "       roughpi [-t N] [--time] [--status] --tuples Y [-k K]\n"
    "       roughpi [-t N] [--status] --table [--to X]\n"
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
    "  --to X         with --table: end the table at X, a power of ten from 10 to\n"
    "                 10^18 (the default)\n"
    "  -t, --threads N  count with N threads (default: the CPUs this process may\n"
    "                 run on); every N gives the same results\n"
    "  --time         after each result, \"seconds: S\" (wall time) on stderr\n"
    "  --status       on stderr: the thread count, each tuple count as it\n"
    "                 finishes, and the share of each count's work that is done\n"
    "  -h, --help     print this text\n"
    "  -v, --version  print the version\n"
    "\n"
    "Numbers are integers from 0 to 10^18 written as DIGITS, DIGITS e DIGITS\n"
    "(or E) or DIGITS ^ DIGITS, for example 1000, 1e12, 10^15, 2^40.\n"
    "Options may come before or after the numbers, each at most once.\n"
    "\n"
    "Exit status: 0 done, 1 internal error or failed write, 2 bad input.\n";

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// How the counts run: on the calling thread (one thread, no status), or on
// a team of threads whose watcher reports to stderr.
struct Counter {
  std::FILE* err = nullptr;
  bool on_team = false;
  CountingTeam team;
  const CountObserver* observer = nullptr;  // null: no reports
  bool terminal = false;       // stderr is a terminal: progress redrawn in place
  bool after_row = false;      // table mode: progress stands after a half row
  double last_drawn = -1;      // seconds at the last progress print of this count
  std::size_t drawn_width = 0;  // characters of progress now on the terminal line
};

void repeat(std::FILE* f, char c, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) std::fputc(c, f);
}

// Takes the progress off the terminal line.
void erase_progress(Counter& c) {
  if (c.drawn_width == 0) return;
  if (c.after_row) {  // back over it, so that the row goes on where it stood
    repeat(c.err, '\b', c.drawn_width);
    repeat(c.err, ' ', c.drawn_width);
    repeat(c.err, '\b', c.drawn_width);
  } else {
    std::fputc('\r', c.err);
    repeat(c.err, ' ', c.drawn_width);
    std::fputc('\r', c.err);
  }
  c.drawn_width = 0;
}

// The share in tenths of a percent, truncated: 100.0 only once all is done.
void show_progress(void* context, std::int64_t done, std::int64_t total, double seconds,
                   bool finished) {
  Counter& c = *static_cast<Counter*>(context);
  const double gap = c.terminal ? 0.25 : 10.0;  // at most four redraws a second, or a line per 10 s
  const double since = c.last_drawn < 0 ? (c.terminal ? gap : seconds) : seconds - c.last_drawn;
  if (!finished && since < gap) return;
  std::int64_t permille = 1000;
  if (!finished) {
    permille = total > 0 ? static_cast<std::int64_t>(static_cast<__int128>(done) * 1000 / total) : 0;
    if (permille > 999) permille = 999;
  }
  char text[64];
  const int width = std::snprintf(text, sizeof text, "progress: %" PRId64 ".%" PRId64 "%% done, %.1f s",
                                  permille / 10, permille % 10, seconds);
  if (!c.terminal) {
    if (finished && c.after_row) return;  // the finished row shows the end
    std::fprintf(c.err, "%s\n", text);
  } else if (c.after_row) {
    if (finished) {
      erase_progress(c);  // the finished row shows the end
    } else {
      repeat(c.err, '\b', c.drawn_width);
      std::fputs(text, c.err);
      c.drawn_width = static_cast<std::size_t>(width);
    }
  } else {
    std::fputc('\r', c.err);
    std::fputs(text, c.err);
    c.drawn_width = static_cast<std::size_t>(width);
    if (finished) {
      std::fputc('\n', c.err);
      c.drawn_width = 0;
    }
  }
  std::fflush(c.err);
  c.last_drawn = seconds;
}

// A tuple count of a prime count, as soon as it and all before it are done.
void report_tuple_count(void* context, const TupleJob& job, std::int64_t d, double seconds) {
  Counter& c = *static_cast<Counter*>(context);
  erase_progress(c);
  std::fprintf(c.err, "status: i=%" PRId32 " y=%" PRId64 " k=%" PRId32 " D=%" PRId64
               " seconds=%.3f\n", job.root, job.y, job.k, d, seconds);
  std::fflush(c.err);
}

void report_threads(void* context, const std::vector<double>& busy,
                    const std::vector<std::int64_t>& /*tasks*/) {
  Counter& c = *static_cast<Counter*>(context);
  erase_progress(c);
  std::fputs("status: busy seconds per thread:", c.err);
  for (const double seconds : busy) std::fprintf(c.err, " %.3f", seconds);
  std::fputc('\n', c.err);
  std::fflush(c.err);
}

std::int64_t count_pi(Counter& c, std::int64_t x) {
  c.last_drawn = -1;
  if (!c.on_team) return count_primes(x);
  return count_primes(x, c.team, c.observer);
}

std::int64_t count_tuples(Counter& c, std::int64_t y, std::int32_t k) {
  c.last_drawn = -1;
  if (!c.on_team) return count_rough_tuples(y, k);
  return count_rough_tuples(c.team, y, k, c.observer);
}

// Flushes a finished result line. On failure reports it and returns false.
bool flushed(std::FILE* out, std::FILE* err) {
  if (std::fflush(out) == 0 && !std::ferror(out)) return true;
  const int error = errno;
  std::fprintf(err, "%s: cannot write the output: %s\n", program_name(), std::strerror(error));
  std::fflush(err);
  return false;
}

void print_seconds(std::FILE* err, Clock::time_point start) {
  std::fprintf(err, "seconds: %.3f\n", seconds_since(start));
  std::fflush(err);
}

int run_tuples(const CliRequest& request, Counter& counter, std::FILE* out, std::FILE* err) {
  const std::int64_t y = request.tuples_y;
  for (std::int64_t k = request.single_k ? request.k : 1;; ++k) {
    const Clock::time_point start = Clock::now();
    // Every k >= 14 gives 0; test before narrowing k to the library's 32 bits.
    const std::int64_t d = k >= 14 ? 0 : count_tuples(counter, y, static_cast<std::int32_t>(k));
    if (request.status) {
      std::fprintf(err, "status: y=%" PRId64 " k=%" PRId64 " D=%" PRId64 " seconds=%.3f\n", y, k,
                   d, seconds_since(start));
      std::fflush(err);
    }
    std::fprintf(out, "%" PRId64 " %" PRId64 "\n", k, d);
    if (!flushed(out, err)) return exit_internal_error;
    if (request.time) print_seconds(err, start);
    if (request.single_k || d == 0) return exit_success;
  }
}

int run_prime_counts(const CliRequest& request, Counter& counter, std::FILE* out, std::FILE* err) {
  for (const std::int64_t x : request.numbers) {
    const Clock::time_point start = Clock::now();
    const std::int64_t count = count_pi(counter, x);
    std::fprintf(out, "%" PRId64 "\n", count);
    if (!flushed(out, err)) return exit_internal_error;
    if (request.time) print_seconds(err, start);
  }
  return exit_success;
}

// The benchmark table of roughpi-bench up to request.table_to, its rows
// counted by `counter`; a failed write ends the process (status 1).
int run_table(const CliRequest& request, Counter& counter, std::FILE* out) {
  int last_exponent = 0;
  for (std::int64_t x = 1; x < request.table_to; x *= 10) ++last_exponent;
  const PrimeCounter rows{[](void* c, std::int64_t x) { return count_pi(*static_cast<Counter*>(c), x); },
                          &counter};
  return run_benchmark(out, steady_clock_ms, last_exponent, rows);
}

// The counts of a good request: builds the tables, starts the threads and
// runs the numbers, the tuple counts or the table.
int run_counts(const CliRequest& request, std::FILE* out, std::FILE* err);

}  // namespace

int run_cli(int argc, char** argv, std::FILE* out, std::FILE* err) {
  if (argc < 2) {
    std::fputs(usage_text, err);
    return exit_bad_input;
  }
  CliRequest request;
  const std::string problem = read_arguments(argc, argv, request);
  if (!problem.empty()) {
    std::fprintf(err, "%s: %s\n", program_name(), problem.c_str());
    return exit_bad_input;
  }
  if (request.help || request.version) {
    std::fputs(request.help ? usage_text : "roughpi " ROUGHPI_VERSION "\n", out);
    return flushed(out, err) ? exit_success : exit_internal_error;
  }

  // The plan of a count is its only allocation that can grow; a refusal
  // ends the run with a line, never with a count.
  try {
    return run_counts(request, out, err);
  } catch (const std::bad_alloc&) {
    std::fprintf(err, "%s: out of memory\n", program_name());
    return exit_internal_error;
  }
}

namespace {

int run_counts(const CliRequest& request, std::FILE* out, std::FILE* err) {
  build_wheel_tables();
  Counter counter;
  counter.err = err;
  const std::int64_t threads = request.threads_given ? request.threads : available_cpus();
  // One thread without reports counts on this thread, exactly as roughpi-bench.
  counter.on_team = threads > 1 || request.status;
  if (counter.on_team) {
    std::string why;
    if (!start_counting_team(counter.team, static_cast<std::int32_t>(threads), why)) {
      std::fprintf(err, "%s: %s\n", program_name(), why.c_str());
      return exit_internal_error;
    }
  }
  CountObserver observer;
  if (request.status) {
    std::fprintf(err, "status: threads=%" PRId64 "\n", threads);
    std::fflush(err);
    counter.terminal = isatty(fileno(err)) == 1;
    counter.after_row = request.table;
    observer.context = &counter;
    observer.progress = show_progress;
    if (!request.tuples && !request.table) observer.job_done = report_tuple_count;
    if (!request.table) observer.threads_done = report_threads;
    counter.observer = &observer;
  }
  if (request.table) return run_table(request, counter, out);
  return request.tuples ? run_tuples(request, counter, out, err)
                        : run_prime_counts(request, counter, out, err);
}

}  // namespace

}  // namespace roughpi
