// Test helper: while an instance lives, the rough arithmetic counts from the
// counting tables alone (the compact rank words and rough_residues), as
// roughpi does for every walk but the literal one. The full tables stay built
// (each test program builds them first), so a test can read them as the
// reference meanwhile.
#pragma once

#include "wheel/wheel_tables.h"

namespace roughpi {

class CountingTablesOnly {
 public:
  CountingTablesOnly() : saved_(rough_arithmetic_reads_prefix) { rough_arithmetic_reads_prefix = false; }
  ~CountingTablesOnly() { rough_arithmetic_reads_prefix = saved_; }
  CountingTablesOnly(const CountingTablesOnly&) = delete;
  CountingTablesOnly& operator=(const CountingTablesOnly&) = delete;

 private:
  bool saved_;
};

}  // namespace roughpi
