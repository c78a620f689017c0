// The Python module roughpi (its compiled part, roughpi._roughpi) over the
// C++ API (roughpi.hpp). Every count runs with the GIL released: other
// Python threads go on, and two threads may count at once. About ten times
// a second the count's progress hook takes the GIL on the calling thread,
// lets Python run its signal handlers (so Ctrl-C raises KeyboardInterrupt
// within about a second at any x) and calls the user's progress callable; an
// exception from either stops the count and is raised from the call. Python
// integers (and objects with __index__) pass as 128-bit integers after
// their range is checked in Python's own arbitrary precision, so no value
// is ever truncated; a long one is shown in messages as the program shows a
// long argument. Cost beside the count: a GIL round trip per tenth of a
// second.
#include <pybind11/functional.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "roughpi.hpp"

namespace py = pybind11;

namespace {

using roughpi::int128;

// The 128-bit value of a Python int known to lie in [0, 10^22].
int128 small_int128(const py::int_& value) {
  const py::int_ mask(static_cast<unsigned long long>(UINT64_MAX));
  const auto lo = static_cast<std::uint64_t>(PyLong_AsUnsignedLongLong(py::int_(value & mask).ptr()));
  const auto hi = static_cast<std::uint64_t>(PyLong_AsUnsignedLongLong(py::int_(value >> py::int_(64)).ptr()));
  return static_cast<int128>((static_cast<unsigned __int128>(hi) << 64) | lo);
}

py::int_ to_python(int128 value) {
  const auto u = static_cast<unsigned __int128>(value);
  py::int_ hi(static_cast<unsigned long long>(static_cast<std::uint64_t>(u >> 64)));
  py::int_ lo(static_cast<unsigned long long>(static_cast<std::uint64_t>(u)));
  py::int_ result = (hi << py::int_(64)) | lo;
  if (value < 0) result = result - (py::int_(1) << py::int_(128));
  return result;
}

// A bool is no count, though it has __index__: Python's bool, and NumPy's
// (numpy.bool_; numpy.bool in NumPy 2), whose __index__ only warns in NumPy 1
// and so would pass True as 1. NumPy's is known by its type's module and
// name, so numpy is never imported here.
bool is_bool(const py::handle& value) {
  if (PyBool_Check(value.ptr())) return true;
  const py::handle type = py::type::handle_of(value);
  const py::object module = py::getattr(type, "__module__", py::none());
  if (!py::isinstance<py::str>(module) || module.cast<std::string>() != "numpy") return false;
  const std::string name = py::str(type.attr("__name__"));
  return name == "bool_" || name == "bool";
}

// An integer argument as the API takes it: an int or anything with
// __index__, never a bool, float, str or bytes (TypeError).
py::int_ integer_argument(const py::handle& value, const char* name) {
  if (is_bool(value) || PyFloat_Check(value.ptr()) || PyUnicode_Check(value.ptr()) || PyBytes_Check(value.ptr())) {
    throw py::type_error(std::string(name) + " must be an integer, not " +
                         std::string(py::str(py::type::handle_of(value).attr("__name__"))));
  }
  PyObject* index = PyNumber_Index(value.ptr());
  if (index == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::int_>(index);
}

py::int_ checked_int(PyObject* result) {
  if (result == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::int_>(result);
}

py::int_ floor_divided(const py::int_& a, const py::int_& b) {
  return checked_int(PyNumber_FloorDivide(a.ptr(), b.ptr()));
}

py::int_ power_of_ten(unsigned long long exponent) {
  return checked_int(PyNumber_Power(py::int_(10).ptr(), py::int_(exponent).ptr(), Py_None));
}

// The decimal digits of a small n >= 0, by int's own formatting (not the
// object's __str__), well within Python's limit on conversions.
std::string digits_of(const py::int_& n) {
  PyObject* text = PyNumber_ToBase(n.ptr(), 10);
  if (text == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(text).cast<std::string>();
}

// An integer as the program's error lines show a long argument
// (src/app/shown_argument.cpp, which is the program's and not the
// library's): up to 40 characters in full, else the first 24 and the last
// 13 around "..." followed by the length, e.g.
// '100000000000000000000000...0000000000000' (1001 characters); quoted as
// there, or bare where the message shows the number bare. The digits are
// found arithmetically, never by str() of the whole integer, which Python
// refuses past 4300 digits.
std::string shown_integer(const py::int_& value, bool quoted) {
  constexpr unsigned long long max_width = 40, head_width = 24, tail_width = 13;
  const std::string quote = quoted ? "'" : "";
  const bool negative = value < py::int_(0);
  const py::int_ magnitude = negative ? py::int_(-value) : value;
  const std::string sign = negative ? "-" : "";
  const auto bits = magnitude.attr("bit_length")().cast<unsigned long long>();
  if (bits <= 128) return quote + sign + digits_of(magnitude) + quote;  // at most 39 digits
  // The digits, from a lower bound (log10(2) > 0.30102999) raised to the
  // exact count while the head has too many.
  auto digits = static_cast<unsigned long long>(static_cast<double>(bits - 1) * 0.30102999) + 1;
  const unsigned long long head_digits = head_width - sign.size();
  const py::int_ head_limit = power_of_ten(head_digits);
  py::int_ head = floor_divided(magnitude, power_of_ten(digits - head_digits));
  while (!(head < head_limit)) {
    head = floor_divided(head, py::int_(10));
    ++digits;
  }
  if (digits + sign.size() <= max_width) return quote + sign + digits_of(magnitude) + quote;
  std::string tail = digits_of(checked_int(PyNumber_Remainder(magnitude.ptr(), power_of_ten(tail_width).ptr())));
  tail.insert(0, tail_width - tail.size(), '0');
  return quote + sign + digits_of(head) + "..." + tail + quote + " (" + std::to_string(digits + sign.size()) +
         " characters)";
}

// A count's input, in [0, 10^22] (ValueError with the program's one line).
int128 count_input(const py::handle& value, const char* name) {
  const py::int_ n = integer_argument(value, name);
  if (n < py::int_(0)) throw py::value_error(shown_integer(n, true) + " is negative");
  // (made per call: a static Python object would outlive the interpreter)
  const auto largest = py::reinterpret_steal<py::int_>(PyLong_FromString("10000000000000000000000", nullptr, 10));
  if (n > largest) throw py::value_error(shown_integer(n, true) + " is larger than 10^22");
  return small_int128(n);
}

// A small integer argument, clamped into the library's int: D_k(y) is 0 for
// every k >= 17 within the input range, so a k too large is answered as
// such, and a too small one is refused as any k < 1 is.
int small_input(const py::handle& value, const char* name) {
  const py::int_ n = integer_argument(value, name);
  int overflow = 0;
  const long long v = PyLong_AsLongLongAndOverflow(n.ptr(), &overflow);
  if (overflow > 0 || v > INT32_MAX) return INT32_MAX;
  if (overflow < 0 || v < INT32_MIN) return INT32_MIN;
  return static_cast<int>(v);
}

// An integer argument (its __index__) as messages show it.
std::string shown_index(const py::handle& value, bool quoted) {
  return shown_integer(integer_argument(value, "value"), quoted);
}

int thread_option(const py::object& threads) {
  if (threads.is_none()) return 0;
  const int n = small_input(threads, "threads");
  if (n < 1 || n > 1024) throw py::value_error("threads must be 1..1024, not " + shown_index(threads, false));
  return n;
}

// Runs count(options) with the GIL released, watched as the top of the
// file says.
template <class Count>
auto run_count(const py::object& threads, const py::object& progress, Count&& count) {
  roughpi::CountOptions options;
  options.threads = thread_option(threads);
  const bool has_progress = !progress.is_none();
  if (has_progress && !PyCallable_Check(progress.ptr())) throw py::type_error("progress must be callable");
  options.progress = [&](double share) {
    py::gil_scoped_acquire gil;
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    if (has_progress) progress(share);
  };
  py::gil_scoped_release release;
  return count(options);
}

[[noreturn]] void raise_python(PyObject* type, const std::string& message) {
  PyErr_SetString(type, message.c_str());
  throw py::error_already_set();
}

// The library's errors as Python's, each with the line the program prints:
// bad input is a ValueError; a refused table a MemoryError, and so is any
// other refused allocation ("out of memory", as the program says); a thread
// that cannot start a RuntimeError, as for Python's own threads, be it one
// of the team ("cannot start counting thread 2 of 2: ...") or the one that
// runs the count (the only std::system_error a count lets out, from
// std::thread); anything else a RuntimeError.
template <class F>
auto translated(F&& f) {
  try {
    return f();
  } catch (const roughpi::interrupted&) {
    // Stops come from the progress hook, which raises the Python error
    // itself; one without it is still an interrupt.
    if (PyErr_Occurred() == nullptr) PyErr_SetNone(PyExc_KeyboardInterrupt);
    throw py::error_already_set();
  } catch (const roughpi::error& e) {
    const std::string_view what = e.what();
    if (what.rfind("cannot allocate", 0) == 0) raise_python(PyExc_MemoryError, e.what());
    if (what.rfind("cannot start", 0) == 0 || what.rfind("internal error", 0) == 0) {
      raise_python(PyExc_RuntimeError, e.what());
    }
    raise_python(PyExc_ValueError, e.what());
  } catch (const std::bad_alloc&) {
    raise_python(PyExc_MemoryError, "out of memory");
  } catch (const std::system_error& e) {
    raise_python(PyExc_RuntimeError, "cannot start the thread of the count: " + e.code().message());
  }
}

py::int_ pi(const py::object& x, const py::object& threads, const py::object& progress) {
  const int128 n = count_input(x, "x");
  return to_python(translated([&] {
    return run_count(threads, progress, [&](const roughpi::CountOptions& o) { return roughpi::pi(n, o); });
  }));
}

py::int_ tuple_count(const py::object& y, const py::object& k, const py::object& threads,
                     const py::object& progress) {
  const int128 n = count_input(y, "y");
  const int length = small_input(k, "k");
  if (length < 1) throw py::value_error("tuple length " + shown_index(k, true) + " is less than 1");
  return to_python(translated([&] {
    return run_count(threads, progress,
                     [&](const roughpi::CountOptions& o) { return roughpi::tuple_count(n, length, o); });
  }));
}

py::list tuple_counts(const py::object& y, const py::object& threads) {
  const int128 n = count_input(y, "y");
  const std::vector<int128> counts = translated([&] {
    return run_count(threads, py::none(), [&](const roughpi::CountOptions& o) { return roughpi::tuple_counts(n, o); });
  });
  py::list out;
  for (const int128 d : counts) out.append(to_python(d));
  return out;
}

}  // namespace

PYBIND11_MODULE(_roughpi, m) {
  // The docstrings carry their own signature lines.
  py::options options;
  options.disable_function_signatures();
  m.doc() = "The compiled part of roughpi: exact pi(x) and tuple counts D_k(y) of rough numbers.";
  m.def("pi", &pi, py::arg("x"), py::kw_only(), py::arg("threads") = py::none(), py::arg("progress") = py::none(),
        R"doc(pi(x, *, threads=None, progress=None) -> int

The number of primes up to x, exactly, for 0 <= x <= 10**22.

x is an int (or any object with __index__); floats, bools (NumPy's too)
and strings raise TypeError, values out of range ValueError. threads is
the number of counting threads (None: roughpi.threads()). progress, if
given, is called with the share of the work done (0.0 to 1.0) about ten
times a second and once with 1.0 at the end, in the calling thread; an
exception it raises stops the count and is raised here. Ctrl-C stops a
count within about a second (KeyboardInterrupt). The GIL is released while
counting. Memory that cannot be allocated (the tables) raises MemoryError,
a thread that cannot be started RuntimeError, each with the line the
roughpi program prints.

>>> roughpi.pi(10**12)
37607912018)doc");
  m.def("tuple_count", &tuple_count, py::arg("y"), py::arg("k"), py::kw_only(), py::arg("threads") = py::none(),
        py::arg("progress") = py::none(),
        R"doc(tuple_count(y, k, *, threads=None, progress=None) -> int

D_k(y): the number of ordered k-tuples of rough integers above 1 (no prime
factor up to 19, so each at least 23) whose product is at most y, exactly,
for 0 <= y <= 10**22 and k >= 1 (0 once 23**k > y). Arguments, progress,
interruption and errors as for pi().

>>> roughpi.tuple_count(10**6, 2)
228269)doc");
  m.def("tuple_counts", &tuple_counts, py::arg("y"), py::kw_only(), py::arg("threads") = py::none(),
        R"doc(tuple_counts(y, *, threads=None) -> list[int]

[D_1(y), D_2(y), ...] up to the last that is not 0 (empty for y < 23),
counted together. Arguments, interruption and errors as for pi().)doc");
  m.def(
      "threads", [] { return roughpi::threads(); },
      R"doc(threads() -> int

The threads a count uses when it is not told: by default the CPUs this
process may run on (1..1024).)doc");
  m.def(
      "set_threads",
      [](const py::object& n) {
        const int threads = small_input(n, "n");
        if (threads < 0 || threads > 1024) {
          throw py::value_error("threads must be 1..1024 (or 0 for the default), not " + shown_index(n, false));
        }
        roughpi::set_threads(threads);
      },
      py::arg("n"),
      R"doc(set_threads(n) -> None

Sets the threads of a count that is not told (1..1024); 0 restores the
default, the CPUs this process may run on.)doc");
  m.def(
      "walk", [] { return std::string(roughpi::walk_method_name(roughpi::best_walk_method())); },
      R"doc(walk() -> str

The walk of the pair steps chosen for this CPU at run time: "avx512",
"avx2", "neon", "neon-recip", "compact" or "literal".)doc");
  m.attr("__version__") = roughpi::version();
}
