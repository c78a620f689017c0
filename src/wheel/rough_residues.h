// The rough residues in order, r_0 = 1, r_1 = 23, ..., r_(phi-1) = M - 1, as a
// table that a vector walk reads straight through: the i-th rough number after
// a period base P * M is P * M + rough_residues[i], with no serial chain of
// gap additions. Eight entries past the end continue into the next period
// (r_(phi+k) = r_k + M), so a batch of eight read at any index below phi stays
// inside the table. 6.6 MB, built once: from rough_gaps by build_wheel_tables,
// or sieved directly by build_counting_tables (counting_tables.h).
#pragma once

#include <cstdint>

#include "wheel/wheel_tables.h"

namespace roughpi {

inline constexpr std::int32_t rough_residue_padding = 8;

// phi + rough_residue_padding entries.
extern std::int32_t* rough_residues;

void build_rough_residues();

}  // namespace roughpi
