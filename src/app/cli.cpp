// The roughpi command line. All arguments are read and checked first, so a
// mistake anywhere is reported before anything is printed or counted; only
// then are the wheel tables built and the counts run, each result line
// flushed as soon as it is known. An error line shows the argument escaped
// and, if long, shortened, so it stays one line that a terminal only prints.
#include "app/cli.h"

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "app/benchmark_driver.h"
#include "app/status_display.h"
#include "primes/prime_count.h"
#include "support/fatal_error.h"
#include "tuples/counting_team.h"
#include "tuples/tuple_count.h"
#include "tuples/walk/pair_walk.h"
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

// One character of an argument as an error line shows it, and how many
// characters that takes.
struct ShownPiece {
  std::string text;
  std::size_t width;
};

std::string hex_escape(unsigned char byte) {
  const char* const digits = "0123456789abcdef";
  return std::string("\\x") + digits[byte >> 4] + digits[byte & 15];
}

// Length of the well-formed UTF-8 sequence at the start of `s` (shortest
// form, no surrogates, at most U+10FFFF) and its code point; 0 if there is none.
std::size_t utf8_sequence(std::string_view s, char32_t& code_point) {
  const auto byte = [&](std::size_t n) { return static_cast<unsigned char>(s[n]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  char32_t smallest = 0;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2, code_point = lead & 0x1f, smallest = 0x80;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3, code_point = lead & 0x0f, smallest = 0x800;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4, code_point = lead & 0x07, smallest = 0x10000;
  } else {
    return 0;
  }
  if (s.size() < length) return 0;
  for (std::size_t n = 1; n < length; ++n) {
    if ((byte(n) & 0xc0) != 0x80) return 0;
    code_point = code_point << 6 | (byte(n) & 0x3f);
  }
  if (code_point < smallest || code_point > 0x10ffff ||
      (code_point >= 0xd800 && code_point <= 0xdfff)) {
    return 0;
  }
  return length;
}

std::vector<ShownPiece> shown_pieces(std::string_view arg) {
  std::vector<ShownPiece> pieces;
  for (std::size_t n = 0; n < arg.size();) {
    const unsigned char c = static_cast<unsigned char>(arg[n]);
    if (c < 0x80) {
      std::string text;
      switch (c) {
        case '\n': text = "\\n"; break;
        case '\t': text = "\\t"; break;
        case '\r': text = "\\r"; break;
        case '\\': text = "\\\\"; break;
        case '\'': text = "\\'"; break;
        default: text = c < 0x20 || c == 0x7f ? hex_escape(c) : std::string(1, static_cast<char>(c));
      }
      pieces.push_back({text, text.size()});
      ++n;
      continue;
    }
    char32_t code_point = 0;
    const std::size_t length = utf8_sequence(arg.substr(n), code_point);
    if (length == 0) {
      pieces.push_back({hex_escape(c), 4});  // not UTF-8: the byte itself
      ++n;
    } else if (code_point <= 0x9f) {  // C1 controls, e.g. U+009B, a terminal's CSI
      std::string text;
      for (std::size_t m = 0; m < length; ++m) text += hex_escape(static_cast<unsigned char>(arg[n + m]));
      pieces.push_back({text, text.size()});
      n += length;
    } else {
      pieces.push_back({std::string(arg.substr(n, length)), 1});
      n += length;
    }
  }
  return pieces;
}

}  // namespace

std::string shown_argument(std::string_view arg) {
  // 24 + "..." + 13 = 40 characters at most between the quotes.
  constexpr std::size_t max_width = 40, head_width = 24, tail_width = 13;
  const std::vector<ShownPiece> pieces = shown_pieces(arg);
  std::size_t width = 0;
  for (const ShownPiece& piece : pieces) width += piece.width;
  std::string shown = "'";
  if (width <= max_width) {
    for (const ShownPiece& piece : pieces) shown += piece.text;
    return shown + "'";
  }
  std::size_t head = 0;
  for (width = 0; width + pieces[head].width <= head_width; ++head) width += pieces[head].width;
  std::size_t tail = pieces.size();
  for (width = 0; tail > head && width + pieces[tail - 1].width <= tail_width; --tail) {
    width += pieces[tail - 1].width;
  }
  for (std::size_t n = 0; n < head; ++n) shown += pieces[n].text;
  shown += "...";
  for (std::size_t n = tail; n < pieces.size(); ++n) shown += pieces[n].text;
  return shown + "' (" + std::to_string(pieces.size()) + " characters)";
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
  bool walk_given = false;
  WalkMethod walk = best_walk_method();
  bool threads_given = false;
  std::int64_t threads = 0;  // counting threads; the CPUs available if not given
  bool table = false;
  bool to_given = false;
  std::int64_t table_to = cli_max_number;  // last x of the table
};

// The options. A flag may be repeated, under either spelling; an option that
// takes a number may be given once, since two numbers would conflict.
struct OptionInfo {
  const char* short_name;  // "-h", or null
  const char* long_name;   // "--help", or null
  bool CliRequest::*given;
  std::int64_t CliRequest::*value;  // where its number goes; null for a flag
  std::int64_t min_value;           // smallest number accepted, and
  const char* value_name;           // what it is called when below that
};

const OptionInfo option_table[] = {
    {nullptr, "--time", &CliRequest::time, nullptr, 0, nullptr},
    {nullptr, "--status", &CliRequest::status, nullptr, 0, nullptr},
    {"-h", "--help", &CliRequest::help, nullptr, 0, nullptr},
    {"-v", "--version", &CliRequest::version, nullptr, 0, nullptr},
    {nullptr, "--tuples", &CliRequest::tuples, &CliRequest::tuples_y, 0, nullptr},
    {"-k", nullptr, &CliRequest::single_k, &CliRequest::k, 1, "tuple length"},
    {"-t", "--threads", &CliRequest::threads_given, &CliRequest::threads, 1, "thread count"},
    {nullptr, "--table", &CliRequest::table, nullptr, 0, nullptr},
    {nullptr, "--to", &CliRequest::to_given, &CliRequest::table_to, 0, nullptr},
};

// 10, 100, ..., 10^18.
bool is_table_end(std::int64_t x) {
  std::int64_t power = 10;
  while (power < x && power <= cli_max_number / 10) power *= 10;
  return power == x;
}

const OptionInfo* find_option(const char* arg) {
  for (const OptionInfo& option : option_table) {
    if ((option.short_name != nullptr && std::strcmp(arg, option.short_name) == 0) ||
        (option.long_name != nullptr && std::strcmp(arg, option.long_name) == 0)) {
      return &option;
    }
  }
  return nullptr;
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

// Fills `request` from the arguments. Returns an empty string if all are
// good, else the one error line (without the program name).
std::string read_arguments(int argc, char** argv, CliRequest& request) {
  const char* first_number_arg = nullptr;
  bool options_ended = false;  // after "--" every argument is a number

  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (!options_ended && std::strcmp(arg, "--") == 0) {
      options_ended = true;
      continue;
    }
    if (options_ended || !looks_like_option(arg)) {
      std::int64_t x = 0;
      if (const char* problem = parse_number(arg, x)) return shown_argument(arg) + " " + problem;
      if (first_number_arg == nullptr) first_number_arg = arg;
      request.numbers.push_back(x);
      continue;
    }

    if (std::strcmp(arg, "--walk") == 0) {
      if (request.walk_given) return "option '--walk' is given twice";
      request.walk_given = true;
      if (i + 1 == argc || looks_like_option(argv[i + 1])) {
        return "option '--walk' needs a name (" + walks_here() + ")";
      }
      const char* name = argv[++i];
      if (!walk_method_from_name(name, request.walk) || !walk_method_available(request.walk)) {
        return "no walk " + shown_argument(name) + " on this CPU (" + walks_here() + ")";
      }
      continue;
    }

    const OptionInfo* option = find_option(arg);
    if (option == nullptr) return "unknown option " + shown_argument(arg);
    bool& given = request.*option->given;
    if (option->value == nullptr) {
      given = true;
      continue;
    }
    if (given) return "option " + shown_argument(arg) + " is given twice";
    given = true;

    // An option in the value's place means the value was left out.
    if (i + 1 == argc || looks_like_option(argv[i + 1])) {
      return "option " + shown_argument(arg) + " needs a number";
    }
    const char* value_arg = argv[++i];
    std::int64_t& value = request.*option->value;
    if (const char* problem = parse_number(value_arg, value)) {
      const std::string what = option->value_name != nullptr ? std::string(option->value_name) + " " : "";
      return what + shown_argument(value_arg) + " " + problem;
    }
    if (option->value_name != nullptr && value < option->min_value) {
      return std::string(option->value_name) + " " + shown_argument(value_arg) + " is less than " +
             std::to_string(option->min_value);
    }
    if (option->value == &CliRequest::threads && value > max_counting_threads) {
      return "thread count " + shown_argument(value_arg) + " is more than " +
             std::to_string(max_counting_threads);
    }
    if (option->value == &CliRequest::table_to && !is_table_end(value)) {
      return shown_argument(value_arg) + " is not a power of ten from 10 to 10^18";
    }
  }

  if (request.to_given && !request.table) return "option '--to' goes only with '--table'";
  if (request.table) {
    if (request.tuples) return "options '--table' and '--tuples' do not go together";
    if (request.time) return "option '--time' does not go with '--table': each row shows its time";
    if (first_number_arg != nullptr) {
      return "unexpected number " + shown_argument(first_number_arg) + ": '--table' takes no number";
    }
  }

  if (request.single_k && !request.tuples) return "option '-k' goes only with '--tuples'";
  if (request.tuples && first_number_arg != nullptr) {
    return "unexpected number " + shown_argument(first_number_arg) +
           ": '--tuples' takes exactly one number";
  }
  if (!request.help && !request.version && !request.tuples && !request.table &&
      request.numbers.empty()) {
    return "no number to count (see 'roughpi --help')";
  }
  return std::string();
}

const char usage_text[] =
    "Usage: roughpi [-t N] [--time] [--status] [--walk NAME] [--] X [X ...]\n"
    "       roughpi [-t N] [--time] [--status] [--walk NAME] --tuples Y [-k K]\n"
    "       roughpi [-t N] [--status] [--walk NAME] --table [--to X]\n"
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
    "                 10^18 (the default)\n"
    "  -t, --threads N  count with N threads, 1 to 1024 (default: the CPUs this\n"
    "                 process may run on); every N gives the same results\n"
    "  --time         after each result, \"seconds: S\" (wall time) on stderr\n"
    "  --status       on stderr, one line per tuple count as it finishes, e.g.\n"
    "                 \"status: i=1 y=1000000000 k=2 D=430258261 seconds=0.004\":\n"
    "                 D = D_k(y), where y = floor(X^(1/i)) is the i-th root of X\n"
    "                 (pi(X) sums tuple counts over several roots), or i = 1 and\n"
    "                 y = Y with --tuples; seconds is the time spent on that one\n"
    "                 count, summed over the threads. During each count the share\n"
    "                 of its work done, \"progress: 42.7% done, 12.3 s\" (redrawn\n"
    "                 in place on a terminal), after it each thread's busy seconds;\n"
    "                 first, one line \"status: walk=NAME threads=N\"\n"
    "  --walk NAME    count with the named walk of the pair step, one of those\n"
    "                 listed below for this CPU; all give the same counts, at\n"
    "                 different speeds (for comparing walks and machines)\n"
    "  --             end of the options: every argument after it is a number\n"
    "  -h, --help     print this text\n"
    "  -v, --version  print the version\n"
    "\n"
    "A number is an integer from 0 to 10^18 written without spaces as DIGITS,\n"
    "DIGITSeDIGITS (or E) or DIGITS^DIGITS: for example 1000, 1e12, 10^15, 2^40.\n"
    "Signs, decimal points and 0^0 are refused.\n"
    "Options may come before or after the numbers; --tuples, -k, -t and --to at\n"
    "most once.\n"
    "\n"
    "Exit status: 0 done, 1 internal error or failed write, 2 bad input.\n"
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
// then those this CPU has and the default, after the usage text.
std::string walk_help() {
  std::string built = "Walks (fastest last):";
  std::size_t line_start = 0;
  for (WalkMethod method : all_walk_methods) {
    if (!walk_method_built(method)) continue;
    std::string item = walk_method_name(method);
    if (*walk_method_needs(method) != '\0') item += std::string(" (") + walk_method_needs(method) + ")";
    item += method == best_built_walk() ? "." : ",";
    // Wrapped within 78 columns, as the rest of the text.
    if (built.size() - line_start + 1 + item.size() > 78) {
      built += "\n";
      line_start = built.size();
    } else {
      built += " ";
    }
    built += item;
  }
  return built + "\nThis CPU: " + walks_here().substr(std::strlen("walks here: ")) + "; default " +
         walk_method_name(best_walk_method()) + ".\n";
}

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// How the counts run: on the calling thread (one thread, no status), or on
// a team of threads, reporting to the status display if asked.
struct Counter {
  bool on_team = false;
  CountingTeam team;
  StatusDisplay display;
  const CountObserver* observer = nullptr;  // null: no reports
};

std::int64_t count_pi(Counter& c, std::int64_t x) {
  begin_count(c.display);
  if (!c.on_team) return count_primes(x);
  return count_primes(x, c.team, c.observer);
}

std::int64_t count_tuples(Counter& c, std::int64_t y, std::int32_t k) {
  begin_count(c.display);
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
    if (request.status) print_status_line(err, 1, y, k, d, seconds_since(start));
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
int run_counts(const CliRequest& request, std::FILE* out, std::FILE* err) {
  set_walk_method(request.walk);  // available: checked with the arguments; fixed from here on
  const std::int64_t threads = request.threads_given ? request.threads : available_cpus();
  // The literal walk is the reference defined by its reads of rough_prefix, so
  // choosing it builds the full tables; every other walk, and all the rest of
  // a count, reads only the 8 MB of counting tables, sieved in milliseconds.
  if (current_walk_method() == WalkMethod::literal) {
    build_wheel_tables();
  } else {
    build_counting_tables();
  }
  Counter counter;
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
    std::fprintf(err, "status: walk=%s threads=%" PRId64 "\n", walk_method_name(current_walk_method()),
                 threads);
    std::fflush(err);
    counter.display = make_status_display(err, request.table);
    observer = status_observer(counter.display, !request.tuples && !request.table, !request.table);
    counter.observer = &observer;
  }
  if (request.table) return run_table(request, counter, out);
  return request.tuples ? run_tuples(request, counter, out, err)
                        : run_prime_counts(request, counter, out, err);
}

}  // namespace

int run_cli(int argc, char** argv, std::FILE* out, std::FILE* err) {
  CliRequest request;
  const std::string problem = read_arguments(argc, argv, request);
  if (!problem.empty()) {
    std::fprintf(err, "%s: %s\n", program_name(), problem.c_str());
    return exit_bad_input;
  }
  if (request.help || request.version) {
    if (request.help) {
      std::fputs(usage_text, out);
      std::fputs(walk_help().c_str(), out);
    } else {
      std::fputs("roughpi " ROUGHPI_VERSION "\n", out);
    }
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

}  // namespace roughpi
