// The AArch64 family's choice of walk by core (walk_arm.cpp), apart from the
// CPU so that it can be tested on any MIDR value.
#pragma once

#include <cstdint>

#include "walk/pair_walk.h"

namespace roughpi::walk_detail {

// The walk for the core that MIDR_EL1 names (implementer and part number;
// the variant, architecture and revision fields are ignored), and the core's
// name, e.g. "neoverse-n2"; for a core not in the table (or midr 0) the
// default walk and a null name.
struct ArmWalkChoice {
  WalkMethod walk;
  const char* core;
};
ArmWalkChoice arm_walk_for_main_id(std::uint64_t midr);

}  // namespace roughpi::walk_detail
