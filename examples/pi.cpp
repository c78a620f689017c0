// pi(x) and the tuple count D_k(x) from C++ through libroughpi: prints
// "pi(X) = N" and "D_K(X) = M" for the arguments X (default 10^12) and K
// (default 2), or the library's reason and exit status 1. 128-bit counts are
// printed by roughpi::to_decimal. Cost: the two counts.
#include <cstdio>
#include <stdexcept>
#include <string>

#include <roughpi.hpp>

int main(int argc, char** argv) {
  if (argc > 3) {
    std::fprintf(stderr, "usage: pi_cpp [X [K]]\n");
    return 2;
  }
  long long x = 1000000000000;
  int k = 2;
  try {
    std::size_t used = 0;
    if (argc > 1 && (x = std::stoll(argv[1], &used), argv[1][used] != '\0')) throw std::invalid_argument(argv[1]);
    if (argc > 2 && (k = std::stoi(argv[2], &used), argv[2][used] != '\0')) throw std::invalid_argument(argv[2]);
  } catch (const std::logic_error&) {  // std::invalid_argument, std::out_of_range
    std::fprintf(stderr, "pi_cpp: X and K must be integers\n");
    return 2;
  }
  try {
    const roughpi::int128 n = roughpi::pi(x);
    const roughpi::int128 d = roughpi::tuple_count(x, k);
    std::printf("pi(%lld) = %s\nD_%d(%lld) = %s\n", x, roughpi::to_decimal(n).c_str(), k, x,
                roughpi::to_decimal(d).c_str());
  } catch (const roughpi::error& e) {
    std::fprintf(stderr, "pi_cpp: %s\n", e.what());
    return 1;
  }
  return 0;
}
