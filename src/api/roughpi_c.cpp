// The C API (roughpi.h): a thin layer over the C++ one. Every call catches
// whatever the count throws and turns it into the error value and the
// calling thread's last message, so no exception and no failure ever crosses
// into C or ends the process; a call that succeeds leaves the message as it
// was. Cost: a string copy per failure.
#include <atomic>
#include <new>
#include <string>
#include <utility>

#include "roughpi.h"
#include "roughpi.hpp"

namespace {

// The calling thread's last failure: a copy of its message, or, for the
// calls that may run in a signal handler, a fixed text (a pointer store,
// no allocation), which is taken first.
thread_local std::string last_error;
thread_local const char* last_fixed_error = nullptr;

void fail_with(std::string message) {
  last_error = std::move(message);
  last_fixed_error = nullptr;
}

roughpi::int128 from_c(roughpi_int128 x) {
  return static_cast<roughpi::int128>((static_cast<unsigned __int128>(static_cast<std::uint64_t>(x.hi)) << 64) | x.lo);
}

roughpi_int128 to_c(roughpi::int128 x) {
  const auto u = static_cast<unsigned __int128>(x);
  return {static_cast<std::uint64_t>(u), static_cast<std::int64_t>(static_cast<std::uint64_t>(u >> 64))};
}

constexpr roughpi_int128 failure_128 = {UINT64_MAX, -1};

// Runs f, returning its value, or `failed` with the message kept.
template <class F, class R>
R guarded(F&& f, R failed) {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    fail_with("out of memory");
  } catch (const std::exception& e) {
    fail_with(e.what());
  } catch (...) {
    fail_with("internal error: an unknown failure");
  }
  return failed;
}

// The C++ options of c. A C flag already set at the call is handed to the
// C++ layer in stopped_before, which it reads before counting; after that
// the flag is looked at in the progress hook, about ten times a second and
// at the end. A stop request (the flag, or a nonzero return) is thrown as
// roughpi::interrupted, which the C++ layer ignores once the count has
// finished.
roughpi::CountOptions options_from_c(const roughpi_options* c, std::atomic<bool>& stopped_before) {
  roughpi::CountOptions options;
  if (c == nullptr) return options;
  options.threads = c->threads;
  if (c->stop != nullptr) {
    stopped_before.store(__atomic_load_n(c->stop, __ATOMIC_RELAXED) != 0);
    options.stop = &stopped_before;
  }
  if (c->progress != nullptr || c->stop != nullptr) {
    const auto progress = c->progress;
    void* const context = c->context;
    const int* const stop = c->stop;
    // (progress first, so that a finished count's 1.0 is always shown)
    options.progress = [progress, context, stop](double share) {
      if (progress != nullptr && progress(share, context) != 0) throw roughpi::interrupted();
      if (stop != nullptr && __atomic_load_n(stop, __ATOMIC_RELAXED) != 0) throw roughpi::interrupted();
    };
  }
  return options;
}

}  // namespace

extern "C" {

int64_t roughpi_pi(int64_t x) {
  return guarded([&] { return static_cast<int64_t>(roughpi::pi(x)); }, int64_t{-1});
}

roughpi_int128 roughpi_pi_128(roughpi_int128 x) { return roughpi_pi_with(x, nullptr); }

roughpi_int128 roughpi_pi_with(roughpi_int128 x, const roughpi_options* options) {
  return guarded(
      [&] {
        std::atomic<bool> stopped_before{false};
        return to_c(roughpi::pi(from_c(x), options_from_c(options, stopped_before)));
      },
      failure_128);
}

int64_t roughpi_tuple_count(int64_t y, int k) {
  return guarded(
      [&] {
        const roughpi::int128 d = roughpi::tuple_count(y, k);
        if (d > INT64_MAX) {
          throw roughpi::error("D_" + std::to_string(k) + "(" + std::to_string(y) +
                               ") does not fit 64 bits: use roughpi_tuple_count_128");
        }
        return static_cast<int64_t>(d);
      },
      int64_t{-1});
}

roughpi_int128 roughpi_tuple_count_128(roughpi_int128 y, int k) { return roughpi_tuple_count_with(y, k, nullptr); }

roughpi_int128 roughpi_tuple_count_with(roughpi_int128 y, int k, const roughpi_options* options) {
  return guarded(
      [&] {
        std::atomic<bool> stopped_before{false};
        return to_c(roughpi::tuple_count(from_c(y), k, options_from_c(options, stopped_before)));
      },
      failure_128);
}

// Async-signal-safe: an atomic store, or on NULL a pointer store.
int roughpi_request_stop(int* flag) {
  if (flag == nullptr) {
    last_fixed_error = "the stop flag is NULL";
    return -1;
  }
  __atomic_store_n(flag, 1, __ATOMIC_RELAXED);
  return 0;
}

int roughpi_set_threads(int threads) {
  return guarded(
      [&] {
        roughpi::set_threads(threads);
        return 0;
      },
      -1);
}

int roughpi_get_threads(void) { return roughpi::threads(); }

const char* roughpi_version(void) { return roughpi::version(); }

const char* roughpi_last_error(void) { return last_fixed_error != nullptr ? last_fixed_error : last_error.c_str(); }

}  // extern "C"
