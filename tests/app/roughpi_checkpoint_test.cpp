// Long counts as a user runs them: `roughpi --checkpoint FILE` killed
// (SIGKILL) at random moments and resumed with other thread counts and
// walks gives the count of one uninterrupted run (and libprimecount's);
// damaged, truncated, foreign and other counts' checkpoints; a full disk;
// parts split and combined, and every way a combination can be wrong; two
// runs on one checkpoint; forged headers and records, and the recount that
// finds them in parts.
#include <gtest/gtest.h>

#include <primecount.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/run_program.h"
#include "app/temp_dir.h"
#include "primes/prime_count.h"
#include "support/int128.h"
#include "tuples/tuple_count.h"
#include "run/task_run.h"

namespace roughpi {
namespace {

namespace fs = std::filesystem;

std::size_t line_count(const std::string& path) {
  const std::string text = contents_of(path);
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// roughpi started in the background, its output thrown away.
pid_t start_roughpi(const std::vector<std::string>& args) {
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
  if (spawned != 0) ADD_FAILURE() << "cannot run roughpi: " << std::strerror(spawned);
  return spawned == 0 ? pid : -1;
}

// Starts roughpi with `args`, its output thrown away, and sends it `signal`
// after `delay`; returns whether the signal ended it (false if it had ended
// by then).
bool run_and_kill(const std::vector<std::string>& args, std::chrono::milliseconds delay, int signal = SIGKILL) {
  const pid_t pid = start_roughpi(args);
  if (pid < 0) return false;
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

// The task records in a checkpoint's text.
std::size_t task_records(const std::string& text) {
  std::size_t n = 0;
  for (const std::string& line : lines_of(text)) n += line.rfind("task=", 0) == 0 ? 1 : 0;
  return n;
}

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
      {{a, b, cut}, "roughpi: checkpoint '" + cut + "' holds part 3/3 of pi(10^12) unfinished (" +
                        std::to_string(task_records(contents_of(cut))) + " of " +
                        std::to_string(task_records(text)) + " tasks): resume it first\n"},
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

// An attacker's tools: a line sealed as roughpi seals it (CRC-32, IEEE, of
// the seed's 8 bytes, low first, then the text), so that an edited record or
// header passes the check that guards against accidents.
std::uint32_t crc32_of(std::uint64_t seed, const std::string& text) {
  std::uint32_t c = 0xffffffffu;
  const auto add = [&](unsigned char byte) {
    c ^= byte;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
  };
  for (int n = 0; n < 8; ++n) add(static_cast<unsigned char>(seed >> (8 * n)));
  for (const char ch : text) add(static_cast<unsigned char>(ch));
  return c ^ 0xffffffffu;
}

std::string sealed_line(std::uint64_t seed, const std::string& content) {
  char crc[16];
  std::snprintf(crc, sizeof crc, " *%08x\n", crc32_of(seed, content));
  return content + crc;
}

// The lines of a checkpoint, without their line ends and seals.
std::vector<std::string> unsealed_lines(const std::string& text) {
  std::vector<std::string> lines;
  for (const std::string& line : lines_of(text)) lines.push_back(line.substr(0, line.size() - 10));
  return lines;
}

std::uint64_t plan_of(const std::string& header) {
  return std::stoull(header.substr(header.find("plan=") + 5, 16), nullptr, 16);
}

// The checkpoint's lines sealed again after `edit` changed their contents
// (the header sealed with 0, the records with the plan's fingerprint).
std::string resealed(const std::string& text, const std::function<void(std::vector<std::string>&)>& edit) {
  std::vector<std::string> lines = unsealed_lines(text);
  edit(lines);
  std::string out = sealed_line(0, lines[0]);
  const std::uint64_t seed = plan_of(lines[0]);
  for (std::size_t n = 1; n < lines.size(); ++n) out += sealed_line(seed, lines[n]);
  return out;
}

// Replaces the value of `key` in a record's content.
std::string with_field(const std::string& line, const std::string& key, const std::string& value) {
  const std::size_t at = line.find(" " + key + "=") + key.size() + 2;
  const std::size_t end = line.find(' ', at);
  return line.substr(0, at) + value + (end == std::string::npos ? "" : line.substr(end));
}

std::string field_of(const std::string& line, const std::string& key) {
  const std::size_t at = line.find(key + "=") + key.size() + 1;
  return line.substr(at, line.find(' ', at) - at);
}

int exit_status_of(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Waits until the checkpoint holds a task record (the session is under way).
bool wait_for_records(const std::string& path) {
  for (int n = 0; n < 3000; ++n) {
    if (contents_of(path).find("\ntask=") != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A checkpoint in use is refused by a second run before it reads or writes
// anything, naming the process that holds it; a second run killed while it
// waits changes nothing (it once rewrote the file under the first, whose
// later records then went to a replaced file); the lock ends with its
// holder, a kill included. --combine takes the same lock.
TEST(RoughpiCheckpointLock, ASecondRunIsRefusedAndTheFirstLosesNothing) {
  TempDir dir;
  const std::string path = dir.file("cc.ckpt");
  const pid_t first = start_roughpi({"-t", "1", "--checkpoint", path, x15});
  ASSERT_TRUE(wait_for_records(path));
  const std::string in_use = "roughpi: checkpoint '" + path + "' is in use by process " + std::to_string(first) + "\n";
  const Outcome second = run_roughpi({"-t", "1", "--checkpoint", path, x15});
  EXPECT_EQ(second.status, 2);
  EXPECT_EQ(second.out, "");
  EXPECT_EQ(second.err, in_use);
  const Outcome combine = run_roughpi({"--combine", path});
  EXPECT_EQ(combine.status, 2);
  EXPECT_EQ(combine.err, in_use);
  // The audit's case: a second run killed at once.
  EXPECT_FALSE(run_and_kill({"-t", "1", "--checkpoint", path, x15}, std::chrono::milliseconds(1000)))
      << "the second run should have ended by itself";
  EXPECT_EQ(exit_status_of(first), 0);
  const Outcome after = run_roughpi({"--checkpoint", path, x15});
  EXPECT_EQ(after.out, pi15);
  EXPECT_EQ(after.err, "roughpi: pi(10^15) from the checkpoint '" + path + "'\n");  // every task in the file

  // A holder killed leaves no lock behind; nor does a kill while a session
  // starts leave its replacement file: the next session removes those of
  // its own file that no process holds.
  const std::string killed = dir.file("k.ckpt");
  EXPECT_TRUE(run_and_kill({"-t", "1", "--checkpoint", killed, x15}, std::chrono::milliseconds(800)));
  const std::string stale = dir.file(".k.ckpt.0123456789abcdef.tmp");
  const std::string other = dir.file(".k.ckpt.notmine.tmp");
  write_text(stale, contents_of(killed).substr(0, 100));
  write_text(other, "kept\n");
  const Outcome resumed = run_roughpi({"-t", "2", "--checkpoint", killed, x15});
  EXPECT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_EQ(resumed.out, pi15);
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_EQ(contents_of(other), "kept\n");
}

// A record never replaces a checkpoint: not one that a count is writing (it
// would go on into a removed file, and the work be lost with it), nor a
// finished one. Refused before the table, the file as it was.
TEST(RoughpiCheckpointLock, RecordsNeverReplaceACheckpoint) {
  TempDir dir;
  const std::string live = dir.file("live.ckpt"), done = dir.file("done.ckpt");
  ASSERT_EQ(run_roughpi({"--checkpoint", done, "1e12"}).status, 0);
  const std::string finished = contents_of(done);
  const pid_t first = start_roughpi({"-t", "1", "--checkpoint", live, x15});
  ASSERT_TRUE(wait_for_records(live));
  const struct {
    std::string option;
    std::string file;
    std::string why;
  } cases[] = {
      {"--export-markdown", live, "it is in use by process " + std::to_string(first)},
      {"--export-json", done, "it is a roughpi checkpoint"},
      {"--export-csv", done, "it is a roughpi checkpoint"},
      {"--export-markdown", done, "it is a roughpi checkpoint"},
  };
  for (const auto& c : cases) {
    const Outcome r = run_roughpi({"-t", "1", "--table", "--to", "1e5", c.option, c.file});
    EXPECT_EQ(r.status, 2) << c.option;
    EXPECT_EQ(r.out, "") << c.option;
    EXPECT_EQ(r.err, "roughpi: cannot write the record '" + c.file + "': " + c.why + "\n") << c.option;
  }
  EXPECT_EQ(contents_of(done), finished);
  kill(first, SIGKILL);
  exit_status_of(first);
  const Outcome resumed = run_roughpi({"-t", "2", "--status", "--checkpoint", live, x15});
  EXPECT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_EQ(resumed.out, pi15);
  EXPECT_EQ(resumed.err.find(" done=0 "), std::string::npos) << resumed.err;  // it went on
}

// Leftovers of a killed session are named after their checkpoint exactly:
// the clean-up of one checkpoint never removes those of another whose name
// shares its first 64 bytes (it once removed another run's fresh file).
TEST(RoughpiCheckpointLock, LeftoversOfLongNamesAreTheirOwn) {
  TempDir dir;
  const std::string shared(64, 'n');
  const std::string a = dir.file(shared + "-a.ckpt");
  // What a clean-up once took for a's, though it could as well be another's.
  const std::string cut_stem = dir.file("." + shared + ".0123456789abcdef.tmp");
  ASSERT_EQ(run_roughpi({"--checkpoint", a, "1e12"}).status, 0);
  const std::string checkpoint = contents_of(a);
  write_text(cut_stem, checkpoint.substr(0, 100));
  // a's own leftover: its name, cut to 40 bytes, and the FNV-1a hash of
  // the whole name.
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : shared + "-a.ckpt") hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
  char text[40];
  std::snprintf(text, sizeof text, "~%016llx.", static_cast<unsigned long long>(hash));
  const std::string own = dir.file("." + shared.substr(0, 40) + text + "fedcba9876543210.tmp");
  write_text(own, checkpoint.substr(0, 100));
  write_text(a, checkpoint.substr(0, line_start(checkpoint, 20)));
  const Outcome r = run_roughpi({"--checkpoint", a, "1e12"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(cut_stem));
  EXPECT_FALSE(fs::exists(own));
}

// A session is on record from its start: one killed within its first
// seconds still counts its time.
TEST(RoughpiCheckpointLock, ShortSessionsAreRecorded) {
  TempDir dir;
  const std::string path = dir.file("s.ckpt");
  EXPECT_TRUE(run_and_kill({"-t", "1", "--checkpoint", path, x15}, std::chrono::milliseconds(1500)));
  EXPECT_NE(contents_of(path).find("\nsession=1 seconds="), std::string::npos) << contents_of(path).substr(0, 300);
}

// Line ends and blank lines do not make good records damaged; a file most of
// whose records would be dropped is refused and left as it is.
TEST_F(CheckpointFile, LineEndsBlankLinesAndMostlyDamagedFiles) {
  const std::vector<std::string> lines = lines_of(text_);
  // The header with LF, the records up to `to` with `end`.
  const auto joined_by = [&](std::size_t to, const std::string& end) {
    std::string text = lines[0] + "\n";
    for (std::size_t n = 1; n < to; ++n) text += lines[n] + end;
    return text;
  };
  struct Case {
    const char* what;
    std::string text;
    bool finished;
  } cases[] = {
      {"CRLF body", joined_by(lines.size(), "\r\n"), true},
      {"blank lines", joined_by(lines.size(), "\n\n"), true},
      {"CRLF body, unfinished", joined_by(lines.size() / 2, "\r\n"), false},
      {"CRLF everywhere", [&] {
         std::string t;
         for (const std::string& line : lines) t += line + "\r\n";
         return t;
       }(), true},
  };
  for (const Case& c : cases) {
    write_text(path_, c.text);
    const Outcome r = run_roughpi({"--checkpoint", path_, "1e13"});
    EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
    EXPECT_EQ(r.out, "346065536839\n") << c.what;
    EXPECT_EQ(r.err, c.finished ? "roughpi: pi(10^13) from the checkpoint '" + path_ + "'\n" : "") << c.what;
  }
  // A fifth of the records damaged (a byte changed in each).
  std::string damaged = lines[0] + "\n";
  std::size_t hit = 0;
  for (std::size_t n = 1; n < lines.size(); ++n) {
    std::string line = lines[n];
    if (n % 5 == 0) {
      line[2] = line[2] == 'x' ? 'y' : 'x';
      ++hit;
    }
    damaged += line + "\n";
  }
  write_text(path_, damaged);
  const Outcome r = run_roughpi({"--checkpoint", path_, "1e13"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "roughpi: checkpoint '" + path_ + "' has " + std::to_string(hit) + " damaged records of " +
                       std::to_string(lines.size() - 1) + " (lines 6, 11, 16, 21, 26 and " + std::to_string(hit - 5) +
                       " more): refused and left as it is\n");
  EXPECT_EQ(contents_of(path_), damaged);
}

// Headers and records sealed again after an edit. A forged count that keeps
// the Linnik sum an integer is beyond what a checkpoint can tell (the
// combine's recount is for that); one that does not is refused as damaged
// or forged, exit 2. A header is read as strictly as the command line.
TEST_F(CheckpointFile, ForgedHeadersAndRecords) {
  // A task of D_2(10^13): D_2's term is halved, so one more makes the sum
  // a half.
  const std::vector<TupleJob> jobs = prime_count_jobs(10'000'000'000'000);
  std::string k2_job;
  for (std::size_t j = 0; j < jobs.size(); ++j) {
    if (jobs[j].k == 2 && jobs[j].root == 1) k2_job = std::to_string(j);
  }
  ASSERT_FALSE(k2_job.empty());
  const std::string forged = resealed(text_, [&](std::vector<std::string>& lines) {
    for (std::string& line : lines) {
      if (line.rfind("task=", 0) == 0 && field_of(line, "job") == k2_job) {
        line = with_field(line, "count", std::to_string(std::stoll(field_of(line, "count")) + 1));
        return;
      }
    }
  });
  ASSERT_NE(forged, text_);
  const auto header_with = [&](const std::string& key, const std::string& value) {
    return resealed(text_, [&](std::vector<std::string>& lines) { lines[0] = with_field(lines[0], key, value); });
  };
  const std::string tasks = field_of(lines_of(text_)[0], "tasks");
  const std::string more_tasks = std::to_string(std::stoll(tasks) + 1);
  struct Case {
    const char* what;
    std::string text;
    std::string err;
  } cases[] = {
      {"a count off by one", forged,
       "checkpoint '" + path_ + "' is damaged or forged: the counts of its records do not make pi(10^13) an integer"},
      {"2^31 - 1 parts", header_with("part", "1/2147483647"), "checkpoint '" + path_ + "' has a damaged header"},
      {"100001 parts", header_with("part", "1/100001"), "checkpoint '" + path_ + "' has a damaged header"},
      {"a number past 10^22", header_with("number", "10000000000000000000001"),
       "checkpoint '" + path_ + "' has a damaged header"},
      {"k for pi", header_with("k", "3"), "checkpoint '" + path_ + "' is for pi(10^13) with k=3, not k=0"},
      {"another task count", header_with("tasks", more_tasks),
       "checkpoint '" + path_ + "' was planned differently (tasks=" + more_tasks + ", here " + tasks +
           "): made by another version of roughpi or on a machine whose arithmetic differs"},
  };
  for (const Case& c : cases) {
    write_text(path_, c.text);
    const Outcome r = run_roughpi({"--checkpoint", path_, "1e13"});
    EXPECT_EQ(r.status, 2) << c.what;
    EXPECT_EQ(r.out, "") << c.what;
    EXPECT_EQ(r.err, "roughpi: " + c.err + "\n") << c.what;
    EXPECT_EQ(contents_of(path_), c.text) << c.what;
  }
}

// roughpi as a user who may not write the checkpoint: as root (which may
// write anything) through setpriv as nobody, with a copy of the program in
// `dir`, which everyone may read.
Outcome run_roughpi_unprivileged(const TempDir& dir, const std::vector<std::string>& args) {
  if (geteuid() != 0) return run_roughpi(args);
  const std::string program = dir.file("roughpi-copy");
  fs::copy_file(ROUGHPI_PROGRAM, program, fs::copy_options::overwrite_existing);
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  std::vector<std::string> argv{"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", program};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv);
}

// A finished checkpoint gives its result to readers who cannot write it or
// its folder, and to any number of readers at once; an unfinished one that
// cannot be written is refused as such.
TEST_F(CheckpointFile, FinishedCheckpointsAreReadOnlyShared) {
  const std::string finished = "roughpi: pi(10^13) from the checkpoint '" + path_ + "'\n";
  fs::permissions(path_, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  Outcome r = run_roughpi_unprivileged(dir_, {"--checkpoint", path_, "1e13"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "346065536839\n");
  EXPECT_EQ(r.err, finished);
  const fs::perms folder = fs::status(dir_.path()).permissions();
  fs::permissions(dir_.path(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  r = run_roughpi_unprivileged(dir_, {"--checkpoint", path_, "1e13"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, finished);
  fs::permissions(dir_.path(), folder);
  write_text(dir_.file("unfinished.ckpt"), text_.substr(0, line_start(text_, 50)));
  fs::permissions(dir_.file("unfinished.ckpt"), fs::perms::owner_read | fs::perms::others_read);
  r = run_roughpi_unprivileged(dir_, {"--checkpoint", dir_.file("unfinished.ckpt"), "1e13"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "roughpi: checkpoint '" + dir_.file("unfinished.ckpt") +
                       "' cannot be written: Permission denied\n");
  EXPECT_EQ(contents_of(path_), text_);

  // Readers at once: none is refused as if the file were in use.
  fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_write);
  std::vector<pid_t> readers;
  for (int n = 0; n < 6; ++n) readers.push_back(start_roughpi({"--checkpoint", path_, "1e13"}));
  for (const pid_t pid : readers) EXPECT_EQ(exit_status_of(pid), 0);
  EXPECT_EQ(contents_of(path_), text_);
}

// A second name (hard link) would let a second run work on the count once a
// session has replaced the file under the first name: a count refuses a file
// of two names before it writes anything; a finished one can still be read.
TEST_F(CheckpointFile, HardLinkedCheckpointsAreRefusedForCounting) {
  const std::string link = dir_.file("link.ckpt");
  fs::create_hard_link(path_, link);
  Outcome r = run_roughpi({"--checkpoint", link, "1e13"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "346065536839\n");
  const std::string unfinished = text_.substr(0, line_start(text_, 50));
  write_text(path_, unfinished);
  for (const std::string& name : {path_, link}) {
    r = run_roughpi({"--checkpoint", name, "1e13"});
    EXPECT_EQ(r.status, 2) << name;
    EXPECT_EQ(r.out, "") << name;
    EXPECT_EQ(r.err, "roughpi: checkpoint '" + name +
                         "' has 2 names (hard links): a count is kept in a file of one name, so that one run at a "
                         "time works on it\n");
    EXPECT_EQ(contents_of(name), unfinished);
  }
  fs::remove(link);
  r = run_roughpi({"--checkpoint", path_, "1e13"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "346065536839\n");
}

// Session numbers read from the file size nothing: a forged session of
// number a million neither grows the file when it is rewritten nor makes a
// later session's line look damaged.
TEST_F(CheckpointFile, ForgedSessionNumbersSizeNothing) {
  const std::string unfinished = resealed(text_.substr(0, line_start(text_, 50)), [](std::vector<std::string>& lines) {
    lines.push_back("session=1000000 seconds=0.000");
  });
  write_text(path_, unfinished);
  Outcome r = run_roughpi({"--checkpoint", path_, "1e13"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "346065536839\n");
  EXPECT_EQ(r.err, "");
  EXPECT_LT(contents_of(path_).size(), text_.size() + 1000);
  r = run_roughpi({"--status", "--checkpoint", path_, "1e13"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find(" sessions=3 "), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("damaged"), std::string::npos) << r.err;
}

// Parts made on machines the user does not control: a record raised by 6000
// and sealed again (the Linnik sum stays an integer) is combined into a
// wrong count unless the combine recounts; --recount 100 finds it, naming
// the part's file and the task. A recount of good parts gives the count.
// Records of another part spliced into a part are dropped, not counted.
TEST(RoughpiParts, RecountFindsForgedPartsAndSplicedRecordsAreDropped) {
  TempDir dir;
  const std::string x = "1e14";
  const std::string pi14 = std::to_string(primecount_pi(100'000'000'000'000)) + "\n";
  const std::string folder = dir.file("parts");
  fs::create_directory(folder);
  std::vector<std::string> files;
  for (int i = 1; i <= 3; ++i) {
    files.push_back(folder + "/p" + std::to_string(i) + ".ckpt");
    const Outcome r = run_roughpi({"--part", std::to_string(i) + "/3", "--checkpoint", files.back(), x});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  const Outcome recounted = run_roughpi({"--combine", "--recount", "1", "--status", folder});
  EXPECT_EQ(recounted.status, 0) << recounted.err;
  EXPECT_EQ(recounted.out, pi14);
  // At least one task of each part, about 1% of them.
  unsigned recounted_tasks = 0, all_tasks = 0;
  ASSERT_EQ(std::sscanf(recounted.err.c_str(), "status: recounted %u of %u tasks", &recounted_tasks, &all_tasks), 2)
      << recounted.err;
  EXPECT_GE(recounted_tasks, 3u);
  EXPECT_LE(recounted_tasks, all_tasks / 100 + 3);

  const std::string good = contents_of(files[1]);
  std::string forged_task;
  // A record of D_k(10^14) with k <= 6 (its term is D / k, and k divides
  // 6000), whichever comes first in the file: the records' order is the
  // order in which the threads finished.
  const std::vector<TupleJob> jobs = prime_count_jobs(100'000'000'000'000);
  const std::string forged = resealed(good, [&](std::vector<std::string>& lines) {
    for (std::string& line : lines) {
      if (line.rfind("task=", 0) != 0) continue;
      const TupleJob& job = jobs.at(std::stoul(field_of(line, "job")));
      if (job.root != 1 || job.k > 6) continue;
      forged_task = field_of(line, "task");
      line = with_field(line, "count", std::to_string(std::stoll(field_of(line, "count")) + 6000));
      return;
    }
  });
  ASSERT_FALSE(forged_task.empty());
  write_text(files[1], forged);
  const Outcome trusted = run_roughpi({"--combine", folder});
  EXPECT_EQ(trusted.status, 0);
  EXPECT_NE(trusted.out, pi14);  // what the CRC cannot tell
  const Outcome caught = run_roughpi({"--combine", "--recount", "100", files[0], files[1], files[2]});
  EXPECT_EQ(caught.status, 2);
  EXPECT_EQ(caught.out, "");
  EXPECT_EQ(caught.err.rfind("roughpi: checkpoint '" + files[1] + "' holds task " + forged_task + " with count ", 0), 0u)
      << caught.err;
  EXPECT_NE(caught.err.find(": the part is damaged or forged\n"), std::string::npos) << caught.err;

  // Part 1's records spliced into part 2's file pass the CRC (one plan), and
  // are dropped: part 2 is finished, and combines exactly.
  std::string spliced = good;
  const std::vector<std::string> part1 = lines_of(contents_of(files[0]));
  for (std::size_t n = 1; n < part1.size(); ++n) {
    if (part1[n].rfind("task=", 0) == 0) spliced += part1[n] + "\n";
  }
  write_text(files[1], spliced);
  const Outcome resumed = run_roughpi({"--part", "2/3", "--checkpoint", files[1], x});
  EXPECT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_EQ(resumed.err.rfind("roughpi: checkpoint '" + files[1] + "': ", 0), 0u) << resumed.err;
  EXPECT_NE(resumed.err.find(" records of other parts of pi(10^14) dropped\n"), std::string::npos) << resumed.err;
  EXPECT_EQ(resumed.err.find("counted again"), std::string::npos) << resumed.err;
  const std::string list = dir.file("parts.txt");
  write_text(list, files[2] + "\r\n\n" + files[0] + "\n" + files[1] + "\n");
  const Outcome listed = run_roughpi({"--combine", "@" + list});
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.out, pi14);
}

// A part's headers edited to name another count, and sealed again, do not
// fit the plan of the count they name: a plain combine refuses them, as the
// resume of a whole count does. A record spliced in from another part is
// named as such.
TEST(RoughpiParts, PartsThatDoNotFitTheirPlanAreRefused) {
  TempDir dir;
  std::vector<std::string> files;
  for (int i = 1; i <= 3; ++i) {
    files.push_back(dir.file("p" + std::to_string(i) + ".ckpt"));
    const Outcome r = run_roughpi({"--part", std::to_string(i) + "/3", "--checkpoint", files.back(), "1e12"});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  const std::vector<std::string> good = {contents_of(files[0]), contents_of(files[1]), contents_of(files[2])};
  for (std::size_t n = 0; n < 3; ++n) {
    write_text(files[n], resealed(good[n], [](std::vector<std::string>& lines) {
                 lines[0] = with_field(lines[0], "number", "10000000000000");
               }));
  }
  Outcome r = run_roughpi({"--combine", files[0], files[1], files[2]});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("roughpi: the checkpoints of pi(10^13) were planned differently (plan ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("): made by another version of roughpi or on a machine whose arithmetic differs\n"),
            std::string::npos)
      << r.err;
  // The same edit in a whole count's checkpoint.
  const std::string whole = dir.file("whole.ckpt");
  ASSERT_EQ(run_roughpi({"--checkpoint", whole, "1e12"}).status, 0);
  write_text(whole, resealed(contents_of(whole), [](std::vector<std::string>& lines) {
               lines[0] = with_field(lines[0], "number", "10000000000000");
             }));
  const std::string edited = contents_of(whole);
  r = run_roughpi({"--checkpoint", whole, "1e13"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind("roughpi: checkpoint '" + whole + "' was planned differently (plan ", 0), 0u) << r.err;
  EXPECT_EQ(contents_of(whole), edited);

  // Part 3 finished, with one record of part 1 added (it passes the CRC:
  // the parts share the plan's seed).
  for (std::size_t n = 0; n < 3; ++n) write_text(files[n], good[n]);
  std::string spliced_task, spliced = good[2];
  for (const std::string& line : lines_of(good[0])) {
    if (line.rfind("task=", 0) != 0) continue;
    spliced += line + "\n";
    spliced_task = field_of(line, "task");
    break;
  }
  write_text(files[2], spliced);
  r = run_roughpi({"--combine", files[0], files[1], files[2]});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "roughpi: checkpoint '" + files[2] + "' holds a record of another part (task " + spliced_task +
                       ", of part 1/3): it is not a record of part 3/3 of pi(10^12)\n");
}

// Part files that claim much and hold nothing (a session numbered a million
// in each, sealed again) are read in memory of the files' own size.
TEST(RoughpiParts, ForgedPartFilesTakeLittleMemory) {
  TempDir dir;
  const std::string one = dir.file("one.ckpt");
  ASSERT_EQ(run_roughpi({"--part", "1/3", "--checkpoint", one, "1e12"}).status, 0);
  const std::string header = lines_of(contents_of(one))[0];
  constexpr int parts = 200;
  const std::vector<TupleJob> jobs = prime_count_jobs(1'000'000'000'000);
  const std::vector<std::int32_t> part_of = split_plan(plan_work(jobs, PlanShape()), parts);
  const std::string folder = dir.file("parts");
  fs::create_directory(folder);
  for (int i = 1; i <= parts; ++i) {
    const auto part_tasks = std::count(part_of.begin(), part_of.end(), i - 1);
    write_text(folder + "/p" + std::to_string(i) + ".ckpt",
               resealed(header + "\nsession=1 seconds=0.000 *00000000\n", [&](std::vector<std::string>& lines) {
                 lines[0] = with_field(with_field(lines[0], "part", std::to_string(i) + "/" + std::to_string(parts)),
                                       "part_tasks", std::to_string(part_tasks));
                 lines[1] = "session=1000000 seconds=0.000";
               }));
  }
  const Outcome r = run_roughpi({"--combine", folder});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind("roughpi: checkpoint '" + folder + "/p1.ckpt' holds part 1/" + std::to_string(parts) +
                            " of pi(10^12) unfinished (0 of ",
                        0),
            0u)
      << r.err;
  // Each file once sized a table of a million sessions (8 MB, 1.6 GB in
  // all); against the same combine of one such file (the program's own
  // memory, a sanitizer's included), the 200 add little.
  const Outcome one_file = run_roughpi({"--combine", folder + "/p1.ckpt"});
  EXPECT_EQ(one_file.status, 2);
  EXPECT_LT(r.peak_resident_kb, one_file.peak_resident_kb + 200 * 1024)
      << "one part file: " << one_file.peak_resident_kb << " KB";
}

// --combine's folders and lists that name nothing usable.
TEST(RoughpiParts, FoldersAndListsThatNameNoPartAreRefused) {
  TempDir dir;
  const std::string empty = dir.file("empty");
  fs::create_directory(empty);
  write_text(dir.file("empty/notes.txt"), "not a part\n");
  const std::string blank = dir.file("blank.txt");
  write_text(blank, "\n\n");
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--combine", empty}, "folder '" + empty + "' holds no checkpoint (no *.ckpt file)"},
      {{"--combine", "@" + blank}, "list of parts '" + blank + "' names no file"},
      {{"--combine", "@" + dir.file("none.txt")}, "list of parts '" + dir.file("none.txt") + "' does not exist"},
      {{"--combine", "@" + empty}, "list of parts '" + empty + "' is not a regular file"},
  };
  for (const auto& c : cases) {
    const Outcome r = run_roughpi(c.args);
    EXPECT_EQ(r.status, 2) << joined(c.args);
    EXPECT_EQ(r.out, "") << joined(c.args);
    EXPECT_EQ(r.err, "roughpi: " + c.err + "\n") << joined(c.args);
  }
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
      {{"--combine", "a.ckpt", "--time"}, "option '--time' does not go with '--combine'"},
      {{"--combine", "a.ckpt", "--checkpoint", "p.ckpt"}, "option '--checkpoint' does not go with '--combine'"},
      {{"--combine", "--recount", "5"}, "option '--combine' needs the checkpoints of the parts"},
      {{"--combine", "a.ckpt", "--recount", "0"}, "percentage '0' is less than 1"},
      {{"--combine", "a.ckpt", "--recount=101"}, "percentage '101' is more than 100"},
      {{"--combine", "a.ckpt", "--recount", "5%"}, "percentage '5%' is not a number"},
      {{"--combine", "a.ckpt", "--recount=", "5"}, "option '--recount' needs a number"},
      {{"--combine", "a.ckpt", "--recount", "5", "--recount=6"},
       "option '--recount' is given twice with different numbers ('5', '6')"},
      {{"--recount", "5", "--checkpoint", "p.ckpt", "1e12"}, "option '--recount' goes only with '--combine'"},
      {{"--recount=100", "1e12"}, "option '--recount' goes only with '--combine'"},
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
