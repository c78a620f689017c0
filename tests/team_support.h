// Test helpers for counts on a team of threads: the team sizes tried, a
// fixture that starts a team of GetParam() threads, instance names, and the
// tuple-count jobs for every length of a list of bounds.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "run/counting_team.h"
#include "tuples/tuple_count.h"
#include "run/task_run.h"

namespace roughpi {

inline constexpr std::int32_t team_sizes[] = {1, 2, 3, 8};

class TeamOfThreads : public testing::TestWithParam<std::int32_t> {
 protected:
  void SetUp() override {
    std::string problem;
    ASSERT_TRUE(start_counting_team(team, GetParam(), problem)) << problem;
  }
  CountingTeam team;
};

inline std::string team_size_name(const testing::TestParamInfo<std::int32_t>& info) {
  return std::to_string(info.param);
}

// Every k from 1 to the first zero for each y.
inline std::vector<TupleJob> jobs_for_every_length(const std::vector<std::int64_t>& ys) {
  std::vector<TupleJob> jobs;
  for (std::int64_t y : ys) {
    for (std::int32_t k = 1;; ++k) {
      jobs.push_back({y, k, 0});
      if (!rough_tuples_exist(y, k)) break;
    }
  }
  return jobs;
}

}  // namespace roughpi
