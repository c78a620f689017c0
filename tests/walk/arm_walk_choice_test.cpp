// The AArch64 start-up choice of walk by core: MIDR values as the cores
// report them (any variant and revision), and their look-alikes, against the
// table of walk_arm.cpp; then the choice made on this (emulated) CPU.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "support/platform.h"
#include "walk/arch/arm/walk_arm.h"
#include "walk/pair_walk.h"

namespace roughpi::walk_detail {
namespace {

TEST(ArmWalkChoice, ByImplementerAndPartOnly) {
  struct Case {
    std::uint64_t midr;
    WalkMethod walk;
    const char* core;  // null: not in the table
  };
  const Case cases[] = {
      {0x414fd0c1, WalkMethod::neon_recip, "neoverse-n1"},  // qemu's neoverse-n1
      {0x413fd0c0, WalkMethod::neon_recip, "neoverse-n1"},  // another revision
      {0x411fd401, WalkMethod::neon_recip, "neoverse-v1"},  // Graviton3
      {0x410fd493, WalkMethod::neon_recip, "neoverse-n2"},  // Cobalt 100
      {0x410fd4f1, WalkMethod::neon_recip, "neoverse-v2"},  // Graviton4, Grace
      {0xffffffff410fd4f0, WalkMethod::neon_recip, "neoverse-v2"},  // reserved high bits
      {0x611f0221, WalkMethod::neon, "apple-m1"},
      {0x611f0231, WalkMethod::neon, "apple-m1"},
      {0x410fd083, WalkMethod::neon, nullptr},  // Cortex-A72
      {0x414fd0b1, WalkMethod::neon, nullptr},  // Cortex-A76, N1's sibling: not modelled
      {0x410fd034, WalkMethod::neon, nullptr},  // Cortex-A53
      {0x461f0010, WalkMethod::neon, nullptr},  // A64FX
      {0x000f0510, WalkMethod::neon, nullptr},  // qemu's max
      {0xc00fac30, WalkMethod::neon, nullptr},  // AmpereOne
      {0x460fd0c0, WalkMethod::neon, nullptr},  // N1's part number, another implementer
      {0x410fd0d0, WalkMethod::neon, nullptr},  // the part after N1's
      {0x410f0d4f, WalkMethod::neon, nullptr},  // V2's digits one field too low
      {0, WalkMethod::neon, nullptr},           // no MIDR (macOS, Windows)
  };
  for (const Case& c : cases) {
    const ArmWalkChoice choice = arm_walk_for_main_id(c.midr);
    EXPECT_EQ(walk_method_name(choice.walk), std::string(walk_method_name(c.walk)))
        << std::hex << "midr 0x" << c.midr;
    EXPECT_EQ(choice.core == nullptr ? "(none)" : std::string(choice.core),
              c.core == nullptr ? "(none)" : std::string(c.core))
        << std::hex << "midr 0x" << c.midr;
  }
}

// The default walk and the core --status names are those of this CPU's MIDR.
TEST(ArmWalkChoice, ThisCpu) {
  const std::uint64_t midr = arm_main_id_register();
  const ArmWalkChoice choice = arm_walk_for_main_id(midr);
  std::printf("MIDR 0x%llx: walk %s, core %s\n", static_cast<unsigned long long>(midr),
              walk_method_name(best_walk_method()), best_walk_core());
  EXPECT_EQ(best_walk_method(), choice.walk);
  if (choice.core != nullptr) {
    EXPECT_STREQ(best_walk_core(), choice.core);
  } else if (midr != 0) {
    char expected[32];
    std::snprintf(expected, sizeof expected, "midr:0x%llx", static_cast<unsigned long long>(midr));
    EXPECT_STREQ(best_walk_core(), expected);
  } else {
    EXPECT_STREQ(best_walk_core(), "unknown");
  }
}

}  // namespace
}  // namespace roughpi::walk_detail
