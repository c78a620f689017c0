/* roughpi's C API: pi(x) and the tuple counts D_k(y) of rough numbers (no
 * prime factor up to 19), exact for 0 <= x, y <= 10^22, counted on as many
 * threads as asked.
 *
 *   #include <roughpi.h>
 *   int64_t n = roughpi_pi(1000000000000);   // 37607912018
 *
 * Errors never end the process: a call that fails returns its error value
 * (the counts -1, the 128-bit ones {UINT64_MAX, -1}, that is -1; the int
 * status calls -1) and sets roughpi_last_error() on the calling thread; a
 * call that succeeds leaves it as it was. The tables are built once, on
 * first use, safely from any thread; calls from several threads at once
 * each give exact results. */
#ifndef ROUGHPI_H
#define ROUGHPI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* x = hi * 2^64 + lo. */
typedef struct {
  uint64_t lo;
  int64_t hi;
} roughpi_int128;

/* pi(x) for 0 <= x <= 10^22; the 64-bit call for any x up to 2^63 - 1
 * within that range. */
int64_t roughpi_pi(int64_t x);
roughpi_int128 roughpi_pi_128(roughpi_int128 x);

/* D_k(y): ordered k-tuples of rough integers above 1 with product <= y,
 * 0 <= y <= 10^22, k >= 1. The 64-bit call fails (-1) for a count past
 * 2^63 - 1. */
int64_t roughpi_tuple_count(int64_t y, int k);
roughpi_int128 roughpi_tuple_count_128(roughpi_int128 y, int k);

/* How one count runs, for the _with calls; zero-initialize and set what you
 * need. */
typedef struct {
  /* Counting threads; 0: roughpi_get_threads(). */
  int threads;
  /* Called with the share of the work done (0..1) about ten times a second
   * and with 1 at the end, on the calling thread; a nonzero return asks the
   * count to stop. NULL: none. */
  int (*progress)(double share, void* context);
  void* context;
  /* A flag that, once set to nonzero by roughpi_request_stop (from any
   * thread or a signal handler), asks the count to stop. NULL: none. */
  const int* stop;
} roughpi_options;

/* The 128-bit counts, run as options say (NULL: the defaults). A stop
 * asked for before the call (the flag already set) or while the count runs
 * makes it fail with "interrupted" within about a second, for every input,
 * also one with nothing to count. A count that has finished returns its
 * result: a nonzero return from the final call with 1, or a flag set after
 * the count's end, comes too late to stop it. */
roughpi_int128 roughpi_pi_with(roughpi_int128 x, const roughpi_options* options);
roughpi_int128 roughpi_tuple_count_with(roughpi_int128 y, int k, const roughpi_options* options);

/* Sets *flag to 1 atomically: the stop request of a count whose options
 * name the flag. Returns 0, or -1 for a NULL flag ("the stop flag is
 * NULL"). Safe in a signal handler. */
int roughpi_request_stop(int* flag);

/* Threads of a count that asks for 0: 1..1024; 0 restores the default, the
 * CPUs this process may run on. Returns 0, or -1 for any other value,
 * which leaves the setting unchanged ("threads must be 1..1024 (or 0 for
 * the default), not 2000").
 *
 * Both returned void before. The int comes back in a register on every
 * ABI the library is built for (x86-64 System V and Windows, AArch64), so a
 * program built with the old declaration, which ignores it, is unaffected. */
int roughpi_set_threads(int threads);
int roughpi_get_threads(void);

/* "1.1.0". */
const char* roughpi_version(void);

/* The one-line message of the last call on this thread that returned its
 * error value ("" if none has). Set by every failing call, left unchanged
 * by every call that succeeds (this one included): read it right after a
 * call returned its error value. */
const char* roughpi_last_error(void);

#ifdef __cplusplus
}
#endif

#endif
