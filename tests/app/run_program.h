// Test helper: a program run as a user runs it, in a process of its own:
// arguments in; standard output, standard error and the exit status out.
// Standard error can be a terminal (a pseudo-terminal read while the program
// runs), for output that behaves differently there.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "read_back.h"

extern char** environ;

namespace roughpi {

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
  long peak_resident_kb = -1;  // the process's maximum resident set; not with a terminal
};

// A signal for the program once its terminal shows `when`, as Ctrl-C or
// kill sends it.
struct Interrupt {
  std::string when;
  int signal_number;
};

// Reads the terminal's side until the program has ended and closed it,
// sending the interrupt, if any, when its text has appeared.
inline std::string read_terminal(int master, pid_t pid, int& wait_status,
                                 const Interrupt* interrupt = nullptr) {
  std::string text;
  bool ended = false, sent = false;
  for (;;) {
    pollfd fd{master, POLLIN, 0};
    if (poll(&fd, 1, 100) > 0) {
      char buf[4096];
      const ssize_t n = read(master, buf, sizeof buf);
      if (n > 0) {
        text.append(buf, static_cast<std::size_t>(n));
        if (interrupt != nullptr && !sent && text.find(interrupt->when) != std::string::npos) {
          kill(pid, interrupt->signal_number);
          sent = true;
        }
        continue;
      }
      if (ended) break;  // EIO: the program's side is closed
    } else if (ended) {
      break;
    }
    if (!ended && waitpid(pid, &wait_status, WNOHANG) == pid) ended = true;
  }
  return text;
}

// Runs argv[0] with `argv`. Standard output goes to a temporary file, or to
// `stdout_path` or the descriptor `stdout_fd` when given; standard error to a
// temporary file, or to a terminal if `terminal_stderr` (which `interrupt`,
// if given, watches); standard input is empty. SIGPIPE, SIGINT and SIGTERM
// are at their default actions, as a shell leaves them.
inline Outcome run_program(const std::vector<std::string>& argv, const char* stdout_path = nullptr,
                           int stdout_fd = -1, bool terminal_stderr = false,
                           const Interrupt* interrupt = nullptr) {
  Outcome outcome;
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  if (out == nullptr || err == nullptr) {
    ADD_FAILURE() << "tmpfile: " << std::strerror(errno);
    return outcome;
  }
  int master = -1;
  if (terminal_stderr) {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
      ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
      return outcome;
    }
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (stdout_path != nullptr) {
    posix_spawn_file_actions_addopen(&actions, 1, stdout_path, O_WRONLY, 0);
  } else if (stdout_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, stdout_fd, 1);
  } else {
    posix_spawn_file_actions_adddup2(&actions, fileno(out), 1);
  }
  if (terminal_stderr) {
    posix_spawn_file_actions_addopen(&actions, 2, ptsname(master), O_RDWR | O_NOCTTY, 0);
  } else {
    posix_spawn_file_actions_adddup2(&actions, fileno(err), 2);
  }

  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t default_signals;
  sigemptyset(&default_signals);
  sigaddset(&default_signals, SIGPIPE);
  sigaddset(&default_signals, SIGINT);
  sigaddset(&default_signals, SIGTERM);
  posix_spawnattr_setsigdefault(&attributes, &default_signals);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, args[0], &actions, &attributes, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  int wait_status = 0;
  if (spawned != 0) {
    ADD_FAILURE() << "cannot run " << argv[0] << ": " << std::strerror(spawned);
  } else if (terminal_stderr) {
    outcome.err = read_terminal(master, pid, wait_status, interrupt);
  } else {
    rusage usage{};
    if (wait4(pid, &wait_status, 0, &usage) == pid) outcome.peak_resident_kb = usage.ru_maxrss;
  }
  if (spawned == 0) {
    outcome.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  }
  if (master >= 0) close(master);
  outcome.out = read_back(out);
  const std::string err_text = read_back(err);
  if (!terminal_stderr) outcome.err = err_text;
  return outcome;
}

// Runs roughpi with `args` (see run_program).
inline Outcome run_roughpi(const std::vector<std::string>& args, const char* stdout_path = nullptr,
                           int stdout_fd = -1, bool terminal_stderr = false,
                           const Interrupt* interrupt = nullptr) {
  std::vector<std::string> argv{ROUGHPI_PROGRAM};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv, stdout_path, stdout_fd, terminal_stderr, interrupt);
}

inline std::string joined(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& arg : args) text += " '" + arg + "'";
  return text;
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace roughpi
