/* pi(x) from C through libroughpi: prints the number of primes up to x (the
 * argument, or 10^12), or the library's one-line reason and exit status 1.
 * Build: cc pi.c $(pkg-config --cflags --libs roughpi). Cost: one count, on
 * as many threads as the process may use. */
#include <errno.h>
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>

#include <roughpi.h>

int main(int argc, char** argv) {
  int64_t x = 1000000000000;
  if (argc > 2) {
    fprintf(stderr, "usage: pi [X]\n");
    return 2;
  }
  if (argc == 2) {
    char* end;
    errno = 0;
    x = strtoll(argv[1], &end, 10);
    if (end == argv[1] || *end != '\0' || errno != 0) {
      fprintf(stderr, "pi: X must be a 64-bit integer, not '%s'\n", argv[1]);
      return 2;
    }
  }
  const int64_t n = roughpi_pi(x);
  if (n < 0) {  /* -1: refused, with the reason kept for this thread */
    fprintf(stderr, "pi: %s\n", roughpi_last_error());
    return 1;
  }
  printf("%" PRId64 "\n", n);
  return 0;
}
