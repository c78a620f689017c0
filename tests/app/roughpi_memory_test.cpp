// roughpi's peak memory, as the operating system measured it for the whole
// process: it sieves only the 8 MB of tables a count reads, unless its walk is
// the literal one, which reads the full tables (77.6 MB). A program of its
// own, without the tables the other test programs build first: a child's
// peak resident set starts from its parent's, which would hide the difference.
#include <gtest/gtest.h>

#include <cstdio>

#include "app/run_program.h"
#include "walk/pair_walk.h"

namespace roughpi {
namespace {

TEST(RoughpiMemory, FullTablesOnlyForTheLiteralWalk) {
  if (best_walk_method() == WalkMethod::literal) GTEST_SKIP() << "the literal walk is this CPU's only one";
  const Outcome small = run_roughpi({"1e9"});
  EXPECT_EQ(small.status, 0);
  EXPECT_EQ(small.out, "50847534\n");
  EXPECT_GT(small.peak_resident_kb, 0);
  EXPECT_LT(small.peak_resident_kb, 25 * 1024);
  const Outcome literal = run_roughpi({"--walk", "literal", "1e9"});
  EXPECT_EQ(literal.status, 0);
  EXPECT_EQ(literal.out, "50847534\n");
  EXPECT_GT(literal.peak_resident_kb, 77 * 1024);
  std::printf("peak resident set: %ld kB; with the literal walk %ld kB\n", small.peak_resident_kb,
              literal.peak_resident_kb);
}

}  // namespace
}  // namespace roughpi
