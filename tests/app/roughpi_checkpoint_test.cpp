// Long counts as a user runs them: `roughpi --checkpoint FILE` killed
// (SIGKILL) at random moments and resumed with other thread counts and
// walks gives the count of one uninterrupted run (and libprimecount's);
// damaged, truncated, foreign and other counts' checkpoints; a full disk;
// parts split and combined, and every way a combination can be wrong; the
// estimate of a count's time, against the work the count really does.
#include <gtest/gtest.h>

#include <primecount.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/run_program.h"
#include "app/temp_dir.h"
#include "primes/prime_count.h"
#include "support/wide_integer.h"
#include "tuples/tuple_count.h"
#include "tuples/work_plan.h"

namespace roughpi {
namespace {

namespace fs = std::filesystem;

std::size_t line_count(const std::string& path) {
  const std::string text = contents_of(path);
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Starts roughpi with `args`, its output thrown away, and sends it `signal`
// after `delay`; returns whether the signal ended it (false if it had ended
// by then).
bool run_and_kill(const std::vector<std::string>& args, std::chrono::milliseconds delay, int signal = SIGKILL) {
  std::vector<std::string> argv{ROUGHPI_PROGRAM};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> pointers;
  for (std::string& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    ADD_FAILURE() << "cannot run roughpi: " << std::strerror(spawned);
    return false;
  }
  std::this_thread::sleep_for(delay);
  kill(pid, signal);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFSIGNALED(status) && WTERMSIG(status) == signal;
}

std::vector<std::string> walks_here() {
  const Outcome help = run_roughpi({"--help"});
  const std::size_t at = help.out.find("This CPU: ");
  std::vector<std::string> walks;
  if (at == std::string::npos) return walks;
  std::istringstream names(help.out.substr(at + 10, help.out.find(';', at) - at - 10));
  for (std::string name; std::getline(names, name, ',');) {
    name.erase(0, name.find_first_not_of(' '));
    if (name != "literal") walks.push_back(name);  // far slower, tested elsewhere
  }
  return walks;
}

const std::string x15 = "1e15";
const std::string pi15 = std::to_string(primecount_pi(1'000'000'000'000'000)) + "\n";

// Killed at random moments, each session with another thread count and
// walk, the count ends with the uninterrupted result; the sessions' time
// adds up. Each session runs for a twentieth to about a sixth of the
// uninterrupted time, so that even if the machine runs twice as fast as when
// that was measured (ctest runs other tests beside this one), most sessions
// are killed before the count ends.
TEST(RoughpiCheckpoint, KilledAnywhereResumesToTheSameCount) {
  TempDir dir;
  const std::string whole = dir.file("whole.ckpt"), killed = dir.file("killed.ckpt");
  const auto t0 = std::chrono::steady_clock::now();
  const Outcome uninterrupted = run_roughpi({"-t", "2", "--checkpoint", whole, x15});
  const auto full = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
  ASSERT_EQ(uninterrupted.status, 0) << uninterrupted.err;
  EXPECT_EQ(uninterrupted.out, pi15);

  const std::vector<std::string> walks = walks_here();
  ASSERT_FALSE(walks.empty());
  std::mt19937 rng(20261213);
  int kills = 0;
  std::size_t lines = 0;
  for (int session = 0; session < 8; ++session) {
    const std::string threads = session % 2 == 0 ? "1" : "2";
    const std::string walk = walks[static_cast<std::size_t>(session) % walks.size()];
    const auto delay = std::chrono::milliseconds(full.count() / 20 + rng() % (full.count() / 8 + 1));
    kills += run_and_kill({"-t", threads, "--walk", walk, "--checkpoint", killed, x15}, delay) ? 1 : 0;
    const std::size_t now = line_count(killed);
    EXPECT_GE(now + 1, lines) << "session " << session;  // a torn line may go, no task does
    lines = now;
  }
  EXPECT_GE(kills, 3);
  const Outcome resumed = run_roughpi({"-t", "2", "--walk", walks.back(), "--time", "--checkpoint", killed, x15});
  EXPECT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_EQ(resumed.out, pi15);
  // Finished: the same command answers from the file, without counting.
  const Outcome again = run_roughpi({"--time", "--checkpoint", killed, x15});
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.out, pi15);
  EXPECT_EQ(again.err.rfind("roughpi: pi(10^15) from the checkpoint '" + killed + "'\nseconds: ", 0), 0u)
      << again.err;
}

// SIGINT and SIGTERM end the count by the signal, as without a checkpoint,
// after making the file durable; the count goes on from it.
TEST(RoughpiCheckpoint, InterruptedBySignalsResumes) {
  TempDir dir;
  const std::string path = dir.file("s.ckpt");
  EXPECT_TRUE(run_and_kill({"-t", "2", "--checkpoint", path, x15}, std::chrono::milliseconds(600), SIGTERM));
  EXPECT_TRUE(run_and_kill({"-t", "1", "--checkpoint", path, x15}, std::chrono::milliseconds(600), SIGINT));
  EXPECT_GT(line_count(path), 10u);
  const Outcome r = run_roughpi({"-t", "2", "--checkpoint", path, x15});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, pi15);
  EXPECT_EQ(r.err, "");
}

// One finished checkpoint of pi(10^13), made once for the cases below.
class CheckpointFile : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.file("p.ckpt");
    const Outcome r = run_roughpi({"-t", "2", "--checkpoint", path_, "1e13"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.out, "346065536839\n");
    text_ = contents_of(path_);
  }
  TempDir dir_;
  std::string path_;
  std::string text_;
};

// The n-th line's start in `text`.
std::size_t line_start(const std::string& text, int n) {
  std::size_t at = 0;
  for (int i = 0; i < n; ++i) at = text.find('\n', at) + 1;
  return at;
}

TEST_F(CheckpointFile, DamagedRecordsAreCountedAgainNeverTrusted) {
  // A digit of a count changed in a middle record: the CRC refuses it.
  std::string damaged = text_;
  const std::size_t at = damaged.find("count=", line_start(damaged, 40)) + 6;
  damaged[at] = damaged[at] == '9' ? '8' : static_cast<char>(damaged[at] + 1);
  write_text(path_, damaged);
  Outcome r = run_roughpi({"--checkpoint", path_, "1e13"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "346065536839\n");
  EXPECT_EQ(r.err, "roughpi: checkpoint '" + path_ + "': 1 damaged record dropped (line 41); its task is counted again\n");
  // The file was made whole again: the next run finds it finished.
  r = run_roughpi({"--checkpoint", path_, "1e13"});
  EXPECT_EQ(r.err, "roughpi: pi(10^13) from the checkpoint '" + path_ + "'\n");

  // Cut in the middle of a line, as a kill while writing leaves it: the torn
  // line goes silently, its task is counted again.
  write_text(path_, text_.substr(0, line_start(text_, 100) + 20));
  r = run_roughpi({"--checkpoint", path_, "1e13"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "346065536839\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(CheckpointFile, ForeignOrOtherCountsAreRefusedUntouched) {
  const std::string json = dir_.file("r.json");
  write_text(json, "{\"schema\": \"roughpi-record/1\"}\n");
  std::string bad_header = text_;
  bad_header[30] = bad_header[30] == '1' ? '2' : '1';
  const std::string damaged = dir_.file("d.ckpt");
  write_text(damaged, bad_header);
  const std::string empty = dir_.file("e.ckpt");
  write_text(empty, "");
  struct Case {
    std::vector<std::string> args;
    std::string file;
    std::string err;
  } cases[] = {
      {{"--checkpoint", path_, "1e12"}, path_,
       "roughpi: checkpoint '" + path_ + "' is for pi(10^13), not pi(10^12)\n"},
      {{"--checkpoint", path_, "--tuples", "1e13"}, path_,
       "roughpi: checkpoint '" + path_ + "' is for pi(10^13), not D_k(10^13)\n"},
      {{"--checkpoint", path_, "--part", "2/3", "1e13"}, path_,
       "roughpi: checkpoint '" + path_ + "' holds the whole count of pi(10^13), not part 2/3\n"},
      {{"--checkpoint", json, "1e13"}, json, "roughpi: checkpoint '" + json + "' is not a roughpi checkpoint\n"},
      {{"--checkpoint", damaged, "1e13"}, damaged, "roughpi: checkpoint '" + damaged + "' has a damaged header\n"},
      {{"--checkpoint", empty, "1e13"}, empty,
       "roughpi: checkpoint '" + empty + "' is not a roughpi checkpoint (it is empty)\n"},
      {{"--checkpoint", dir_.file("no/p.ckpt"), "1e13"}, "",
       "roughpi: cannot write the checkpoint '" + dir_.file("no/p.ckpt") + "': the folder '" + dir_.file("no") +
           "' does not exist\n"},
  };
  for (const Case& c : cases) {
    const std::string before = c.file.empty() ? "" : contents_of(c.file);
    const Outcome r = run_roughpi(c.args);
    EXPECT_EQ(r.status, 2) << joined(c.args);
    EXPECT_EQ(r.out, "") << joined(c.args);
    EXPECT_EQ(r.err, c.err) << joined(c.args);
    if (!c.file.empty()) {
      EXPECT_EQ(contents_of(c.file), before) << joined(c.args);
    }
  }
}

// A full disk ends the run with one line and status 1; what the file holds
// is still a checkpoint, which resumes to the right count.
TEST(RoughpiCheckpoint, FullDiskLeavesAResumableCheckpoint) {
  TempDir dir;
  const std::string small = dir.file("small");
  fs::create_directory(small);
  if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "cannot mount a small file system here: " << std::strerror(errno);
  }
  const std::string path = small + "/p.ckpt";
  const Outcome r = run_roughpi({"-t", "2", "--checkpoint", path, x15});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "roughpi: cannot write the checkpoint '" + path + "': No space left on device\n");
  const std::string moved = dir.file("p.ckpt");
  fs::copy_file(path, moved);
  umount(small.c_str());
  const Outcome resumed = run_roughpi({"-t", "2", "--checkpoint", moved, x15});
  EXPECT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_EQ(resumed.out, pi15);
}

// Parts: N = 1, 3 and 7 combined give the whole count, for pi(x) and for
// tuple counts; the parts' files are exact about what they hold.
TEST(RoughpiParts, CombinedPartsGiveTheWholeCount) {
  TempDir dir;
  const Outcome whole_tuples = run_roughpi({"--tuples", "1e12"});
  const std::string whole_pi = std::to_string(primecount_pi(100'000'000'000'000)) + "\n";
  for (const int n : {1, 3, 7}) {
    for (const bool tuples : {false, true}) {
      std::vector<std::string> files;
      for (int i = 1; i <= n; ++i) {
        files.push_back(dir.file((tuples ? "t" : "p") + std::to_string(i) + "-of-" + std::to_string(n) + ".ckpt"));
        std::vector<std::string> args = {"-t", i % 2 ? "1" : "2", "--part", std::to_string(i) + "/" + std::to_string(n),
                                         "--checkpoint", files.back()};
        if (tuples) args.push_back("--tuples");
        args.push_back(tuples ? "1e12" : "1e14");
        const Outcome part = run_roughpi(args);
        ASSERT_EQ(part.status, 0) << part.err;
        // A part of several prints nothing; part 1/1 is the whole count.
        EXPECT_EQ(part.out, n > 1 ? "" : tuples ? whole_tuples.out : whole_pi);
      }
      std::vector<std::string> args = {"--combine"};
      args.insert(args.end(), files.rbegin(), files.rend());  // any order
      const Outcome combined = run_roughpi(args);
      EXPECT_EQ(combined.status, 0) << combined.err;
      EXPECT_EQ(combined.out, tuples ? whole_tuples.out : whole_pi) << n;
    }
  }
}

TEST(RoughpiParts, WrongCombinationsAreRefused) {
  TempDir dir;
  auto part = [&](const std::string& x, int i, int n) {
    const std::string file = dir.file("p" + x + "-" + std::to_string(i) + "of" + std::to_string(n) + ".ckpt");
    const Outcome r = run_roughpi({"--part", std::to_string(i) + "/" + std::to_string(n), "--checkpoint", file, x});
    EXPECT_EQ(r.status, 0) << r.err;
    return file;
  };
  const std::string a = part("1e12", 1, 3), b = part("1e12", 2, 3), c = part("1e12", 3, 3);
  const std::string other_x = part("1e11", 3, 3), other_n = part("1e12", 3, 4);
  // Unfinished: the part's file cut after a few records.
  const std::string cut = dir.file("cut.ckpt");
  const std::string text = contents_of(c);
  write_text(cut, text.substr(0, line_start(text, 5)));
  struct Case {
    std::vector<std::string> files;
    std::string err;
  } cases[] = {
      {{a, b}, "roughpi: part 3 of 3 of pi(10^12) is missing\n"},
      {{a}, "roughpi: parts 2, 3 of 3 of pi(10^12) are missing\n"},
      {{a, b, b}, "roughpi: checkpoints '" + b + "' and '" + b + "' are both part 2/3 of pi(10^12)\n"},
      {{a, b, other_x},
       "roughpi: checkpoints '" + a + "' and '" + other_x + "' are of different counts: pi(10^12) and pi(10^11)\n"},
      {{a, b, other_n},
       "roughpi: checkpoints '" + a + "' and '" + other_n + "' split pi(10^12) into different numbers of parts: 3 and 4\n"},
      {{a, b, cut}, "roughpi: checkpoint '" + cut + "' holds part 3/3 of pi(10^12) unfinished (4 of " +
                        std::to_string(line_count(c) - 2) + " tasks): resume it first\n"},
      {{a, b, dir.file("none.ckpt")}, "roughpi: checkpoint '" + dir.file("none.ckpt") + "' does not exist\n"},
  };
  for (const Case& k : cases) {
    std::vector<std::string> args = {"--combine"};
    args.insert(args.end(), k.files.begin(), k.files.end());
    const Outcome r = run_roughpi(args);
    EXPECT_EQ(r.status, 2) << joined(args);
    EXPECT_EQ(r.out, "") << joined(args);
    EXPECT_EQ(r.err, k.err) << joined(args);
  }
  const Outcome good = run_roughpi({"--combine", c, a, b});
  EXPECT_EQ(good.out, "37607912018\n");
}

}  // namespace
}  // namespace roughpi

namespace roughpi {
namespace {

// --estimate counts nothing and prints one line per count in a fixed form;
// its walked b and pair steps (from the plan and the sample) are within 10%
// of those the count really makes, its tasks those of the plan.
// An estimate line's fields, if it has the form
// "estimate: NAME about N.N UNIT on T thread[s] (seconds=S walked_b=B pair_steps=P tasks=K)".
struct EstimateLine {
  std::string name;
  unsigned long long seconds = 0, walked_b = 0, pair_steps = 0, tasks = 0;
};

bool read_estimate(const std::string& line, EstimateLine& e) {
  const std::size_t about = line.find(" about ");
  if (line.rfind("estimate: ", 0) != 0 || about == std::string::npos) return false;
  e.name = line.substr(10, about - 10);
  double shown = 0;
  char unit[8] = {}, threads_word[10] = {}, end = 0;
  unsigned threads = 0;
  const int read = std::sscanf(line.c_str() + about,
                               " about %lf %7[a-z] on %u %9[a-z] (seconds=%llu walked_b=%llu pair_steps=%llu "
                               "tasks=%llu)%c",
                               &shown, unit, &threads, threads_word, &e.seconds, &e.walked_b, &e.pair_steps,
                               &e.tasks, &end);
  const std::string u = unit, w = threads_word;
  return read == 8 && (u == "s" || u == "min" || u == "h" || u == "days") &&
         w == (threads == 1 ? "thread" : "threads") && line.back() == ')';
}

// --estimate counts nothing and prints one line per count in a fixed form;
// its walked b and pair steps (from the plan and the sample) are within 10%
// of those the count really makes, its tasks those of the plan.
TEST(RoughpiEstimate, LinesAndWorkOfTheCount) {
  const Outcome r = run_roughpi({"--estimate", "-t", "2", "1e12", "1e13"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), 2u) << r.out;
  const std::int64_t xs[] = {1'000'000'000'000, 10'000'000'000'000};
  for (std::size_t n = 0; n < 2; ++n) {
    EstimateLine e;
    ASSERT_TRUE(read_estimate(lines[n], e)) << lines[n];
    EXPECT_EQ(e.name, n == 0 ? "pi(10^12)" : "pi(10^13)");
    const std::vector<TupleJob> jobs = prime_count_jobs(xs[n]);
    TupleCountState state{};
    for (const TupleJob& job : jobs) (void)count_rough_tuples(job.y, job.k, state);
    EXPECT_NEAR(static_cast<double>(e.walked_b), static_cast<double>(state.walked_b),
                0.1 * static_cast<double>(state.walked_b));
    EXPECT_NEAR(static_cast<double>(e.pair_steps), static_cast<double>(state.pair_steps),
                0.1 * static_cast<double>(state.pair_steps));
    EXPECT_EQ(e.tasks, plan_work(jobs, PlanShape()).tasks.size());
  }
  // The table: one line per row, then the whole.
  const Outcome table = run_roughpi({"--estimate", "-t", "1", "--table", "--to", "1e4"});
  EXPECT_EQ(table.status, 0) << table.err;
  const std::vector<std::string> rows = lines_of(table.out);
  ASSERT_EQ(rows.size(), 5u) << table.out;
  for (std::size_t n = 0; n < rows.size(); ++n) {
    EstimateLine e;
    ASSERT_TRUE(read_estimate(rows[n], e)) << rows[n];
    EXPECT_EQ(e.name, n < 4 ? "pi(10^" + std::to_string(n + 1) + ")" : "table to 10^4");
  }
  const Outcome tuples = run_roughpi({"--estimate", "--tuples", "1e12"});
  EstimateLine e;
  EXPECT_TRUE(read_estimate(lines_of(tuples.out).at(0), e)) << tuples.out;
  EXPECT_EQ(e.name, "D_k(10^12)");
}

}  // namespace
}  // namespace roughpi

namespace roughpi {
namespace {

// The long-count options refuse what cannot be meant, before anything runs.
TEST(RoughpiLongCountOptions, BadCombinationsAreOneLine) {
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--part", "0/3", "--checkpoint", "p.ckpt", "1e12"}, "part '0/3' is not I/N with 1 <= I <= N <= 100000"},
      {{"--part", "4/3", "--checkpoint", "p.ckpt", "1e12"}, "part '4/3' is not I/N with 1 <= I <= N <= 100000"},
      {{"--part", "1/x", "--checkpoint", "p.ckpt", "1e12"}, "part '1/x' is not I/N with 1 <= I <= N <= 100000"},
      {{"--part", "2/3", "1e12"}, "option '--part' goes only with '--checkpoint'"},
      {{"--checkpoint", "p.ckpt", "1e12", "1e13"}, "option '--checkpoint' takes one number per run"},
      {{"--checkpoint", "p.ckpt", "--table"}, "options '--checkpoint' and '--table' do not go together"},
      {{"--combine"}, "option '--combine' needs the checkpoints of the parts"},
      {{"--combine", "a.ckpt", "-t", "2"}, "option '--threads' does not go with '--combine'"},
      {{"--estimate", "--checkpoint", "p.ckpt", "1e12"}, "option '--checkpoint' does not go with '--estimate'"},
      {{"--estimate", "--time", "1e12"}, "option '--time' does not go with '--estimate'"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    for (std::string& arg : args) {
      if (arg.size() > 5 && arg.substr(arg.size() - 5) == ".ckpt") arg = dir.file(arg);
    }
    const Outcome r = run_roughpi(args);
    EXPECT_EQ(r.status, 2) << joined(args);
    EXPECT_EQ(r.out, "") << joined(args);
    EXPECT_EQ(r.err, "roughpi: " + c.err + "\n") << joined(args);
  }
  EXPECT_TRUE(dir.names().empty());  // no file made
}

}  // namespace
}  // namespace roughpi
