// Builds the ordered rough residues from rough_gaps (see rough_residues.h):
// one linear pass, phi + 8 entries.
#include "wheel/rough_residues.h"

#include <cstdlib>

#include <string>

#include "roughpi/error.hpp"

namespace roughpi {

std::int32_t* rough_residues = nullptr;

void build_rough_residues() {
  // A second call returns at once: a non-null table means it is built.
  if (rough_residues != nullptr) return;
  constexpr std::int64_t phi = wheel_residue_count_value;
  const std::size_t bytes = (phi + rough_residue_padding) * sizeof(std::int32_t);
  auto* table = static_cast<std::int32_t*>(std::malloc(bytes));
  if (table == nullptr) {
    throw error("cannot allocate the table rough_residues (" + std::to_string(bytes) + " bytes)");
  }
  // Residue 1 is the first rough residue; adding each gap after writing gives the next, so entry
  // phi - 1 ends at M - 1.
  std::int32_t r = 1;
  for (std::int64_t i = 0; i < phi; ++i) {
    table[i] = r;
    r += wheel.rough_gaps[i];
  }
  for (std::int32_t k = 0; k < rough_residue_padding; ++k) {
    // Entry phi is M + 1, so the difference across the wrap is the gap 2.
    table[phi + k] = table[k] + static_cast<std::int32_t>(wheel_modulus_value);
  }
  rough_residues = table;
}

}  // namespace roughpi
