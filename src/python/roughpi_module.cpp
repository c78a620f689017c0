// The Python module roughpi (its compiled part, roughpi._roughpi) over the
// C++ API (roughpi.hpp). Every count runs with the GIL released: other
// Python threads go on, and two threads may count at once. About ten times
// a second the count's progress hook takes the GIL on the calling thread,
// lets Python run its signal handlers (so Ctrl-C raises KeyboardInterrupt
// within about a second at any x) and calls the user's progress callable; an
// exception from either stops the count and is raised from the call. Python
// integers (and objects with __index__) pass as 128-bit integers after
// their range is checked in Python's own arbitrary precision, so no value
// is ever truncated. Cost beside the count: a GIL round trip per tenth of a
// second.
#include <pybind11/functional.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <new>
#include <string>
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

// An integer argument as the API takes it: an int or anything with
// __index__, never a bool, float, str or bytes (TypeError).
py::int_ integer_argument(const py::handle& value, const char* name) {
  if (PyBool_Check(value.ptr()) || PyFloat_Check(value.ptr()) || PyUnicode_Check(value.ptr()) ||
      PyBytes_Check(value.ptr())) {
    throw py::type_error(std::string(name) + " must be an integer, not " +
                         std::string(py::str(py::type::handle_of(value).attr("__name__"))));
  }
  PyObject* index = PyNumber_Index(value.ptr());
  if (index == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::int_>(index);
}

std::string decimal(const py::int_& n) { return py::str(py::object(n)); }

// A count's input, in [0, 10^22] (ValueError with the program's one line).
int128 count_input(const py::handle& value, const char* name) {
  const py::int_ n = integer_argument(value, name);
  if (n < py::int_(0)) throw py::value_error("'" + decimal(n) + "' is negative");
  // (made per call: a static Python object would outlive the interpreter)
  const auto largest = py::reinterpret_steal<py::int_>(PyLong_FromString("10000000000000000000000", nullptr, 10));
  if (n > largest) throw py::value_error("'" + decimal(n) + "' is larger than 10^22");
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

// The decimal text of an integer argument (its __index__), for messages.
std::string index_text(const py::handle& value) { return decimal(integer_argument(value, "value")); }

int thread_option(const py::object& threads) {
  if (threads.is_none()) return 0;
  const int n = small_input(threads, "threads");
  if (n < 1 || n > 1024) throw py::value_error("threads must be 1..1024, not " + index_text(threads));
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

// The library's errors as Python's: bad input is a ValueError, a refused
// table a MemoryError, anything else a RuntimeError.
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
    const std::string what = e.what();
    if (what.rfind("cannot allocate", 0) == 0) throw std::bad_alloc();
    if (what.rfind("internal error", 0) == 0) throw std::runtime_error(what);
    throw py::value_error(what);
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
  if (length < 1) throw py::value_error("tuple length '" + index_text(k) + "' is less than 1");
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

x is an int (or any object with __index__); floats, bools and strings
raise TypeError, values out of range ValueError. threads is the number of
counting threads (None: roughpi.threads()). progress, if given, is called
with the share of the work done (0.0 to 1.0) about ten times a second and
once with 1.0 at the end, in the calling thread; an exception it raises
stops the count and is raised here. Ctrl-C stops a count within about a
second (KeyboardInterrupt). The GIL is released while counting.

>>> roughpi.pi(10**12)
37607912018)doc");
  m.def("tuple_count", &tuple_count, py::arg("y"), py::arg("k"), py::kw_only(), py::arg("threads") = py::none(),
        py::arg("progress") = py::none(),
        R"doc(tuple_count(y, k, *, threads=None, progress=None) -> int

D_k(y): the number of ordered k-tuples of rough integers above 1 (no prime
factor up to 19, so each at least 23) whose product is at most y, exactly,
for 0 <= y <= 10**22 and k >= 1 (0 once 23**k > y). Arguments, progress and
interruption as for pi().

>>> roughpi.tuple_count(10**6, 2)
228269)doc");
  m.def("tuple_counts", &tuple_counts, py::arg("y"), py::kw_only(), py::arg("threads") = py::none(),
        R"doc(tuple_counts(y, *, threads=None) -> list[int]

[D_1(y), D_2(y), ...] up to the last that is not 0 (empty for y < 23),
counted together.)doc");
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
          throw py::value_error("threads must be 1..1024 (or 0 for the default), not " + index_text(n));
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
