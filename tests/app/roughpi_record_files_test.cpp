// The record's files against careless and hostile paths, as a user runs
// roughpi: a file beside the record that shares its name, a link planted
// where a temporary might go, devices and FIFOs, a link to the standard
// output, the same file under two spellings, folders, read-only places, a
// full disk. Every case must leave each file it did not name byte for byte
// as it was (a device still a device, a link still the same link), give the
// documented exit status and error line, and leave no temporary behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/run_program.h"
#include "app/temp_dir.h"

namespace roughpi {
namespace {

namespace fs = std::filesystem;

// Everything below `root` as lstat and readlink see it: kind, permission
// bits, link target, device numbers and a regular file's bytes.
std::map<std::string, std::string> snapshot(const std::string& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string path = entry.path().string();
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    std::string what = "mode " + std::to_string(st.st_mode) + " ";
    if (S_ISLNK(st.st_mode)) {
      what += "link to " + fs::read_symlink(path).string();
    } else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
      what += "device " + std::to_string(major(st.st_rdev)) + "," + std::to_string(minor(st.st_rdev));
    } else if (S_ISREG(st.st_mode)) {
      what += "file " + contents_of(path);
    }
    files[path.substr(root.size() + 1)] = what;
  }
  return files;
}

bool is_char_device(const std::string& path, unsigned major_number, unsigned minor_number) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) == major_number &&
         minor(st.st_rdev) == minor_number;
}

std::string with_folder(std::string text, const std::string& folder) {
  for (std::size_t at = text.find("{d}"); at != std::string::npos; at = text.find("{d}", at)) {
    text.replace(at, 3, folder);
  }
  return text;
}

struct FileCase {
  const char* what;
  std::function<bool(const TempDir&)> setup;  // false: this machine cannot make the case (not root)
  std::vector<std::string> args;              // after "-t 1 --table --to 100"; {d} is the folder
  int status;
  std::string err;                         // the whole of standard error; {d} is the folder
  std::vector<std::string> named;          // the files the run may change, relative to the folder
  std::function<void(const TempDir&, const Outcome&)> check;  // what the named files hold after
};

bool make_node(const TempDir& dir, const char* name, unsigned major_number, unsigned minor_number) {
  return mknod(dir.file(name).c_str(), S_IFCHR | 0666, makedev(major_number, minor_number)) == 0;
}

bool nothing(const TempDir&) { return true; }

void expect_json_record(const std::string& path) {
  const std::string text = contents_of(path);
  EXPECT_EQ(text.rfind("{\n", 0), 0u) << path << ": " << text.substr(0, 80);
  EXPECT_NE(text.find("\"schema\": \"roughpi-record/1\""), std::string::npos) << path;
}

const char* const csv_header = "x,exponent,pi,verified,run,ms,walk,threads,cpu\n";

TEST(RoughpiRecordFiles, NamedFilesAloneChange) {
  const FileCase cases[] = {
      {"a file named like the old temporary survives the check and the write",
       [](const TempDir& d) { write_text(d.file("notes.tmp"), "keep\n"); return true; },
       {"--export-markdown", "{d}/notes"}, 0, "", {"notes"},
       [](const TempDir& d, const Outcome&) { EXPECT_EQ(contents_of(d.file("notes")).rfind("CPU: ", 0), 0u); }},
      {"a link planted at the old temporary's name truncates nothing when the run is refused",
       [](const TempDir& d) {
         write_text(d.file("victim"), "keep\n");
         return symlink(d.file("victim").c_str(), d.file("q.json.tmp").c_str()) == 0;
       },
       {"--export-json", "{d}/q.json", "--export-csv", "/nonexistent/z.csv"}, 2,
       "roughpi: cannot write the record '/nonexistent/z.csv': the folder '/nonexistent' does not exist\n", {},
       nullptr},
      {"the same link is not written through when the run goes on",
       [](const TempDir& d) {
         write_text(d.file("victim"), "keep\n");
         return symlink(d.file("victim").c_str(), d.file("q.json.tmp").c_str()) == 0;
       },
       {"--export-json", "{d}/q.json"}, 0, "", {"q.json"},
       [](const TempDir& d, const Outcome&) { expect_json_record(d.file("q.json")); }},
      {"a full device is written in place, fails with one line, and stays a device",
       [](const TempDir& d) { return make_node(d, "fullnode", 1, 7); }, {"--export-json", "{d}/fullnode"}, 1,
       "roughpi: cannot write the record '{d}/fullnode': No space left on device\n", {"fullnode"},
       [](const TempDir& d, const Outcome&) { EXPECT_TRUE(is_char_device(d.file("fullnode"), 1, 7)); }},
      {"a null device takes the record and stays a device",
       [](const TempDir& d) { return make_node(d, "nullnode", 1, 3); }, {"--export-csv", "{d}/nullnode"}, 0, "",
       {"nullnode"},
       [](const TempDir& d, const Outcome&) { EXPECT_TRUE(is_char_device(d.file("nullnode"), 1, 3)); }},
      {"a link to /proc/self/fd/1 writes to the standard output and stays a link",
       [](const TempDir& d) { return symlink("/proc/self/fd/1", d.file("out").c_str()) == 0; },
       {"--export-csv", "{d}/out"}, 0, "", {},
       [](const TempDir&, const Outcome& r) {
         const std::size_t at = r.out.find(csv_header);
         ASSERT_NE(at, std::string::npos) << r.out;
         EXPECT_NE(r.out.find("(10^ 2.0)"), std::string::npos) << r.out;  // the table came first
         EXPECT_LT(r.out.find("(10^ 2.0)"), at) << r.out;
       }},
      {"one file under two spellings is refused",
       nothing, {"--export-json", "{d}/r.json", "--export-csv", "{d}/./r.json"}, 2,
       "roughpi: options '--export-json' and '--export-csv' name the same file ('{d}/r.json', '{d}/./r.json')\n",
       {}, nullptr},
      {"one file not there yet, reached through a linked folder, is refused",
       [](const TempDir& d) { return symlink(".", d.file("here").c_str()) == 0; },
       {"--export-csv", "{d}/r.csv", "--export-markdown", "{d}/here/r.csv"}, 2,
       "roughpi: options '--export-csv' and '--export-markdown' name the same file ('{d}/r.csv', "
       "'{d}/here/r.csv')\n",
       {}, nullptr},
      {"one existing file under two names (a hard link) is refused",
       [](const TempDir& d) {
         write_text(d.file("r.json"), "old\n");
         return link(d.file("r.json").c_str(), d.file("h.json").c_str()) == 0;
       },
       {"--export-json", "{d}/r.json", "--export-markdown", "{d}/h.json"}, 2,
       "roughpi: options '--export-json' and '--export-markdown' name the same file ('{d}/r.json', "
       "'{d}/h.json')\n",
       {}, nullptr},
      {"a folder named like the old temporary is no obstacle",
       [](const TempDir& d) { return fs::create_directory(d.file("x.json.tmp")); }, {"--export-json", "{d}/x.json"},
       0, "", {"x.json"}, [](const TempDir& d, const Outcome&) { expect_json_record(d.file("x.json")); }},
      {"a file of a folder that takes no new files is refused with the true reason", nothing,
       {"--export-json", "/proc/version"}, 2,
       "roughpi: cannot write the record '/proc/version': cannot create a file in the folder '/proc': it takes no "
       "new files\n",
       {}, nullptr},
      {"a link to a file replaces the file, keeps the link and the file's permissions",
       [](const TempDir& d) {
         write_text(d.file("real.json"), "old\n");
         chmod(d.file("real.json").c_str(), 0640);
         return symlink("real.json", d.file("link.json").c_str()) == 0;
       },
       {"--export-json", "{d}/link.json"}, 0, "", {"real.json"},
       [](const TempDir& d, const Outcome&) {
         expect_json_record(d.file("real.json"));
         struct stat st;
         ASSERT_EQ(stat(d.file("real.json").c_str(), &st), 0);
         EXPECT_EQ(st.st_mode & 0777, 0640u);
       }},
      {"a link to a file not there yet makes the file where it points",
       [](const TempDir& d) {
         return fs::create_directory(d.file("sub")) && symlink("sub/new.csv", d.file("new.csv").c_str()) == 0;
       },
       {"--export-csv", "{d}/new.csv"}, 0, "", {"sub/new.csv"},
       [](const TempDir& d, const Outcome&) { EXPECT_EQ(contents_of(d.file("sub/new.csv")).rfind(csv_header, 0), 0u); }},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    if (!c.setup(dir)) {
      ADD_FAILURE() << "cannot set up (" << std::strerror(errno) << ")";
      continue;
    }
    const std::string& folder = dir.path();
    std::map<std::string, std::string> before = snapshot(folder);
    std::vector<std::string> args = {"-t", "1", "--table", "--to", "100"};
    for (const std::string& arg : c.args) args.push_back(with_folder(arg, folder));
    const Outcome r = run_roughpi(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.err, with_folder(c.err, folder));
    if (c.status == 2) {
      EXPECT_EQ(r.out, "");  // refused before the table
    }
    std::map<std::string, std::string> after = snapshot(folder);
    for (const std::string& name : c.named) {
      before.erase(name);
      after.erase(name);
    }
    EXPECT_EQ(after, before);  // nothing else changed, nothing left behind
    if (c.check) c.check(dir, r);
  }
}

// A FIFO is written in place, to whoever reads it.
TEST(RoughpiRecordFiles, FifoIsWrittenInPlace) {
  TempDir dir;
  const std::string fifo = dir.file("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  std::string read;
  std::thread reader([&] { read = contents_of(fifo); });
  const Outcome r = run_roughpi({"-t", "1", "--table", "--to", "100", "--export-csv", fifo});
  reader.join();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read.rfind(csv_header, 0), 0u) << read;
  struct stat st;
  ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// A regular file that is the standard output as well as a record gets both,
// the table first: replacing it would send the table to a file no name leads to.
TEST(RoughpiRecordFiles, StandardOutputFileNamedAsARecord) {
  TempDir dir;
  const std::string out = dir.file("out.txt");
  write_text(out, "");
  const Outcome r = run_roughpi({"-t", "1", "--table", "--to", "100", "--export-csv", out}, out.c_str());
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string text = contents_of(out);
  const std::size_t csv = text.find(csv_header);
  ASSERT_NE(csv, std::string::npos) << text;
  EXPECT_NE(text.find("(10^ 2.0)"), std::string::npos) << text;
  EXPECT_LT(text.find("(10^ 2.0)"), csv) << text;
}

// A full disk: the record's write fails with one line and status 1, the old
// file stays as it was and no temporary is left. Needs root for the small
// file system.
TEST(RoughpiRecordFiles, FullDiskKeepsTheOldFile) {
  TempDir dir;
  const std::string small = dir.file("small");
  fs::create_directory(small);
  if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=8k") != 0) {
    GTEST_SKIP() << "cannot mount a small file system here: " << std::strerror(errno);
  }
  const std::string old = small + "/r.json";
  write_text(old, "old\n");
  {
    // Fill what is left.
    std::ofstream filler(small + "/filler", std::ios::binary);
    const std::string block(512, 'x');
    for (int n = 0; n < 64 && filler; ++n) filler << block << std::flush;
  }
  const std::map<std::string, std::string> before = snapshot(small);
  const Outcome r = run_roughpi({"-t", "1", "--table", "--to", "100", "--export-json", old});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "roughpi: cannot write the record '" + old + "': No space left on device\n");
  EXPECT_EQ(snapshot(small), before);
  umount(small.c_str());
}

}  // namespace
}  // namespace roughpi
