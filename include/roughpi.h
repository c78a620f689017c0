/* roughpi's C API: pi(x) and the tuple counts D_k(y) of rough numbers (no
 * prime factor up to 19), exact for 0 <= x, y <= 10^22, counted on as many
 * threads as asked.
 *
 *   #include <roughpi.h>
 *   int64_t n = roughpi_pi(1000000000000);   // 37607912018
 *
 * Errors never end the process: the 64-bit functions return -1, the
 * 128-bit ones {UINT64_MAX, -1} (that is, -1), and roughpi_last_error()
 * gives the one-line reason on the thread that called. The tables are built
 * once, on first use, safely from any thread; calls from several threads at
 * once each give exact results. */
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
   * and at the end, on the calling thread; a nonzero return stops the count
   * (it then fails with "interrupted"). NULL: none. */
  int (*progress)(double share, void* context);
  void* context;
  /* A flag that, once set to nonzero by roughpi_request_stop (from any
   * thread or a signal handler), stops the count within about a second.
   * NULL: none. */
  const int* stop;
} roughpi_options;

roughpi_int128 roughpi_pi_with(roughpi_int128 x, const roughpi_options* options);
roughpi_int128 roughpi_tuple_count_with(roughpi_int128 y, int k, const roughpi_options* options);

/* Sets *flag to 1 atomically: the stop request of a count whose options
 * name the flag. */
void roughpi_request_stop(int* flag);

/* Threads of a count that asks for 0: 1..1024; 0 restores the default, the
 * CPUs this process may run on. */
void roughpi_set_threads(int threads);
int roughpi_get_threads(void);

/* "1.1.0". */
const char* roughpi_version(void);

/* The last failure's one-line message on this thread ("" if none yet). */
const char* roughpi_last_error(void);

#ifdef __cplusplus
}
#endif

#endif
