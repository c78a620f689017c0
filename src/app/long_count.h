// Long counts: one pi(X) or tuple count kept in a checkpoint (checkpoint.h)
// so that it survives any interruption, optionally only one part of its
// task list (--part I/N), and the parts' checkpoints combined into the
// count's result (--combine). The plan is made first; a checkpoint that does
// not fit it is refused before any counting. The results are those of the
// count run whole: every task's count is exact, and the sums are the same in
// any order. Cost: the count's own, plus one line per task and a rewrite of
// the checkpoint per session.
#pragma once

#include <cstdio>

#include <vector>

#include "checkpoint.h"
#include "options.h"
#include "run/counting_team.h"

namespace roughpi {

// Counts request.numbers[0], or the tuple counts of request.tuples_y, with
// its checkpoint, on the started team; prints what the count prints without
// one (nothing for a part). Returns the exit status.
int run_checkpointed_count(const CliRequest& request, CountingTeam& team, const CountObserver* observer,
                           std::FILE* out, std::FILE* err);

// Prints the count made of the finished parts' checkpoints (files, folders
// of *.ckpt files, @lists of files), each read under a shared lock; with
// --recount, after a random share of each part's tasks is counted again on
// `threads` threads and found as recorded. Returns the exit status.
int run_combine(const CliRequest& request, std::int32_t threads, std::FILE* out, std::FILE* err);

// Adds the device of --device to a started team. A device that does not
// exist (or no OpenCL): one line on `err`, exit_bad_input; one that cannot
// be opened (its kernel does not build, too little memory): one line,
// exit_internal_error. exit_success once it counts with the team.
int add_device(CountingTeam& team, const CliRequest& request, std::FILE* err);

}  // namespace roughpi
