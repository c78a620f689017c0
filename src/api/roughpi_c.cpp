// The C API (roughpi.h): a thin layer over the C++ one. Every call catches
// whatever the count throws and turns it into the error value and the
// calling thread's last message, so no exception and no failure ever crosses
// into C or ends the process. Cost: a string copy per failure.
#include <atomic>
#include <new>
#include <string>

#include "roughpi.h"
#include "roughpi.hpp"

namespace {

thread_local std::string last_error;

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
    last_error = "out of memory";
  } catch (const std::exception& e) {
    last_error = e.what();
  } catch (...) {
    last_error = "internal error: an unknown failure";
  }
  return failed;
}

roughpi::CountOptions options_from_c(const roughpi_options* c) {
  roughpi::CountOptions options;
  if (c == nullptr) return options;
  options.threads = c->threads;
  if (c->progress != nullptr || c->stop != nullptr) {
    const auto progress = c->progress;
    void* const context = c->context;
    const int* const stop = c->stop;
    // Called by the C++ layer about ten times a second, which is also when
    // the stop flag is looked at.
    options.progress = [progress, context, stop](double share) {
      if (stop != nullptr && __atomic_load_n(stop, __ATOMIC_RELAXED) != 0) throw roughpi::interrupted();
      if (progress != nullptr && progress(share, context) != 0) throw roughpi::interrupted();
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
  return guarded([&] { return to_c(roughpi::pi(from_c(x), options_from_c(options))); }, failure_128);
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
  return guarded([&] { return to_c(roughpi::tuple_count(from_c(y), k, options_from_c(options))); }, failure_128);
}

void roughpi_request_stop(int* flag) { __atomic_store_n(flag, 1, __ATOMIC_RELAXED); }

void roughpi_set_threads(int threads) {
  guarded(
      [&] {
        roughpi::set_threads(threads);
        return 0;
      },
      0);
}

int roughpi_get_threads(void) { return roughpi::threads(); }

const char* roughpi_version(void) { return roughpi::version(); }

const char* roughpi_last_error(void) { return last_error.c_str(); }

}  // extern "C"
