// What --status shows on stderr while counts run on a team of threads: the
// share of each count's work that is done, with the seconds since the count
// began (redrawn in place on a terminal at most four times a second, a plain
// line at most once every ten seconds otherwise, and 100.0 at the end); each
// tuple count of a prime count once it and all before it are done; and each
// thread's busy seconds after the count. The share is the team's estimate of
// the work (work_plan.h), truncated to tenths of a percent, so it never goes
// back and shows 100.0 only when the count is done. Once the count has run
// for a second, the progress also says about how long is left, at the pace
// of the work done since the count began (work resumed from a checkpoint
// does not count as pace).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "support/int128.h"
#include "run/counting_team.h"

namespace roughpi {

// The --status line of one tuple count: D_k(y) = d, where y is the i-th root
// of the number counted (i = 1 and y = Y under --tuples), found in `seconds`.
// Every status line is written here, so both modes share one format.
void print_status_line(std::FILE* err, std::int64_t i, int128 y, int128 k, int128 d,
                       double seconds);

// The --status line after a count's planning: "status: plan tasks=T seconds=S".
void print_plan_line(std::FILE* err, std::int64_t tasks, double seconds);

struct StatusDisplay {
  std::FILE* err = nullptr;
  bool terminal = false;        // redraw the progress in place
  bool after_row = false;       // the progress stands after a half-written table row
  double last_drawn = -1;       // seconds at the last progress print of this count
  std::int64_t first_done = -1; // units done at this count's first report (resumed work)
  double first_seconds = 0;     // and its seconds: the pace is measured from there
  std::size_t drawn_width = 0;  // characters of progress now on the terminal line
  // A run of phases (an estimate's planning, then its tally) names the one
  // under way before its share; a phase whose share is not paced like its
  // time gives no time left.
  const char* phase = nullptr;
  bool phase_paced = true;
};

// A display on `err`; a terminal if isatty says so. `after_row`: table mode,
// whose rows must stay whole (the progress is backed over, not returned to
// the line's start, and no final line is written).
StatusDisplay make_status_display(std::FILE* err, bool after_row);

// The observer that draws on `display`: the progress always, the tuple-count
// lines and the busy line if asked.
CountObserver status_observer(StatusDisplay& display, bool tuple_count_lines, bool busy_line);

// Call before each count: its first redraw comes at once on a terminal.
void begin_count(StatusDisplay& display);

// The progress line: the share done in tenths of a percent (truncated; 100.0
// only when finished), the seconds, and once a second has passed since the
// first report (first_done units at first_seconds) the time left at the pace
// since then: "progress: 42.1% done, 12.0 s, about 16.5 s left". With a
// `phase`, its name comes first ("progress: tallying 42.1% done, ...") and,
// unless `paced`, no time left.
std::string progress_text(std::int64_t done, std::int64_t total, double seconds, bool finished,
                          std::int64_t first_done, double first_seconds, const char* phase = nullptr,
                          bool paced = true);

// A duration as people read it: "12.3 s", "45.0 min", "4.3 h", "9.1 days".
std::string human_duration(double seconds);

}  // namespace roughpi
